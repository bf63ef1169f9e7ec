// Memory ordering after register allocation on the unified targets of the
// second and later generations. Their stores are not ordered with later
// memory reads: a read (or a fence that waits) after a store must wait for
// the store's acknowledgement, which the store has to ask for. The read or
// fence then waits (its wait word) and starts a clause of its own. Under
// option 134 only the block that holds the store is looked at; otherwise a
// dataflow over the blocks carries outstanding stores into later blocks,
// loop bodies included. Expects the final instruction order; changes only
// the acknowledge and wait words and clause-start marks.

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/InstWords.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kOptionBlockLocalOrdering = 134;

bool IsStore(const IRInst* i) { return i->OpClass() == 39 || i->OpClass() == 40; }

// A memory read, or a fence that waits for memory.
bool WaitsForStores(const IRInst* i) {
    return i->OpClass() == 43 || (i->OpClass() == 50 && inst_word::Get(i, inst_word::kFenceWait) != 0);
}

void RequestAcknowledge(IRInst* store) { inst_word::Set(store, inst_word::kStoreAcknowledge, 1); }

void Wait(IRInst* i) {
    inst_word::Set(i, i->OpClass() == 50 ? inst_word::kFenceSecondWait : inst_word::kLoadWait, 1);
    i->SetFlagBit(kFlagOpensPhase);
}

template <typename F>
void ForEachPlaced(Block* b, F&& f) {
    for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
        if (i->TestFlagBit(kFlagInBlock)) f(i);
}

void OrderWithinBlocks(CFG* cfg) {
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        IRInst* store = nullptr;
        bool outstanding = false;
        ForEachPlaced(b, [&](IRInst* i) {
            if (IsStore(i)) {
                store = i;
                outstanding = true;
            } else if (WaitsForStores(i) && outstanding) {
                RequestAcknowledge(store);
                Wait(i);
                outstanding = false;
            }
        });
        // A store nothing in its block waited for still asks.
        if (outstanding) RequestAcknowledge(store);
    }
}

// What leaves a block: whether stores are outstanding and which.
enum class Pending : uint8_t { None = 1, NoPredecessor = 2, Stores = 3 };

struct BlockState {
    Pending exit = Pending::None;
    std::vector<IRInst*> stores; // by instruction id
};

bool ById(const IRInst* a, const IRInst* b) { return a->Id() < b->Id(); }

void OrderAcrossBlocks(CFG* cfg) {
    std::vector<Block*> blocks;
    std::unordered_map<const Block*, size_t> index;
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        index.emplace(b, blocks.size());
        blocks.push_back(b);
    }
    std::vector<BlockState> states(blocks.size());
    std::vector<IRInst*> merged;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = 0; k < blocks.size(); ++k) {
            Block* b = blocks[k];
            Pending state = Pending::NoPredecessor;
            std::vector<IRInst*> stores;
            bool first = true;
            for (uint32_t p = 0; p < b->NumPreds(); ++p) {
                const auto at = index.find(b->GetPred(p));
                if (at == index.end()) continue;
                const BlockState& from = states[at->second];
                state = first ? from.exit : std::max(state, from.exit);
                first = false;
                merged.clear();
                std::set_union(stores.begin(), stores.end(), from.stores.begin(), from.stores.end(),
                               std::back_inserter(merged), ById);
                stores.swap(merged);
            }
            ForEachPlaced(b, [&](IRInst* i) {
                if (IsStore(i)) {
                    state = Pending::Stores;
                    stores.assign(1, i);
                } else if (WaitsForStores(i) && state == Pending::Stores) {
                    for (IRInst* s : stores) RequestAcknowledge(s);
                    stores.clear();
                    state = Pending::None;
                    Wait(i);
                }
            });
            BlockState& out = states[k];
            if (out.exit != state || out.stores != stores) {
                out.exit = state;
                out.stores.swap(stores);
                changed = true;
            }
        }
    }
}

} // namespace

void UnifiedTarget::PostAllocationPass(CFGBase* cfgBase, Compiler* compiler) {
    if (!IsSecondGeneration() && !IsThirdGeneration()) return;
    CFG* cfg = static_cast<CFG*>(cfgBase);
    if (compiler->OptFlag(kOptionBlockLocalOrdering))
        OrderWithinBlocks(cfg);
    else
        OrderAcrossBlocks(cfg);
}

} // namespace sc
