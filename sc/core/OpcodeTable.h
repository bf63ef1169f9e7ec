#pragma once
// Built values of the opcode descriptors, one row per IR opcode.

#include <cstdint>

#include "sc/core/IROpcodes.h"

namespace sc {

// How a new instruction of the opcode is initialised.
enum class InitKind : uint8_t {
    None,
    D1S1,
    D1S2,
    D1S3,
    D1S8,
    VectorKill,
    ScalarKill,
    PredSet,
    PredSet64,
    Export,
    ExportRing,
    LoadConst,
    LoadTemp,
    LoadInterp,
    LoadVertex,
    LoopStart,
    WhileStart,
    Pseudo11,
    Pseudo12,
    Projection,
    Pseudo10,
    MemIndex,
    Alloc,
    EntryExit,
    Control,
    Cmp2,
    Cmp1D,
    Cmp1S,
    Phi,
    D1S0,
    Fence,
    Mix,
    VertexFetch,
    Derivative,
    Load,
    Store,
    CbLoad,
    Texture,
    TextureCa,
    TextureLCa,
    TextureInfo,
    TextureGrad,
    TextureGradCa,
};

// Per-opcode answers of the simple descriptor questions.
enum : uint8_t {
    kMaskCompare = 1, // result is an all-ones or all-zeros mask
    kSetCompare = 2,  // result is 1.0 or 0.0 (or the integer set forms)
    kMovaRound = 4,
    kCaSample = 8, // a sample that carries one more input
};

struct OpcodeRow {
    uint16_t opcode;
    const char* name; // printable name
    int8_t opClass;   // -1: no descriptor
    int8_t channelClass;
    uint8_t flags;
    const char* descriptorName;
    InitKind init;
    uint8_t extraCoordinateMask;
    uint8_t traits;
};

const OpcodeRow& GetOpcodeRow(uint32_t opcode);

} // namespace sc
