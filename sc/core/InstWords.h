#pragma once
// Where the opcode-dependent words that emission reads sit in an
// instruction's word area (IRInst::AreaWord), by the kind of instruction. The
// initialisation of each opcode (OpInfo::Init) and the IL translation fill
// them; the assemblers read them only through these names.

#include <cstdint>

#include "sc/core/IRInst.h"

namespace sc::inst_word {

// Texture fetches and derivatives: the sampler number, the resource number
// (also the index into the graph's resource table; -1 none), the coordinate
// mode (1: unnormalized coordinates) and the result selects (one byte per
// destination channel).
constexpr uint32_t kTexSampler = 0;
constexpr uint32_t kTexResource = 1;
constexpr uint32_t kTexCoordMode = 2;
constexpr uint32_t kFetchSelect = 5;
// The sampler record's fields that hold the texel offsets x, y and z.
constexpr uint32_t kSamplerOffsetX = 12;

// Vertex and buffer fetches: the element index, or the buffer number of
// LD_BUFFER; the result selects as above.
constexpr uint32_t kVtxIndex = 1;

// Loads and memory reads (operation classes 41 to 43): the wait word (the
// read waits for outstanding stores) and the result selects.
constexpr uint32_t kLoadWait = 6;
constexpr uint32_t kLoadSelect = 9;

// Stores: the acknowledge request and the further consecutive registers.
constexpr uint32_t kStoreAcknowledge = 6;
constexpr uint32_t kStoreBurst = 7;

// Fences: the wait word and the second wait word.
constexpr uint32_t kFenceWait = 0;
constexpr uint32_t kFenceSecondWait = 1;
// The memory flag of a barrier's fence (its fourth channel word).
constexpr uint32_t kFenceMemory = 3;

// Data-share reads: the read-mode byte (low byte). Writes: the operand
// word and the addressing word (1: absolute).
constexpr uint32_t kDsReadMode = 0;
constexpr uint32_t kDsOperand = 0;
constexpr uint32_t kDsAddressing = 1;

// Exports and ring writes: per channel c, word c holds the output usage
// (byte 2) and usage index (low 16 bits); then the output's register type
// and number. The number is the output key (the stream-out key; for clip
// and cull distances the vector number) and, for ring writes, the ring slot.
constexpr uint32_t kOutputType = 4;
constexpr uint32_t kOutputKey = 5;
constexpr uint32_t kRingSlot = 5;
// Further consecutive registers the export or ring write covers.
constexpr uint32_t kOutputBurst = 6;
// Byte 0: the export is not streamed out.
constexpr uint32_t kOutputFlags = 8;

// MEM_INIT: the memory's size.
constexpr uint32_t kMemSize = 0;

inline uint32_t Get(const IRInst* inst, uint32_t word) { return word < IRInst::kAreaWords ? inst->AreaWord(word) : 0; }
inline void Set(IRInst* inst, uint32_t word, uint32_t value) {
    if (word < IRInst::kAreaWords) inst->SetAreaWord(word, value);
}

} // namespace sc::inst_word
