#pragma once
// The listing assembler's process-wide state, all in one place: the builder that
// the scanner and the parser fill, the scanner's position and line counter, and
// the parser's work records. One assembly runs at a time; ResetListAsmState
// brings everything back to the load-time state and runs at the start of each
// parse.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/listasm/AsmTokens.h"

namespace tevcl::listasm {

struct AsmBuilder;

// One operand record: ten 32-bit fields.
struct AsmOperand {
    uint32_t sel = 0;
    uint32_t indexMode = 0;
    uint32_t rel = 0;
    int32_t chan = -1;
    uint32_t neg = 0;
    uint32_t abs = 0;
    uint32_t comp[4] = {0, 1, 2, 3};
};

// The token just scanned.
struct AsmLexValue {
    AsmToken token = AsmToken::End;
    uint32_t value = 0;    // the 32-bit value slot (integer, float bits, packed swizzle)
    uint64_t wide = 0;     // the number as read, saturated at 2^64-1
    bool overflow = false; // the number does not fit 32 bits
    uint32_t line = 1;     // line counter after the token
};

// A token the scanner's rules gave for one short run of text, kept so that the same
// run elsewhere is not scanned by the rules again (see the scanner).
struct AsmTokenMemo {
    uint64_t key[2] = {0, 0}; // the run and the byte that ends it, zero-padded
    uint32_t keyLength = 0;   // 0: an empty entry
    uint32_t context = 0;     // the builder's swizzle mode and shader type the rules read
    AsmToken token = AsmToken::End;
    uint32_t length = 0;
    uint32_t value = 0;
    bool overflow = false;
    uint64_t wide = 0;
};

struct AsmScannerState {
    const char* text = nullptr;
    size_t length = 0;
    size_t pos = 0;
    uint32_t line = 1;
    bool ended = false;             // "end_code" seen
    std::vector<AsmTokenMemo> memo; // empty: every token goes through the rules
};

// The first work area: the ALU operation's destination and three sources.
struct AsmAluWork {
    AsmOperand dst;
    AsmOperand src[3];
};

static_assert(sizeof(AsmOperand) == 40, "an operand record is ten 32-bit fields");
static_assert(sizeof(AsmAluWork) == 160, "the ALU work area holds four operand records");

// The second work area: the fetch instruction's two vector registers and its
// source register, with the values of the fetch properties.
struct AsmFetchWork {
    AsmOperand vec[2];
    uint32_t vecCount = 0;
    AsmOperand source;
};

// Pending CF properties: set while a CF instruction is read, cleared at its end.
struct AsmCfPending {
    uint32_t endOfProgram = 0;
    uint32_t noBarrier = 0;
    uint32_t wholeQuadMode = 0;
    uint32_t validPixelMode = 0;
    uint32_t burstCount = 0;
    uint32_t elemSize = 0;
    uint32_t arraySize = 0;
    uint32_t popCount = 0;
    uint64_t addr = 0;
    uint32_t usesWaterfall = 0;
    uint32_t kcacheBank[2] = {0, 0};
    uint32_t kcacheAddr[2] = {0, 0};
    uint32_t kcacheMode[2] = {0, 0};
};

struct AsmParserState {
    AsmAluWork alu;
    AsmFetchWork fetch;
    AsmCfPending cf;
    // ALU group: two words per operation, four literal slots.
    std::vector<uint32_t> groupWords;
    uint32_t literal[4] = {0, 0, 0, 0};
    uint32_t literalCount = 0;
    uint32_t dotIndexMode = 0;
    AsmLexValue lval;
};

struct ListAsmState {
    AsmBuilder* builder = nullptr;
    AsmScannerState scanner;
    AsmParserState parser;
};

ListAsmState& GetListAsmState();
void ResetListAsmState();

} // namespace tevcl::listasm
