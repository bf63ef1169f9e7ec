#pragma once
// Checks an allocated program by what its registers hold, independently of
// the allocator's own liveness and interference: a simulation of the
// register file, per register channel, over the program graph.
//
// Before allocation (Snapshot) every read of every instruction is resolved
// to the value it reads: the instruction that produced it and the channel,
// looking through plain copies (removed or not) and through the unwritten
// channels of partial writes to their prior values; a phi names itself.
// After allocation (Run) the register file is simulated: a producer writes
// its own name into the channels it writes, a plain copy and a load move
// what their sources hold, a store through an IR_MEM_INDEX fills that
// memory cell from the stored value's register (so spill code is followed
// through memory), and at the top of a block a phi's register holds the
// phi. Walking each block's instruction groups (a group reads all its
// sources before any member writes), every read that the snapshot knows
// must find its value in the register and channel its definition was
// given, every partial write must find its prior value in its own
// register, and at the end of each predecessor of a join every phi's
// register must hold the phi's operand for that edge. Contents at a join
// are the meet of the predecessors' (a register holding different values
// on two paths holds none), computed to a fixed point over loops.
// Instructions the allocator made (copies, spill code) or reshaped (the
// pre-allocation rewrites change opcodes) are simulated but not checked
// themselves; what they carry is checked where it is read.
//
// A value that some later instruction still reads but that another value
// overwrote in between is reported where it is read: two values live in
// one register channel at once always show up this way.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/InstGroups.h"

namespace sc::test {

class AllocationChecker {
public:
    // The physical register a definition was given (the emitters' answer).
    using RegisterOf = std::function<int32_t(const IRInst*)>;

    AllocationChecker(const CFG* cfg, int32_t registerCount) : cfg_(cfg), registers_(registerCount) {}

    // Records what every read of the program reads; taken before
    // allocation.
    void Snapshot() {
        expected_.clear();
        phiValue_.clear();
        // Every phi's value first, so no read keeps a value a phi had only
        // while a cycle of phis through it was being followed.
        for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
                if (i->TestFlagBit(kFlagInBlock) && IsPhi(i))
                    for (uint32_t c = 0; c < 4; ++c) PhiValue(i, c);
        for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
                if (!i->TestFlagBit(kFlagInBlock)) continue;
                Reads& r = expected_[i];
                r.opcode = i->Opcode();
                r.sources = i->SourceCount();
                const IRInst* prior = PriorValueDef(i);
                const uint32_t plain = i->SourceCount() - (prior != nullptr ? 1 : 0);
                for (uint32_t k = 1; k <= i->SourceCount(); ++k) {
                    const IROperand* o = i->GetOperand(k);
                    for (uint32_t c = 0; c < 4; ++c) {
                        Cell e{};
                        if (o != nullptr && o->def != nullptr) {
                            if (IsPhi(i))
                                e = ValueOf(o->def, c);
                            else if (k <= plain && o->Byte(c) < 4)
                                e = ValueOf(o->def, o->Byte(c));
                            else if (k > plain && i->ops[0].Byte(c) != 0)
                                e = ValueOf(o->def, c);
                        }
                        r.value.push_back(e);
                    }
                }
            }
        snapshot_ = true;
    }

