// The end of a program.
//
// At the end the trailing ALU clause nobody reads is dropped (a compute
// program keeps it and ends on a NOP word instead), vertex programs that do
// not feed a ring get a parameter export when they have none, and the last
// CF word carries END_OF_PROGRAM; a word that cannot carry it (a loop end
// or a pop) is followed by a NOP word that does.

#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"

namespace sc {

using tevcl::IsaField;

namespace {

constexpr uint32_t kCfNop = 0;
constexpr uint32_t kCfEndLoop = 5;
constexpr uint32_t kCfPop = 14;
constexpr uint32_t kCfAlu = 8;
constexpr uint32_t kAluNop = 26;
constexpr uint32_t kOptionEndingNopClause = 93;

} // namespace

void ClauseAssembler::EmitProgramEnd(bool second, bool hasParameterExport) {
    if (clauseKind != ClauseKind::None) CloseClause();
    ClauseStream& cf = Cf(second);
    ClauseStream& alu = Alu(second);
    const uint32_t graphFlags = cfg != nullptr ? cfg->flags : 0;
    auto appendNop = [&]() {
        uint32_t* w = AppendWord64(cf, 0, 0);
        SetField(w, IsaField::CF_CF_INST, kCfNop);
        return static_cast<int32_t>(cf.count - 1);
    };

    int32_t last = static_cast<int32_t>(cf.count) - 1;
    if (last >= 0) {
        uint32_t* w = cf.At(static_cast<uint32_t>(last));
        if (Field(w, IsaField::CF_CF_CLASS) == 2 && Field(w, IsaField::CF_ALU_CF_INST) == kCfAlu) {
            if ((graphFlags & kGraphKindCompute) != 0) {
                last = appendNop();
            } else {
                // The results of a trailing ALU clause reach no export.
                const uint32_t words = Field(w, IsaField::CF_ALU_COUNT) + 1;
                for (uint32_t i = 0; i < words && alu.count > 0; ++i) {
                    alu.RemoveAt(alu.count - 1);
                    --aluOffset;
                }
                RemoveWord64(cf, static_cast<uint32_t>(last));
                AddStat(stat::kAluGroups, -1);
                last = static_cast<int32_t>(cf.count) - 1;
            }
        }
    }

    const bool needParameter = (graphFlags & kGraphKindVertex) != 0 && !target->ExportsToRing(compiler);
    if ((needParameter || second) && !hasParameterExport) {
        EmitDefaultParameterExport(second);
        last = static_cast<int32_t>(cf.count) - 1;
    }
    if (last >= 0) {
        // A loop end or a pop cannot end the program; an ALU clause word that
        // pops (the plain one was dropped above) has no END_OF_PROGRAM bit:
        // its clause count lies there.
        const uint32_t* w = cf.At(static_cast<uint32_t>(last));
        const uint32_t inst = Field(w, IsaField::CF_CF_INST);
        const bool aluClause = Field(w, IsaField::CF_CF_CLASS) >= 2;
        if (aluClause || inst == kCfEndLoop || inst == kCfPop) last = appendNop();
    }
    if (compiler->OptFlag(kOptionEndingNopClause) && (needParameter || second)) {
        uint32_t* nop = AppendWord64(alu, 0, 0);
        SetField(nop, IsaField::ALU_OP2_ALU_INST, kAluNop);
        SetField(nop, IsaField::ALU_LAST, 1);
        uint32_t* clause = AppendWord64(cf, 0, 0);
        SetField(clause, IsaField::CF_ALU_CF_INST, kCfAlu);
        SetField(clause, IsaField::CF_ALU_BARRIER, 1);
        SetField(clause, IsaField::CF_ALU_ADDR, aluOffset);
        SetField(clause, IsaField::CF_ALU_COUNT, 0);
        ++aluOffset;
        last = appendNop();
    }
    // A program without CF words, or whose only word was the dropped
    // clause, still needs a word to end on.
    if (last < 0) last = appendNop();
    SetField(cf.At(static_cast<uint32_t>(last)), IsaField::CF_END_OF_PROGRAM, 1);
}

// Constructs the clause assembler does not build stop the compile, so no
// instruction of a program is dropped without notice.
void ClauseAssembler::NotBuilt() { compiler->Error(kErrorNotSupported); }

} // namespace sc
