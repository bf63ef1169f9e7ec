#pragma once
// Checks an allocated program by what its registers hold, independently of
// the allocator's own liveness and interference: a simulation of the
// register file, per register channel, over the program graph.
//
// Every value is named by the instruction that produced it and the channel
// (looking through plain copies, removed or not, and through the unwritten
// channels of partial writes to their prior values; a phi names itself).
// Walking each block's instruction groups (a group reads all its sources
// before any member writes), every read of a general-register value must
// find that value in the register and channel its definition was given;
// every partial write must find its prior value in its own register; and at
// the end of each predecessor of a join, every phi's register must hold the
// value of the phi's operand for that edge. The register contents at a
// join are the meet of the predecessors' (a register holding different
// values on two paths holds none), computed to a fixed point over loops.
//
// A value that some later instruction still reads but that another value
// overwrote in between is reported where it is read: two values live in
// one register channel at once always show up this way.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc::test {

class AllocationChecker {
public:
    // The physical register a definition was given (the emitters' answer).
    using RegisterOf = std::function<int32_t(const IRInst*)>;

    AllocationChecker(const CFG* cfg, int32_t registerCount, RegisterOf registerOf)
        : cfg_(cfg), registers_(registerCount), registerOf_(std::move(registerOf)) {}

    // The problems found, one line each; empty when the allocation is sound.
    std::vector<std::string> Run() {
        problems_.clear();
        blocks_.clear();
        for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) blocks_.push_back(b);
        entry_.assign(blocks_.size(), State(Cells(), Cell{}));
        exit_.assign(blocks_.size(), State(Cells(), Cell{}));
        // Entry states only fall (top, a value, none), so this ends.
        bool changed = true;
        for (uint32_t round = 0; changed && round < 4 * blocks_.size() + 4; ++round) {
            changed = false;
            for (size_t i = 0; i < blocks_.size(); ++i) {
                State in = EntryState(i);
                if (in != entry_[i]) {
                    entry_[i] = in;
                    changed = true;
                }
                State out = Walk(blocks_[i], in);
                if (out != exit_[i]) {
                    exit_[i] = out;
                    changed = true;
                }
            }
        }
        reporting_ = true;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            Walk(blocks_[i], entry_[i]);
            CheckPhiEdges(i);
        }
        reporting_ = false;
        return problems_;
    }