    // The problems found, one line each; empty when the allocation is sound.
    std::vector<std::string> Run(const RegisterOf& registerOf) {
        if (!snapshot_) Snapshot();
        registerOf_ = registerOf;
        problems_.clear();
        blocks_.clear();
        for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) blocks_.push_back(b);
        cellOf_.clear();
        readPhis_.clear();
        for (Block* b : blocks_)
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
                if (!i->TestFlagBit(kFlagInBlock)) continue;
                if (i->Opcode() == Op(IROp::IR_MEM_INDEX) && cellOf_.count(i) == 0) {
                    const size_t index = cellOf_.size();
                    cellOf_[i] = index;
                }
                for (uint32_t k = 1; k <= i->SourceCount() && !IsPhi(i); ++k)
                    if (const IRInst* d = i->GetParm(k); d != nullptr && IsPhi(d)) readPhis_.insert(d);
            }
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
    // What one register or memory channel holds.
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
    // Per instruction of the snapshot: four channels per source.
    struct Reads {
        uint32_t opcode = 0;
        uint32_t sources = 0;
        std::vector<Cell> value;
        const Cell& At(uint32_t k, uint32_t c) const { return value[(k - 1) * 4 + c]; }
    };

    size_t RegisterCells() const { return static_cast<size_t>(registers_ > 0 ? registers_ : 0) * 4; }
    size_t Cells() const { return RegisterCells() + cellOf_.size() * 4; }
    // The memory cell of an IR_MEM_INDEX; Cells() for any other address.
    size_t MemoryCell(const IRInst* index) const {
        auto it = cellOf_.find(index);
        return it != cellOf_.end() ? RegisterCells() + it->second * 4 : Cells();
    }

    static Cell Meet(const Cell& a, const Cell& b) {
        if (a.kind == Cell::Top) return b;
        if (b.kind == Cell::Top) return a;
        if (a == b) return a;
        return Cell{Cell::None, nullptr, 0};
    }
    static Cell NoValue() { return Cell{Cell::None, nullptr, 0}; }

    static bool IsPhi(const IRInst* i) { return i->Opcode() == Op(IROp::IR_PHI_NODE); }
    static bool IsPlainCopy(const IRInst* i) {
        return i->OpClass() == 21 && i->IsPlainCopyCandidate() && !i->TestFlagBit(kFlagFixedOutput) &&
               !i->TestFlagBit(kFlagPriorValue) && i->ops[0].type != kRegTypeSR;
    }
    static const IRInst* PriorValueDef(const IRInst* i) {
        if (!i->TestFlagBit(kFlagPriorValue) || i->SourceCount() == 0) return nullptr;
        return i->GetParm(i->SourceCount());
    }
    static bool Carries(const IRInst* d) { return d != nullptr && d->OpClass() != 31 && d->HasAllocatableDest(); }

    // The value channel c of d's result carries; producer null when none
    // is known (no definition, undefined, not a general-register value).
    // A phi whose operands all carry one value (or the phi itself, around a
    // loop) carries that value; any other phi is a value of its own.
    Cell ValueOf(const IRInst* d, uint32_t c) {
        for (uint32_t depth = 0; d != nullptr && depth < 256; ++depth) {
            if (!Carries(d)) break;
            if (IsPhi(d)) return PhiValue(d, c);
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

    Cell PhiValue(const IRInst* phi, uint32_t c) {
        const Cell self{Cell::Value, phi, c};
        const auto key = std::make_pair(phi, c);
        if (auto it = phiValue_.find(key); it != phiValue_.end()) return it->second;
        phiValue_[key] = self; // while its operands are followed
        Cell common{};
        bool one = true;
        for (uint32_t k = 1; k <= phi->SourceCount() && one; ++k) {
            const Cell v = ValueOf(phi->GetParm(k), c);
            if (v == self) continue;
            if (v.producer == nullptr || (common.producer != nullptr && v != common)) one = false;
            common = v;
        }
        const Cell value = one && common.producer != nullptr ? common : self;
        phiValue_[key] = value;
        // Phis met around a loop while this one was followed took it as
        // their value; they carry what it carries.
        if (value != self)
            for (auto& entry : phiValue_)
                if (entry.second == self) entry.second = value;
        return value;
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

    static bool DefinedInGroup(const IRInst* def, const std::vector<IRInst*>& group, size_t member) {
        for (size_t j = 0; j <= member; ++j)
            if (group[j] == def) return true;
        return false;
    }

    // The snapshot's reads of inst, when inst is still what it was.
    const Reads* KnownReads(const IRInst* inst) const {
        auto it = expected_.find(inst);
        if (it == expected_.end() || it->second.opcode != inst->Opcode() || it->second.sources != inst->SourceCount())
            return nullptr;
        return &it->second;
    }

    void CheckReads(const State& state, const std::vector<IRInst*>& group, size_t m) {
        const IRInst* inst = group[m];
        const Reads* reads = KnownReads(inst);
        if (reads == nullptr) return;
        const IRInst* prior = PriorValueDef(inst);
        const uint32_t plain = inst->SourceCount() - (prior != nullptr ? 1 : 0);
        for (uint32_t k = 1; k <= plain; ++k) {
            const IROperand* o = inst->GetOperand(k);
            if (o == nullptr || !Carries(o->def) || DefinedInGroup(o->def, group, m)) continue;
            const int32_t r = RegisterOfDef(o->def, inst);
            for (uint32_t c = 0; c < 4; ++c)
                if (o->Byte(c) < 4) Expect(state, r, o->Byte(c), reads->At(k, c), inst, "source " + std::to_string(k));
        }
        // A prior value written by any member of the same group arrives with
        // the group's writes (a channel split into one member per channel
        // chains its pieces this way); its own check covers what it keeps.
        if (prior != nullptr && inst->HasAllocatableDest() && !DefinedInGroup(prior, group, group.size() - 1)) {
            const int32_t r = RegisterOfDef(inst, inst);
            for (uint32_t c = 0; c < 4; ++c)
                if (inst->ops[0].Byte(c) != 0)
                    Expect(state, r, c, reads->At(inst->SourceCount(), c), inst, "the prior value");
        }
    }

    State Walk(Block* b, State state) {
        for (IRInst* i = b->FirstInst(); i != nullptr;) {
            std::vector<IRInst*> group;
            IRInst* last = i;
            for (IRInst* g = i; g != nullptr; g = g->Next()) {
                group.push_back(g);
                last = g;
                if (!g->TestFlagBit(kFlagGroupedWithNext)) break;
            }
            // Reads first: the group reads what was there before it.
            for (size_t m = 0; m < group.size(); ++m)
                if (!IsPhi(group[m]) && group[m]->TestFlagBit(kFlagInBlock)) CheckReads(state, group, m);
            const State before = state;
            for (const IRInst* inst : group) {
                if (!inst->TestFlagBit(kFlagInBlock) || IsPhi(inst)) continue;
                const IRInst* value = inst->GetParm(1);
                if (inst->IsStoreClass()) {
                    const size_t cell = MemoryCell(inst->GetParm(2));
                    if (cell == Cells() || !Carries(value)) continue;
                    const int32_t r = RegisterOfDef(value, inst);
                    for (uint32_t c = 0; c < 4 && r >= 0; ++c)
                        if (inst->ops[0].Byte(c) == 0) state[cell + c] = before[static_cast<size_t>(r) * 4 + c];
                    continue;
                }
                if (!inst->HasAllocatableDest()) continue;
                const int32_t r = RegisterOfDef(inst, inst);
                if (r < 0) continue;
                const size_t cell = IsLoadInst(inst) ? MemoryCell(inst->GetParm(2)) : Cells();
                const bool copy = IsPlainCopy(inst) && value != nullptr && value->HasAllocatableDest();
                const int32_t from = copy ? RegisterOfDef(value, inst) : -1;
                for (uint32_t c = 0; c < 4; ++c) {
                    if (inst->ops[0].Byte(c) != 0) continue;
                    Cell written{Cell::Value, inst, c};
                    if (cell != Cells()) {
                        written = before[cell + c];
                    } else if (copy) {
                        const uint32_t comp = inst->GetOperand(1)->Byte(c);
                        written = from >= 0 && comp < 4 ? before[static_cast<size_t>(from) * 4 + comp] : NoValue();
                    } else if (IsPlainCopy(inst)) {
                        written = ValueOf(inst, c);
                        if (written.producer == nullptr) written = NoValue();
                    }
                    state[static_cast<size_t>(r) * 4 + c] = written;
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
        // A cell (a register or a spill slot) that holds, on every incoming
        // edge, the phi's operand for that edge holds the phi.
        for (IRInst* phi = b->FirstInst(); phi != nullptr && IsPhi(phi); phi = phi->Next()) {
            const Reads* reads = KnownReads(phi);
            if (reads == nullptr || !phi->TestFlagBit(kFlagInBlock)) continue;
            for (size_t cell = 0; cell < in.size(); ++cell) {
                const uint32_t c = static_cast<uint32_t>(cell % 4);
                const auto alias = phiValue_.find(std::make_pair(static_cast<const IRInst*>(phi), c));
                if (alias == phiValue_.end() || alias->second.producer != phi) continue;
                bool all = phi->ops[0].Byte(c) == 0 && in[cell].kind != Cell::Top;
                for (uint32_t p = 0; all && p < b->NumPreds() && p < phi->SourceCount(); ++p) {
                    const size_t k = IndexOf(b->GetPred(p));
                    if (k == blocks_.size()) continue;
                    // An operand of no known value (undefined) is met by anything.
                    const Cell& want = reads->At(p + 1, c);
                    all = want.kind == Cell::Top || exit_[k][cell] == want;
                }
                if (all) in[cell] = alias->second;
            }
        }
        // A phi's register holds the phi from the top of its block on, while
        // anything still reads it there (spill code may have moved every
        // reader to memory).
        for (IRInst* inst = b->FirstInst(); inst != nullptr && IsPhi(inst); inst = inst->Next()) {
            if (!inst->TestFlagBit(kFlagInBlock) || !inst->HasAllocatableDest() || readPhis_.count(inst) == 0) continue;
            const int32_t r = registerOf_(inst);
            if (r < 0 || r >= registers_) continue;
            for (uint32_t c = 0; c < 4; ++c) {
                const auto alias = phiValue_.find(std::make_pair(static_cast<const IRInst*>(inst), c));
                if (inst->ops[0].Byte(c) == 0 && alias != phiValue_.end())
                    in[static_cast<size_t>(r) * 4 + c] = alias->second;
            }
        }
        return in;
    }

    // At the end of predecessor k, the phi's register holds operand k + 1.
    void CheckPhiEdges(size_t i) {
        Block* b = blocks_[i];
        if (b->IsSubrEntry()) return;
        for (IRInst* phi = b->FirstInst(); phi != nullptr && IsPhi(phi); phi = phi->Next()) {
            const Reads* reads = KnownReads(phi);
            if (!phi->TestFlagBit(kFlagInBlock) || !phi->HasAllocatableDest() || reads == nullptr ||
                readPhis_.count(phi) == 0)
                continue;
            const int32_t r = RegisterOfDef(phi, phi);
            for (uint32_t p = 0; p < b->NumPreds() && p < phi->SourceCount(); ++p) {
                const size_t k = IndexOf(b->GetPred(p));
                if (k == blocks_.size()) continue;
                for (uint32_t c = 0; c < 4; ++c)
                    if (phi->ops[0].Byte(c) == 0)
                        Expect(exit_[k], r, c, reads->At(p + 1, c), phi,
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
    bool snapshot_ = false;
    std::map<const IRInst*, Reads> expected_;
    std::vector<Block*> blocks_;
    std::map<const IRInst*, size_t> cellOf_; // IR_MEM_INDEX -> memory cell number
    std::set<const IRInst*> readPhis_;       // phis something in the program reads
    // Per phi and channel, what it carries (the phi itself unless every
    // operand carries one value); made by the snapshot.
    std::map<std::pair<const IRInst*, uint32_t>, Cell> phiValue_;
    std::vector<State> entry_, exit_;
    std::vector<std::string> problems_;
    bool reporting_ = false;
};

} // namespace sc::test
