// Opcode tables of the sp2 instruction statements (CF, fetch, ALU), process-wide constant data.
#pragma once

#include <cstdint>

namespace tevcl::sp2 {

// CF flags beside the class byte.
constexpr uint32_t kSp2CfScatter = 0x10000;
constexpr uint32_t kSp2CfAcked = 0x20000;
constexpr uint32_t kSp2CfGsEmit = 0x40000;

struct Sp2CfOpcode {
    const char* name;
    int32_t op;     // first and second generations, -1 when absent
    int32_t opPikx; // third generation, -1 when absent
    uint32_t cls;   // class number (0..13)
    uint32_t flags; // kSp2Cf* bits
};

struct Sp2FetchOpcode {
    const char* name;
    uint32_t op; // 0xFFFF when absent in the generation
    uint32_t opPikx;
    uint32_t cls;
};

struct Sp2AluOpcode {
    const char* name;
    int32_t sources;
    int32_t op; // -1 when absent
    uint32_t flags;
    int32_t opPikx;
    uint32_t flagsPikx;
};

constexpr int kSp2CfOpcodeCount = 79;
constexpr int kSp2FetchOpcodeCount = 87;
constexpr int kSp2AluOpcodeCount = 242;

// Each table ends with a row whose name is null.
extern const Sp2CfOpcode kSp2CfOpcodes[kSp2CfOpcodeCount + 1];
extern const Sp2FetchOpcode kSp2FetchOpcodes[kSp2FetchOpcodeCount + 1];
extern const Sp2AluOpcode kSp2AluOpcodes[kSp2AluOpcodeCount + 1];

} // namespace tevcl::sp2
