// IF classification: a region whose condition mixes a texture or derivative
// value with an interpolated input, and whose arms fetch nothing, is marked
// 0x800 (a candidate for the counter-form control flow and the MIRROR-block
// motion); every other region is marked 0x400 (not to be if-converted, and
// its predicate clause is followed by a jump). Expects SSA form: the walk
// follows each source's defining instruction, through phis and loops.

#include "sc/opt/IfClassification.h"

#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/graph/Block.h"

namespace sc {

namespace {

constexpr int32_t kOpClassDerivative = 20;
constexpr int32_t kOpClassTexture = 36;
constexpr int32_t kOpClassTextureB = 37;

bool IsFetchOrDerivative(const IRInst* inst) {
    const int32_t c = inst->OpClass();
    return c == kOpClassTexture || c == kOpClassDerivative || c == kOpClassTextureB;
}

// Whether the condition reads, through any chain of definitions, both a
// fetch or derivative and an interpolated input.
bool ConditionMixesFetchAndInput(IRInst* condition, GrowArray* stack, uint32_t stamp) {
    while (stack->Size() > 0) stack->Pop();
    stack->PushBackPtr(condition);
    bool fetch = false, interp = false;
    while (stack->Size() > 0) {
        auto* inst = reinterpret_cast<IRInst*>(stack->Pop());
        for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
            IRInst* d = inst->GetParm(k);
            if (d == nullptr) continue;
            if (IsFetchOrDerivative(d))
                fetch = true;
            else if (d->OpClass() == opclass::kInput)
                interp = true;
            if (fetch && interp) {
                while (stack->Size() > 0) stack->Pop();
                return true;
            }
            if (d->visitStamp != stamp) {
                d->visitStamp = stamp;
                stack->PushBackPtr(d);
            }
        }
    }
    return false;
}

bool HoldsFetchOrDerivative(const Block* b) {
    for (const IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
        if (i->TestFlagBit(kFlagInBlock) && IsFetchOrDerivative(i)) return true;
    return false;
}

} // namespace

void ClassifyIfHeader(Block* block, GrowArray* stack, uint32_t stamp) {
    if (block == nullptr || !block->IsIfHeader() || block->IsIfSForm()) return;
    auto* h = static_cast<IfHeaderBlock*>(block);
    if (h->condition == nullptr || !ConditionMixesFetchAndInput(h->condition, stack, stamp)) {
        h->flags |= kBlockIfClassA;
        return;
    }
    if (h->HasSingleBlockBranches() &&
        (HoldsFetchOrDerivative(h->firstBranch) || HoldsFetchOrDerivative(h->secondBranch))) {
        h->flags |= kBlockIfClassA;
        return;
    }
    h->flags |= kBlockIfClassB;
}

} // namespace sc
