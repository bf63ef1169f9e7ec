#pragma once
// Classifies IF regions once per shader, for if-conversion and the
// assemblers.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sc {

class Block;
class IRInst;

// What each instruction's sources reach through any chain of definitions
// (a fetch or derivative, an interpolated input), found once per
// instruction and kept for all the headers of a shader: walking each
// condition's whole chain again made a long dependent program with many
// branches quadratic. Valid while the definitions do not change.
class ConditionReach {
public:
    static constexpr uint8_t kFetch = 1;
    static constexpr uint8_t kInput = 2;
    // The kinds that inst's sources reach, through phis and loops.
    uint8_t Of(IRInst* inst);

private:
    struct Info {
        uint32_t index = 0;
        uint32_t low = 0;
        uint8_t bits = 0;
        bool onStack = false;
        bool done = false;
    };
    struct Frame {
        IRInst* inst;
        uint32_t next;
    };
    Info& Visit(IRInst* inst);
    std::unordered_map<const IRInst*, Info> info_;
    std::vector<Frame> frames_;
    std::vector<IRInst*> open_;
    uint32_t counter_ = 0;
};

// Gives an IF_HEADER block flag 0x800 (kBlockIfClassB) when its condition
// depends on both a texture fetch or derivative and an interpolated input
// and its single-block arms do neither, else 0x400 (kBlockIfClassA). One
// ConditionReach serves all the headers of a shader. IF_HEADER_S blocks and
// other kinds are left alone.
void ClassifyIfHeader(Block* block, ConditionReach* reach);

} // namespace sc
