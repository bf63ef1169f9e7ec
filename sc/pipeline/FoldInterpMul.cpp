// Option 21, pixel programs: a reader of a multiply of an interpolant by a
// constant, or of a clamped or scaled move of one, may read the interpolant
// itself when that gives the same value. A multiply qualifies where each
// channel the reader takes is written by it, reads the interpolant's own
// channel and the literal 1.0, with no modifier on either source and no clamp
// or scale; a clamp or a scale always changes the value, so such moves keep
// their readers. The multiply stays for dead-code removal. Runs in SSA form
// before use lists exist, so the readers are found by a walk of the graph.

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/pipeline/CompilePipeline.h"

namespace sc {

namespace {

constexpr int32_t kClassInterpolant = 33;
constexpr int32_t kClassLiteral = 32;
constexpr uint32_t kFloatOne = 0x3F800000u;
constexpr uint32_t kLiteralKindFloat = 2;
constexpr uint32_t kUnread = 4;

bool IsInterpolant(const IRInst* d) { return d != nullptr && d->OpClass() == kClassInterpolant; }

bool IsPlainLiteral(const IRInst* d) {
    return d != nullptr && d->OpClass() == kClassLiteral && d->ops[0].type != kRegTypeSMI;
}

// Sources (interpolant, constant) of a multiply of the two; false otherwise.
bool MultiplyOperands(const IRInst* mul, uint32_t* interp, uint32_t* constant) {
    if (mul->Opcode() != Op(IROp::MUL_V) || mul->SourceCount() < 2) return false;
    for (uint32_t k = 1; k <= 2; ++k) {
        const uint32_t other = 3 - k;
        if (IsInterpolant(mul->GetParm(k)) && IsPlainLiteral(mul->GetParm(other))) {
            *interp = k;
            *constant = other;
            return true;
        }
    }
    return false;
}

// Whether every channel `reader` takes from source k (which reads `mul`) is
// the interpolant's own value.
bool ReaderSeesInterpolant(const IRInst* reader, uint32_t k, const IRInst* mul, uint32_t interp, uint32_t constant) {
    if (mul->HasOutputModifier() || mul->HasNegOrAbs(interp) || mul->HasNegOrAbs(constant)) return false;
    const IRInst* literal = mul->GetParm(constant);
    bool reads = false;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t m = reader->GetSwizzle(k, c);
        if (m == kUnread) continue;
        reads = true;
        if (m > 3 || !mul->WritesChannel(m) || mul->GetSwizzle(interp, m) != m) return false;
        const uint32_t f = mul->GetSwizzle(constant, m);
        if (f > 3 || !literal->LiteralKnown(f) || literal->LiteralKind(f) != kLiteralKindFloat ||
            literal->LiteralValue(f) != kFloatOne)
            return false;
    }
    return reads;
}

} // namespace

void PassFoldInterpMul(CFG* graph) {
    if ((graph->flags & kGraphKindPixel) == 0 || (graph->flags & kGraphKindVertex) != 0) return;
    Compiler* compiler = graph->compiler;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (DListNode* n = b->head->next; n != nullptr && n != b->tail; n = n->next) {
            IRInst* reader = static_cast<IRInst*>(n);
            // Only the first source that reads a given multiply is rebound.
            const IRInst* seen[8] = {};
            uint32_t seenCount = 0;
            // A prior value supplies the channels the reader leaves alone,
            // which its selector does not name: it is never rebound.
            const uint32_t sources = reader->SourceCount();
            const uint32_t plain = reader->TestFlagBit(kFlagPriorValue) && sources > 0 ? sources - 1 : sources;
            for (uint32_t k = 1; k <= plain; ++k) {
                IRInst* mul = reader->GetParm(k);
                uint32_t interp = 0;
                uint32_t constant = 0;
                if (mul == nullptr || !mul->TestFlagBit(kFlagInBlock) || !MultiplyOperands(mul, &interp, &constant))
                    continue;
                bool again = false;
                for (uint32_t i = 0; i < seenCount; ++i) again |= seen[i] == mul;
                if (again) continue;
                if (seenCount < 8) seen[seenCount++] = mul;
                if (!ReaderSeesInterpolant(reader, k, mul, interp, constant)) continue;
                IRInst* value = mul->GetParm(interp);
                reader->SetParm(k, value, false, compiler);
                value->IncUseCount(graph->useCountBase);
                --mul->useCount;
            }
        }
    }
}

} // namespace sc
