#pragma once
// Checks an allocated program by what its registers hold, independently of
// the allocator's own liveness and interference: a simulation of the
// register file, per register channel, over the program graph.
//
// Before allocation (Snapshot) every read of every instruction is resolved
// to the value it reads: the instruction that produced it and the channel,
// looking through plain copies (removed or not) and through the unwritten
// channels of partial writes to their prior values; a phi names itself,
// unless its operands all carry one value (that value) or are all
// undefined (nothing to check).
// After allocation (Run) the register file is simulated: a producer writes
// its own name into the channels it writes, a plain copy and a load move
// what their sources hold, a store through an IR_MEM_INDEX fills that
// memory cell from the stored value's register (so spill code is followed
// through memory). Walking each block's instruction groups (a group reads
// all its sources before any member writes), every read that the snapshot
// knows must find its value in the register and channel its definition was
// given.
//
// A channel holds a set of values, all equal to its contents: at a join it
// holds what it holds on every incoming edge, and a phi of the join when it
// holds, on every edge, the phi's operand for that edge (an operand
// undefined on its edge is met by anything there). This is solved
// optimistically over loops: an edge no path has reached yet agrees with
// everything, so a value carried around a loop through a phi of each loop
// header is seen to stay where it is. Every fixed point of these rules is
// sound: each claim at a join follows from the claims at the ends of its
// predecessors, and the program's start holds nothing.
//
// Reads are checked where the program computes with them. Where it only
// moves them (plain copies, the kept channels of a partial write, phis)
// they are checked only for values that some computation reads: a copy of
// a value nothing reads may copy anything. A phi that a non-phi
// instruction reads is also taken to be in its register from the top of
// its block on, in the channels something reads, and then every edge's
// operand must be there at the end of that edge's predecessor; that is
// where such a fault is reported. Instructions the allocator made (spill
// code) or reshaped (the pre-allocation rewrites change opcodes) are
// simulated but not checked themselves; what they carry is checked where
// it is read.
//
// A value that some later instruction still reads but that another value
// overwrote in between is reported where it is read: two values live in
// one register channel at once always show up this way.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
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
        demanded_.clear();
        // Every phi's value first, so no read keeps a value a phi had only
        // while a cycle of phis through it was being followed.
        for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
                if (i->TestFlagBit(kFlagInBlock) && IsPhi(i))
                    for (uint32_t c = 0; c < 4; ++c) PhiValue(i, c);
        std::vector<Val> work;
        for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
                if (!i->TestFlagBit(kFlagInBlock)) continue;
                Reads& r = expected_[i];
                r.opcode = i->Opcode();
                r.sources = i->SourceCount();
                const IRInst* prior = PriorValueDef(i);
                const uint32_t plain = i->SourceCount() - (prior != nullptr ? 1 : 0);
                const bool computes = !IsPhi(i) && !IsPlainCopy(i);
                for (uint32_t k = 1; k <= i->SourceCount(); ++k) {
                    const IROperand* o = i->GetOperand(k);
                    for (uint32_t c = 0; c < 4; ++c) {
                        Val e{};
                        if (o != nullptr && o->def != nullptr) {
                            if (IsPhi(i))
                                e = ValueOf(o->def, c);
                            else if (k <= plain && o->Byte(c) < 4)
                                e = ValueOf(o->def, o->Byte(c));
                            else if (k > plain && i->ops[0].Byte(c) != 0)
                                e = ValueOf(o->def, c);
                        }
                        r.value.push_back(e);
                        if (computes && k <= plain && e.kind == Val::Known && Carries(o->def)) work.push_back(e);
                    }
                }
            }
        // What the program computes with, and every phi operand such a phi
        // takes: those are the values whose moves matter.
        while (!work.empty()) {
            const Val v = work.back();
            work.pop_back();
            if (!demanded_.insert(v.Key()).second || !IsPhi(v.producer)) continue;
            const Reads& r = expected_[v.producer];
            for (uint32_t k = 1; k <= r.sources; ++k)
                if (const Val& o = r.At(k, v.channel); o.kind == Val::Known) work.push_back(o);
        }
        snapshot_ = true;
    }

    // The problems found, one line each; empty when the allocation is sound.
    std::vector<std::string> Run(const RegisterOf& registerOf) {
        if (!snapshot_) Snapshot();
        registerOf_ = registerOf;
        problems_.clear();
        blocks_.clear();
        indexOf_.clear();
        for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
            indexOf_[b] = blocks_.size();
            blocks_.push_back(b);
        }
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
        entry_.assign(blocks_.size(), State(Cells(), kTop));
        exit_.assign(blocks_.size(), State(Cells(), kTop));
        // Every rule is monotone (sets only shrink from "not reached"), so
        // this settles; the bound only guards against a fault here.
        bool changed = true;
        uint32_t round = 0;
        for (; changed && round < 4 * blocks_.size() + 8; ++round) {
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
        if (changed) Report("the register contents did not settle in " + std::to_string(round) + " rounds");
        for (size_t i = 0; i < blocks_.size(); ++i) {
            Walk(blocks_[i], entry_[i]);
            CheckPhiEdges(i);
        }
        reporting_ = false;
        return problems_;
    }