private:
    // What one register channel holds.
    struct Cell {
        enum Kind : uint8_t { Top, Value, None } kind = Top;
        const IRInst* producer = nullptr;
        uint32_t channel = 0;
        bool operator==(const Cell& o) const {
            return kind == o.kind && (kind != Value || (producer == o.producer && channel == o.channel));
        }
        bool operator!=(const Cell& o) const { return !(*this == o); }
    };
    using State = std::vector<Cell>;
    size_t Cells() const { return static_cast<size_t>(registers_ > 0 ? registers_ : 0) * 4; }

    static Cell Meet(const Cell& a, const Cell& b) {
        if (a.kind == Cell::Top) return b;
        if (b.kind == Cell::Top) return a;
        if (a == b) return a;
        return Cell{Cell::None, nullptr, 0};
    }

    static bool IsPhi(const IRInst* i) { return i->Opcode() == Op(IROp::IR_PHI_NODE); }
    static bool IsPlainCopy(const IRInst* i) {
        return i->OpClass() == 21 && i->IsPlainCopyCandidate() && !i->TestFlagBit(kFlagFixedOutput) &&
               !i->TestFlagBit(kFlagPriorValue) && i->ops[0].type != kRegTypeSR;
    }
    static const IRInst* PriorValueDef(const IRInst* i) {
        if (!i->TestFlagBit(kFlagPriorValue) || i->SourceCount() == 0) return nullptr;
        return i->GetParm(i->SourceCount());
    }

    // The value channel c of d's result carries; producer null when none
    // is known (no definition, undefined, not a general-register value).
    static Cell ValueOf(const IRInst* d, uint32_t c) {
        for (uint32_t depth = 0; d != nullptr && depth < 256; ++depth) {
            if (d->OpClass() == 31 || !d->HasAllocatableDest()) break;
            if (IsPhi(d)) return Cell{Cell::Value, d, c};
            if (d->ops[0].Byte(c) != 0) {
                d = PriorValueDef(d);
                continue;
            }
            if (!IsPlainCopy(d)) return Cell{Cell::Value, d, c};
            // A copy carries its source's value; a copy of a constant or of
            // something without a definition is a value of its own, a copy
            // of an undefined value none.
            const IROperand* s = d->GetOperand(1);
            if (s == nullptr || s->Byte(c) >= 4) break;
            const IRInst* from = s->def;
            if (from == nullptr || (from->OpClass() != 31 && !from->HasAllocatableDest()))
                return Cell{Cell::Value, d, c};
            c = s->Byte(c);
            d = from;
        }
        return Cell{};
    }

    std::string Name(const IRInst* i) const { return "%" + std::to_string(i->Id()); }
    std::string Describe(const Cell& cell) const {
        if (cell.kind == Cell::Top) return "nothing";
        if (cell.kind == Cell::None) return "different values on different paths";
        return Name(cell.producer) + "." + "xyzw"[cell.channel];
    }
    void Report(const std::string& text) {
        if (reporting_) problems_.push_back(text);
    }

    int32_t RegisterOfDef(const IRInst* d, const IRInst* at) {
        const int32_t r = registerOf_(d);
        if (r < 0 || r >= registers_) {
            Report(Name(at) + ": " + Name(d) + " has register " + std::to_string(r) + " outside the file");
            return -1;
        }
        return r;
    }

    // The register channel r.c must hold the expected value.
    void Expect(const State& state, int32_t r, uint32_t c, const Cell& expected, const IRInst* at,
                const std::string& what) {
        if (expected.producer == nullptr || r < 0) return;
        const Cell& held = state[static_cast<size_t>(r) * 4 + c];
        if (held == expected) return;
        Report(Name(at) + ": " + what + " expects " + Describe(expected) + " in R" + std::to_string(r) + "." +
               "xyzw"[c] + ", which holds " + Describe(held));
    }

    static bool DefinedInGroup(const IRInst* def, const std::vector<const IRInst*>& group, size_t member) {
        for (size_t j = 0; j <= member; ++j)
            if (group[j] == def) return true;
        return false;
    }

    State Walk(Block* b, State state) {
        for (IRInst* i = b->FirstInst(); i != nullptr;) {
            std::vector<const IRInst*> group;
            IRInst* last = i;
            for (IRInst* g = i; g != nullptr; g = g->Next()) {
                group.push_back(g);
                last = g;
                if (!g->TestFlagBit(kFlagGroupedWithNext)) break;
            }
            // Reads first.
            for (size_t m = 0; m < group.size(); ++m) {
                const IRInst* inst = group[m];
                if (IsPhi(inst) || !inst->TestFlagBit(kFlagInBlock)) continue;
                const IRInst* prior = PriorValueDef(inst);
                const uint32_t sources = inst->SourceCount() - (prior != nullptr ? 1 : 0);
                for (uint32_t k = 1; k <= sources; ++k) {
                    const IROperand* o = inst->GetOperand(k);
                    if (o == nullptr || o->def == nullptr || DefinedInGroup(o->def, group, m)) continue;
                    if (!o->def->HasAllocatableDest()) continue;
                    const int32_t r = RegisterOfDef(o->def, inst);
                    for (uint32_t c = 0; c < 4; ++c) {
                        const uint32_t comp = o->Byte(c);
                        if (comp >= 4) continue;
                        Expect(state, r, comp, ValueOf(o->def, comp), inst, "source " + std::to_string(k));
                    }
                }
                if (prior != nullptr && inst->HasAllocatableDest() && !DefinedInGroup(prior, group, m)) {
                    const int32_t r = RegisterOfDef(inst, inst);
                    for (uint32_t c = 0; c < 4; ++c)
                        if (inst->ops[0].Byte(c) != 0) Expect(state, r, c, ValueOf(prior, c), inst, "the prior value");
                }
            }
            // Then the writes.
            for (const IRInst* inst : group) {
                if (IsPhi(inst) || !inst->TestFlagBit(kFlagInBlock) || !inst->HasAllocatableDest()) continue;
                const int32_t r = RegisterOfDef(inst, inst);
                if (r < 0) continue;
                for (uint32_t c = 0; c < 4; ++c) {
                    if (inst->ops[0].Byte(c) != 0) continue;
                    Cell value = ValueOf(inst, c);
                    // A copy of something unknown still overwrites the channel.
                    if (value.producer == nullptr) value = Cell{Cell::None, nullptr, 0};
                    state[static_cast<size_t>(r) * 4 + c] = value;
                }
            }
            i = last->Next();
        }
        return state;
    }

    State EntryState(size_t i) {
        Block* b = blocks_[i];
        State in(Cells(), Cell{});
        for (uint32_t p = 0; p < b->NumPreds(); ++p) {
            const size_t k = IndexOf(b->GetPred(p));
            if (k == blocks_.size()) continue;
            for (size_t c = 0; c < in.size(); ++c) in[c] = Meet(in[c], exit_[k][c]);
        }
        // A phi's register holds the phi from the top of its block on.
        for (IRInst* inst = b->FirstInst(); inst != nullptr && IsPhi(inst); inst = inst->Next()) {
            if (!inst->TestFlagBit(kFlagInBlock) || !inst->HasAllocatableDest()) continue;
            const int32_t r = registerOf_(inst);
            if (r < 0 || r >= registers_) continue;
            for (uint32_t c = 0; c < 4; ++c)
                if (inst->ops[0].Byte(c) == 0) in[static_cast<size_t>(r) * 4 + c] = Cell{Cell::Value, inst, c};
        }
        return in;
    }

    // At the end of predecessor k, the phi's register holds operand k + 1.
    void CheckPhiEdges(size_t i) {
        Block* b = blocks_[i];
        if (b->IsSubrEntry()) return;
        for (IRInst* phi = b->FirstInst(); phi != nullptr && IsPhi(phi); phi = phi->Next()) {
            if (!phi->TestFlagBit(kFlagInBlock) || !phi->HasAllocatableDest()) continue;
            const int32_t r = RegisterOfDef(phi, phi);
            for (uint32_t p = 0; p < b->NumPreds() && p < phi->SourceCount(); ++p) {
                const size_t k = IndexOf(b->GetPred(p));
                if (k == blocks_.size()) continue;
                const IRInst* operand = phi->GetParm(p + 1);
                for (uint32_t c = 0; c < 4; ++c)
                    if (phi->ops[0].Byte(c) == 0)
                        Expect(exit_[k], r, c, ValueOf(operand, c), phi,
                               "the edge from B" + std::to_string(blocks_[k]->id));
            }
        }
    }

    size_t IndexOf(const Block* b) const {
        for (size_t i = 0; i < blocks_.size(); ++i)
            if (blocks_[i] == b) return i;
        return blocks_.size();
    }

    const CFG* cfg_;
    int32_t registers_;
    RegisterOf registerOf_;
    std::vector<Block*> blocks_;
    std::vector<State> entry_, exit_;
    std::vector<std::string> problems_;
    bool reporting_ = false;
};

} // namespace sc::test
