// Walks over issue groups in a block's instruction list.

#include "sc/sched/InstGroups.h"

#include "sc/core/IRInst.h"

namespace sc {

IRInst* GroupLastInstruction(IRInst* inst) {
    while (inst->TestFlagBit(kFlagGroupedWithNext)) {
        IRInst* next = inst->Next();
        if (next == nullptr) break;
        inst = next;
    }
    return inst;
}

} // namespace sc