private:
    // A value: one channel of one definition's result. Unknown when no
    // value is known (no definition, not a general-register value);
    // Undefined for an undefined value, which any contents satisfy.
    struct Val {
        enum Kind : uint8_t { Unknown, Known, Undefined } kind = Unknown;
        const IRInst* producer = nullptr;
        uint32_t channel = 0;
        bool operator==(const Val& o) const {
            return kind == o.kind && (kind != Known || (producer == o.producer && channel == o.channel));
        }
        bool operator!=(const Val& o) const { return !(*this == o); }
        std::pair<const IRInst*, uint32_t> Key() const { return {producer, channel}; }
    };
    // What one register or memory channel holds, as the number of a set
    // of values all equal to its contents: kTop while no path has reached
    // it (agreeing with everything), kUnwritten when nothing was written
    // since the program's start, kNoValue when none is known (different
    // values met), otherwise the values in number order.
    using Cell = uint32_t;
    static constexpr Cell kTop = 0, kUnwritten = 1, kNoValue = 2;
    using State = std::vector<Cell>;
    // Per instruction of the snapshot: four channels per source.
    struct Reads {
        uint32_t opcode = 0;
        uint32_t sources = 0;
        std::vector<Val> value;
        const Val& At(uint32_t k, uint32_t c) const { return value[(k - 1) * 4 + c]; }
    };

    size_t RegisterCells() const { return static_cast<size_t>(registers_ > 0 ? registers_ : 0) * 4; }
    size_t Cells() const { return RegisterCells() + cellOf_.size() * 4; }
    // The memory cell of an IR_MEM_INDEX; Cells() for any other address.
    size_t MemoryCell(const IRInst* index) const {
        auto it = cellOf_.find(index);
        return it != cellOf_.end() ? RegisterCells() + it->second * 4 : Cells();
    }

    // The number of a known value; numbers follow first use, so orders are
    // the program's.
    uint32_t Number(const Val& v) {
        auto [it, added] = numbers_.emplace(v.Key(), static_cast<uint32_t>(named_.size()));
        if (added) named_.push_back(v);
        return it->second;
    }
    Cell Intern(std::vector<uint32_t> values) {
        if (values.empty()) return kNoValue;
        auto [it, added] = setNumbers_.emplace(std::move(values), static_cast<Cell>(sets_.size()));
        if (added) sets_.push_back(it->first);
        return it->second;
    }
    Cell Holding(const Val& v) { return v.kind == Val::Known ? Intern({Number(v)}) : kNoValue; }
    // The cell with v added.
    Cell Add(Cell cell, const Val& v) {
        if (cell == kTop) return cell;
        const uint32_t n = Number(v);
        const std::vector<uint32_t>& held = sets_[cell];
        auto at = std::lower_bound(held.begin(), held.end(), n);
        if (at != held.end() && *at == n) return cell;
        const auto key = std::make_pair(cell, n);
        if (auto it = added_.find(key); it != added_.end()) return it->second;
        std::vector<uint32_t> more(held.begin(), at);
        more.push_back(n);
        more.insert(more.end(), at, held.end());
        return added_[key] = Intern(std::move(more));
    }
    bool Holds(Cell cell, const Val& v) const {
        if (v.kind != Val::Known) return false;
        auto it = numbers_.find(v.Key());
        return it != numbers_.end() && std::binary_search(sets_[cell].begin(), sets_[cell].end(), it->second);
    }
    Cell Meet(Cell a, Cell b) {
        if (a == kTop || a == b) return b;
        if (b == kTop) return a;
        const auto key = std::minmax(a, b);
        if (auto it = met_.find(key); it != met_.end()) return it->second;
        std::vector<uint32_t> both;
        std::set_intersection(sets_[a].begin(), sets_[a].end(), sets_[b].begin(), sets_[b].end(),
                              std::back_inserter(both));
        return met_[key] = Intern(std::move(both));
    }

    static bool IsPhi(const IRInst* i) { return i->Opcode() == Op(IROp::IR_PHI_NODE); }
    static bool IsUndefined(const IRInst* d) { return d->OpClass() == 31; }
    static bool IsPlainCopy(const IRInst* i) {
        return i->OpClass() == 21 && i->IsPlainCopyCandidate() && !i->TestFlagBit(kFlagFixedOutput) &&
               !i->TestFlagBit(kFlagPriorValue) && i->ops[0].type != kRegTypeSR;
    }
    static const IRInst* PriorValueDef(const IRInst* i) {
        if (!i->TestFlagBit(kFlagPriorValue) || i->SourceCount() == 0) return nullptr;
        return i->GetParm(i->SourceCount());
    }
    static bool Carries(const IRInst* d) { return d != nullptr && d->OpClass() != 31 && d->HasAllocatableDest(); }
    static Val KnownVal(const IRInst* d, uint32_t c) { return Val{Val::Known, d, c}; }
    static Val UndefinedVal() { return Val{Val::Undefined, nullptr, 0}; }
    bool Demanded(const Val& v) const { return v.kind == Val::Known && demanded_.count(v.Key()) != 0; }

    // The value channel c of d's result carries. A constant is a value of
    // its own: a phi taking one on an edge needs its copy there.
    Val ValueOf(const IRInst* d, uint32_t c) {
        for (uint32_t depth = 0; d != nullptr && depth < 256; ++depth) {
            if (IsUndefined(d)) return UndefinedVal();
            if (d->Opcode() == Op(IROp::IR_LOAD_CONST)) return KnownVal(d, c);
            if (!Carries(d)) break;
            if (IsPhi(d)) return PhiValue(d, c);
            if (d->ops[0].Byte(c) != 0) {
                d = PriorValueDef(d);
                continue;
            }
            if (!IsPlainCopy(d)) return KnownVal(d, c);
            // A copy carries its source's value (a constant's too); a copy
            // of something without a definition or not in a register is a
            // value of its own, a copy of an undefined value is undefined.
            const IROperand* s = d->GetOperand(1);
            if (s == nullptr || s->Byte(c) >= 4) break;
            const IRInst* from = s->def;
            if (from == nullptr ||
                (from->OpClass() != 31 && from->Opcode() != Op(IROp::IR_LOAD_CONST) && !from->HasAllocatableDest()))
                return KnownVal(d, c);
            c = s->Byte(c);
            d = from;
        }
        return Val{};
    }

    // A phi whose operands all carry one value (around a loop, some may be
    // the phi itself) carries that value; one whose operands are all
    // undefined (or itself) is undefined. Any other phi, one undefined on
    // some edges among them, is a value of its own: the value of its other
    // edges need not reach those.
    Val PhiValue(const IRInst* phi, uint32_t c) {
        const Val self = KnownVal(phi, c);
        const auto key = std::make_pair(phi, c);
        if (auto it = phiValue_.find(key); it != phiValue_.end()) return it->second;
        phiValue_[key] = self; // while its operands are followed
        Val common{};
        bool one = true, undefined = false;
        for (uint32_t k = 1; k <= phi->SourceCount() && one; ++k) {
            const Val v = ValueOf(phi->GetParm(k), c);
            if (v == self) continue;
            if (v.kind == Val::Undefined) {
                undefined = true;
                continue;
            }
            if (v.kind != Val::Known || (common.kind == Val::Known && v != common)) one = false;
            common = v;
        }
        Val value = self;
        if (one && common.kind != Val::Known && undefined) value = UndefinedVal();
        if (one && common.kind == Val::Known && !undefined) value = common;
        phiValue_[key] = value;
        // Phis met around a loop while this one was followed took it as
        // their value; they carry what it carries.
        if (value != self)
            for (auto& entry : phiValue_)
                if (entry.second == self) entry.second = value;
        return value;
    }
    // Channel c of phi is a value of its own that the program reads.
    bool OwnAndRead(const IRInst* phi, uint32_t c) const {
        const auto alias = phiValue_.find(std::make_pair(phi, c));
        return alias != phiValue_.end() && alias->second == KnownVal(phi, c) && demanded_.count(alias->first) != 0;
    }

    std::string Name(const IRInst* i) const { return "%" + std::to_string(i->Id()); }
    std::string Describe(const Val& v) const { return Name(v.producer) + "." + "xyzw"[v.channel]; }
    std::string DescribeCell(Cell cell) const {
        if (cell == kTop || cell == kUnwritten) return "nothing";
        if (cell == kNoValue) return "different values on different paths";
        std::string s;
        for (uint32_t n : sets_[cell]) s += (s.empty() ? "" : " = ") + Describe(named_[n]);
        return s;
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
    void Expect(const State& state, int32_t r, uint32_t c, const Val& expected, const IRInst* at,
                const std::string& what) {
        if (expected.kind != Val::Known || r < 0) return;
        const Cell held = state[static_cast<size_t>(r) * 4 + c];
        if (held == kTop || Holds(held, expected)) return;
        Report(Name(at) + ": " + what + " expects " + Describe(expected) + " in R" + std::to_string(r) + "." +
               "xyzw"[c] + ", which holds " + DescribeCell(held));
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
        const bool moves = IsPlainCopy(inst);
        for (uint32_t k = 1; k <= plain; ++k) {
            const IROperand* o = inst->GetOperand(k);
            if (o == nullptr || !Carries(o->def) || DefinedInGroup(o->def, group, m)) continue;
            const int32_t r = RegisterOfDef(o->def, inst);
            for (uint32_t c = 0; c < 4; ++c)
                if (o->Byte(c) < 4 && (!moves || Demanded(reads->At(k, c))))
                    Expect(state, r, o->Byte(c), reads->At(k, c), inst, "source " + std::to_string(k));
        }
        // A prior value written by any member of the same group arrives with
        // the group's writes (a channel split into one member per channel
        // chains its pieces this way); its own check covers what it keeps.
        if (prior != nullptr && inst->HasAllocatableDest() && !DefinedInGroup(prior, group, group.size() - 1)) {
            const int32_t r = RegisterOfDef(inst, inst);
            for (uint32_t c = 0; c < 4; ++c)
                if (inst->ops[0].Byte(c) != 0 && Demanded(reads->At(inst->SourceCount(), c)))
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
                    Cell written = Holding(KnownVal(inst, c));
                    if (cell != Cells()) {
                        written = before[cell + c];
                    } else if (copy) {
                        const uint32_t comp = inst->GetOperand(1)->Byte(c);
                        written = from >= 0 && comp < 4 ? before[static_cast<size_t>(from) * 4 + comp] : kNoValue;
                    } else if (IsPlainCopy(inst)) {
                        written = Holding(ValueOf(inst, c));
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
        if (b->NumPreds() == 0) return State(Cells(), kUnwritten);
        State in(Cells(), kTop);
        std::vector<size_t> preds;
        for (uint32_t p = 0; p < b->NumPreds(); ++p) {
            const size_t k = IndexOf(b->GetPred(p));
            preds.push_back(k);
            if (k == blocks_.size()) continue;
            for (size_t c = 0; c < in.size(); ++c) in[c] = Meet(in[c], exit_[k][c]);
        }
        // A cell (a register or a spill slot) that holds, on every incoming
        // edge, the phi's operand for that edge holds the phi; an edge not
        // reached yet agrees, an operand undefined on its edge is met by
        // anything.
        for (IRInst* phi = b->FirstInst(); phi != nullptr && IsPhi(phi); phi = phi->Next()) {
            const Reads* reads = KnownReads(phi);
            if (reads == nullptr || !phi->TestFlagBit(kFlagInBlock)) continue;
            for (uint32_t c = 0; c < 4; ++c) {
                const Val self = KnownVal(phi, c);
                const auto alias = phiValue_.find(self.Key());
                if (phi->ops[0].Byte(c) != 0 || alias == phiValue_.end() || alias->second != self) continue;
                for (size_t cell = c; cell < in.size(); cell += 4) {
                    bool all = in[cell] != kTop;
                    for (uint32_t p = 0; all && p < preds.size() && p < phi->SourceCount(); ++p) {
                        if (preds[p] == blocks_.size()) continue;
                        const Val& want = reads->At(p + 1, c);
                        const Cell out = exit_[preds[p]][cell];
                        all = out == kTop || want.kind == Val::Undefined || Holds(out, want);
                    }
                    if (all) in[cell] = Add(in[cell], self);
                }
            }
        }
        // A phi's register holds the phi from the top of its block on, in
        // the channels something reads, while a non-phi reads it there
        // (spill code may have moved every reader to memory); the edges
        // are checked for it.
        for (IRInst* inst = b->FirstInst(); inst != nullptr && IsPhi(inst); inst = inst->Next()) {
            if (!inst->TestFlagBit(kFlagInBlock) || !inst->HasAllocatableDest() || readPhis_.count(inst) == 0) continue;
            const int32_t r = registerOf_(inst);
            if (r < 0 || r >= registers_) continue;
            for (uint32_t c = 0; c < 4; ++c)
                if (inst->ops[0].Byte(c) == 0 && OwnAndRead(inst, c))
                    in[static_cast<size_t>(r) * 4 + c] = Add(in[static_cast<size_t>(r) * 4 + c], KnownVal(inst, c));
        }
        return in;
    }

    // At the end of predecessor k, the phi's register holds operand k + 1,
    // in the channels the phi was taken to hold.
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
                    if (phi->ops[0].Byte(c) == 0 && OwnAndRead(phi, c))
                        Expect(exit_[k], r, c, reads->At(p + 1, c), phi,
                               "the edge from B" + std::to_string(blocks_[k]->id));
            }
        }
    }

    size_t IndexOf(const Block* b) const {
        auto it = indexOf_.find(b);
        return it != indexOf_.end() ? it->second : blocks_.size();
    }

    const CFG* cfg_;
    int32_t registers_;
    RegisterOf registerOf_;
    bool snapshot_ = false;
    std::map<const IRInst*, Reads> expected_;
    std::vector<Block*> blocks_;
    std::map<const Block*, size_t> indexOf_;
    std::map<const IRInst*, size_t> cellOf_; // IR_MEM_INDEX -> memory cell number
    std::set<const IRInst*> readPhis_;       // phis a non-phi of the program reads
    // Per phi and channel, what it carries; made by the snapshot.
    std::map<std::pair<const IRInst*, uint32_t>, Val> phiValue_;
    // The values some computation reads, and the phi operands those phis take.
    std::set<std::pair<const IRInst*, uint32_t>> demanded_;
    // Value numbers and the sets of them cells hold (the first three are
    // kTop, kUnwritten and kNoValue), with the results of set operations.
    std::map<std::pair<const IRInst*, uint32_t>, uint32_t> numbers_;
    std::vector<Val> named_;
    std::vector<std::vector<uint32_t>> sets_{3};
    std::map<std::vector<uint32_t>, Cell> setNumbers_;
    std::map<std::pair<Cell, Cell>, Cell> met_;
    std::map<std::pair<Cell, uint32_t>, Cell> added_;
    std::vector<State> entry_, exit_;
    std::vector<std::string> problems_;
    bool reporting_ = false;
};

} // namespace sc::test
