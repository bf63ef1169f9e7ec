#pragma once
// Classifies IF regions once per shader, for if-conversion and the
// assemblers.

#include <cstdint>

namespace sc {

class Block;
class GrowArray;

// Gives an IF_HEADER block flag 0x800 (kBlockIfClassB) when its condition
// depends on both a texture fetch or derivative and an interpolated input
// and its single-block arms do neither, else 0x400 (kBlockIfClassA). The
// work stack (a phase-arena GrowArray) is shared by the headers; stamp is a
// fresh visit epoch per header. IF_HEADER_S blocks and other kinds are left
// alone.
void ClassifyIfHeader(Block* block, GrowArray* stack, uint32_t stamp);

} // namespace sc
