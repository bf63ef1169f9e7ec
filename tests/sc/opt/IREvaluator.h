/*
 * Interprets a control-flow graph block by block and collects exported channels, kills and the
 * block trace in a Result. Run drives the walk: it binds phis on entry, hands instructions to
 * Exec, which takes channel bits from Compute and stores them through Merge, and then picks the
 * next block with Choose. Values are kept as 32-bit patterns and become floats just inside an
 * operation, so float and integer operations share the same data. The register, value and
 * condition maps outlive a Run, so a comparison needs a new Evaluator for each side, with inputs,
 * ifChoice and trips filled in before Run.
 */
#pragma once
// A reference evaluator of the IR for pass tests: runs a program graph along
// one path and reports its outputs, so a test can check that a pass kept
// the program's meaning by running it before and after.
//
// Three readings of the same IR:
// - registers: before SSA form, sources and destinations name register
//   objects (a register keeps the channels an instruction does not write);
// - SSA: sources name their defining instructions; entering a block
//   evaluates its phis, in parallel, with the operand of the edge taken;
// - allocated registers: after out-of-SSA, every instruction writes the
//   register its destination names (type, number) and a source reads the
//   register of its definition; phis do nothing.
//
// The path: an IF_HEADER whose condition (IR_CMP1D, IR_CMP2) ran takes the
// branch it decides, else the branch set in `ifChoice` (0 first, 1 second,
// default 0); a LOOP_HEADER enters its body `trips[header]` times (default
// 1), then leaves; a CALL block runs its subroutine and returns after it.
// Constant registers and inputs without literal values read `inputs`.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/OpcodeTable.h"
#include "sc/core/RegTypes.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc::eval {

using Vec = std::array<uint32_t, 4>;
using RegKey = std::pair<uint32_t, int32_t>; // (type, number)

// Reinterprets the bits through memcpy, which is defined behaviour where a pointer cast would
// break the aliasing rules. No conversion happens: 0x3F800000 becomes 1.0f.
inline float F(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
inline uint32_t B(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
inline Vec Splat(float f) { return Vec{B(f), B(f), B(f), B(f)}; }

enum class Reading { Registers, SSA, Allocated };

struct Result {
    // Written channels of each output, by its register; unwritten channels
    // are absent from the mask.
    std::map<RegKey, Vec> outputs;
    // One byte per channel, x in the lowest: 1 for not written, 0 for written. An output with just
    // x written has 0x01010100.
    std::map<RegKey, uint32_t> outputMasks;
    bool killed = false;
    std::vector<uint32_t> path; // block ids in the order run
    // Stays false when the step limit is hit, the walk has no next block, or a subroutine exit is
    // reached with no call pending.
    bool finished = false;

    // The output's channels as floats (written channels only).
    std::string Text() const {
        // Outputs come out in key order, so the order of exports to different registers does not
        // matter. to_string keeps six decimals, so smaller differences do not show, and neither
        // path nor finished is part of the text.
        std::string s;
        for (const auto& [key, v] : outputs) {
            s += "out" + std::to_string(key.first) + "[" + std::to_string(key.second) + "]=(";
            const uint32_t m = outputMasks.at(key);
            for (uint32_t c = 0; c < 4; ++c) {
                if (c > 0) s += ",";
                s += (m >> (8 * c) & 0xFF) == 1 ? std::string("_") : std::to_string(F(v[c]));
            }
            s += ") ";
        }
        return s + (killed ? "killed" : "");
    }
};

class Evaluator {
public:
    Evaluator(CFG* g, Reading r) : graph(g), reading(r) {}

    std::map<RegKey, Vec> inputs;
    std::map<const Block*, uint32_t> ifChoice;
    std::map<const Block*, uint32_t> trips;
    uint32_t maxSteps = 100000;

    Result Run() {
        Result res;
        Block* cur = graph->entry;
        Block* prev = nullptr;
        std::vector<CallBlock*> calls;
        std::map<const Block*, uint32_t> visits;
        for (uint32_t steps = 0; cur != nullptr && steps < maxSteps; ++steps) {
            res.path.push_back(cur->id);
            ++visits[cur];
            // Phis come first because the block's instructions read them, and they need prev to
            // know the edge.
            if (reading == Reading::SSA) EnterPhis(cur, prev, calls);
            for (DListNode* n = cur->head->next; n != cur->tail; n = n->next) {
                auto* i = static_cast<IRInst*>(n);
                if (!i->TestFlagBit(kFlagInBlock) || i->OpClass() == 29 || i->OpClass() == 30) continue;
                if (i->Opcode() == Op(IROp::IR_PHI_NODE)) continue;
                Exec(i, &res);
            }
            prev = cur;
            if (cur->IsExit()) {
                res.finished = true;
                return res;
            }
            if (CallBlock* call = AsCall(cur); call != nullptr && call->callee != nullptr) {
                calls.push_back(call);
                cur = call->callee;
                continue;
            }
            if (cur->IsSubrExit()) {
                if (calls.empty()) break;
                CallBlock* call = calls.back();
                calls.pop_back();
                // Makes the call block the predecessor, so phis in the block after the call pick
                // the operand of the call's edge and not of the subroutine's exit.
                prev = call;
                cur = FirstSucc(call);
                continue;
            }
            cur = Choose(cur, visits[cur]);
        }
        return res;
    }

private:
    static Block* FirstSucc(const Block* b) {
        for (uint32_t i = 0; i < b->succs->Size(); ++i)
            if (Block* s = b->GetSucc(i)) return s;
        return nullptr;
    }
    static std::vector<Block*> Succs(const Block* b) {
        std::vector<Block*> v;
        for (uint32_t i = 0; i < b->succs->Size(); ++i)
            if (Block* s = b->GetSucc(i)) v.push_back(s);
        return v;
    }

    Block* Choose(Block* b, uint32_t visit) {
        std::vector<Block*> s = Succs(b);
        if (s.empty()) return nullptr;
        if (s.size() == 1) return s[0];
        if (IfHeaderBlock* h = AsIfHeader(b)) {
            uint32_t pick = ifChoice.count(b) != 0 ? ifChoice[b] : 0;
            // conditions keeps the latest result of each compare, so a test inside a loop can go a
            // different way on each pass.
            if (h->condition != nullptr && conditions.count(h->condition) != 0) pick = conditions[h->condition] ? 0 : 1;
            Block* want = pick == 0 ? h->firstBranch : h->secondBranch;
            for (Block* x : s)
                if (x == want) return x;
            // Reached when the wanted branch is not a direct successor; pick then serves as an
            // index into the edges that exist.
            return s[pick < s.size() ? pick : 0];
        }
        if (b->IsLoopHeader()) {
            const uint32_t n = trips.count(b) != 0 ? trips[b] : 1;
            // visit starts at 1: with n = 2, visits 1 and 2 take the first edge and visit 3 the
            // second.
            return visit <= n ? s[0] : s[1];
        }
        return s[0];
    }

    // SSA: the phis of a block take, all at once, the operand of the edge.
    void EnterPhis(Block* b, Block* from, const std::vector<CallBlock*>& calls) {
        if (from == nullptr) return;
        int32_t k = b->PhiOperandIndex(from);
        // A subroutine entry has one operand per call site instead of per edge, and operands count
        // from 1, hence the + 1. The innermost pending call selects it.
        if (SubrEntryBlock* e = AsSubrEntry(b); e != nullptr && !calls.empty()) k = e->CallSiteIndex(calls.back()) + 1;
        if (k < 1) return;
        // Results are held back until the phis have all read their operands. With p = phi(a, q)
        // and q = phi(b, p), storing p at once would hand q the new p instead of the old one.
        std::vector<std::pair<IRInst*, Vec>> next;
        for (DListNode* n = b->head->next; n != b->tail; n = n->next) {
            auto* i = static_cast<IRInst*>(n);
            if (i->Opcode() != Op(IROp::IR_PHI_NODE)) break;
            if (!i->TestFlagBit(kFlagInBlock)) continue;
            IRInst* d = i->GetParm(static_cast<uint32_t>(k));
            // A fatal assertion leaves this function before anything is stored, so the phis of the
            // block keep their earlier values.
            ASSERT_NE(d, nullptr) << "phi %" << i->Id() << " has no operand " << k;
            next.emplace_back(i, Merge(i, values[d], values[i], nullptr));
        }
        for (auto& [i, v] : next) values[i] = v;
    }

    Vec Base(const IRInst* inst, uint32_t k) {
        const IROperand* o = inst->GetOperand(k);
        if (o == nullptr) return Vec{};
        if (reading == Reading::Registers && o->reg != nullptr) return regs[o->reg];
        if (o->def == nullptr) {
            if (o->reg != nullptr) return regs[o->reg];
            ADD_FAILURE() << "%" << inst->Id() << " source " << k << " reads nothing";
            return Vec{};
        }
        // Reads what the register holds now, not what the definition once computed, so an
        // allocation that overwrites a live value changes the outputs.
        if (reading == Reading::Allocated) return allocated[RegKey{o->def->ops[0].type, o->def->ops[0].number}];
        return values[o->def];
    }

    Vec Source(const IRInst* inst, uint32_t k) {
        const Vec base = Base(inst, k);
        const uint32_t sel = inst->GetSwizzleWord(k);
        Vec v{};
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t comp = sel >> (8 * c) & 0xFF;
            // Selectors of 4 and above read 0. The absolute value comes before the negate, so both
            // together give -|x|; they change only the sign bit, whatever the type of the value.
            uint32_t x = comp < 4 ? base[comp] : 0;
            if (inst->GetAbs(k)) x &= 0x7FFFFFFFu;
            if (inst->GetNeg(k)) x ^= 0x80000000u;
            v[c] = x;
        }
        return v;
    }

    // Written channels from the result, the others from the prior value
    // (or what the register held).
    Vec Merge(const IRInst* inst, const Vec& result, const Vec& old, const Vec* prior) {
        const uint32_t mask = inst->GetDestSwizzleWord();
        Vec v{};
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t m = mask >> (8 * c) & 0xFF;
            // A mask byte of 1 means not written: for 0x01010100, x comes from result and y, z, w
            // from the prior value if there is one, else from old.
            v[c] = m != 1 ? result[c] : prior != nullptr ? (*prior)[c] : old[c];
        }
        return v;
    }

    static uint32_t Bool(bool b) { return b ? B(1.0f) : B(0.0f); }

    // Returns true when out holds a value to store. Compares, kills and exports do their work here
    // and return false, so Exec applies no scale, clamp or register write to them.
    bool Compute(IRInst* i, Vec* out, Result* res) {
        const uint32_t op = i->Opcode();
        auto s = [&](uint32_t k) { return Source(i, k); };
        auto perChannel = [&](auto f) {
            Vec a = s(1), b = i->SourceCount() >= 2 ? s(2) : Vec{}, c = i->SourceCount() >= 3 ? s(3) : Vec{};
            for (uint32_t ch = 0; ch < 4; ++ch) (*out)[ch] = f(a[ch], b[ch], c[ch]);
        };
        switch (static_cast<IROp>(op)) {
            case IROp::MOV_V:
            case IROp::CALLEE_DEF: *out = s(1); return true;
            case IROp::ADD_V: perChannel([](uint32_t a, uint32_t b, uint32_t) { return B(F(a) + F(b)); }); return true;
            case IROp::MUL_V: perChannel([](uint32_t a, uint32_t b, uint32_t) { return B(F(a) * F(b)); }); return true;
            case IROp::MULADD_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t c) { return B(F(a) * F(b) + F(c)); });
                return true;
            case IROp::MAX_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t) { return B(std::fmax(F(a), F(b))); });
                return true;
            case IROp::MIN_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t) { return B(std::fmin(F(a), F(b))); });
                return true;
            case IROp::SETGT_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t) { return Bool(F(a) > F(b)); });
                return true;
            case IROp::SETGE_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t) { return Bool(F(a) >= F(b)); });
                return true;
            case IROp::SETE_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t) { return Bool(F(a) == F(b)); });
                return true;
            case IROp::SETNE_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t) { return Bool(F(a) != F(b)); });
                return true;
            case IROp::CNDE_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t c) { return F(a) == 0.0f ? b : c; });
                return true;
            case IROp::CNDGT_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t c) { return F(a) > 0.0f ? b : c; });
                return true;
            case IROp::CNDGE_V:
                perChannel([](uint32_t a, uint32_t b, uint32_t c) { return F(a) >= 0.0f ? b : c; });
                return true;
            case IROp::DOT4_V: {
                Vec a = s(1), b = s(2);
                float d = 0;
                for (uint32_t c = 0; c < 4; ++c) d += F(a[c]) * F(b[c]);
                *out = Splat(d);
                return true;
            }
            case IROp::MIX: {
                // Each channel from the first source that reads in it.
                for (uint32_t c = 0; c < 4; ++c) {
                    (*out)[c] = 0;
                    // If source 1 has selector word 0x04040100, it supplies x and y, and z and w
                    // go on to source 2. A channel that no source reads stays 0.
                    for (uint32_t k = 1; k <= i->SourceCount(); ++k)
                        if ((i->GetSwizzleWord(k) >> (8 * c) & 0xFF) < 4) {
                            (*out)[c] = s(k)[c];
                            break;
                        }
                }
                return true;
            }
            case IROp::IR_LOAD_CONST: {
                const Vec in = inputs[RegKey{i->ops[0].type, i->ops[0].number}];
                // Literal channels override the inputs one by one; an input nobody set reads as
                // zero.
                for (uint32_t c = 0; c < 4; ++c) (*out)[c] = i->LiteralKnown(c) ? i->LiteralValue(c) : in[c];
                return true;
            }
            case IROp::IR_LOAD_INTERP:
            case IROp::IR_LOAD_TEMP:
            case IROp::IR_LOAD_VERTEX: *out = inputs[RegKey{i->ops[0].type, i->ops[0].number}]; return true;
            case IROp::IR_UNDEFINED:
            // Fixed zeros make runs repeatable, so an undefined value cannot make two runs differ
            // by chance.
            case IROp::MEM_INIT: *out = Vec{}; return true;
            case IROp::IR_CMP1D: {
                const float x = F(s(1)[0]);
                // Stored for Choose, which looks the result up under the same instruction. Just
                // the x channel is compared.
                conditions[i] = EvaluateCompare(i, x, 0.0f);
                return false;
            }
            case IROp::IR_CMP2: {
                conditions[i] = EvaluateCompare(i, F(s(1)[0]), F(s(2)[0]));
                return false;
            }
            case IROp::KILLGT_V:
            case IROp::KILLGE_V:
            case IROp::KILLE_V:
            case IROp::KILLNE_V: {
                Vec a = s(1), b = s(2);
                for (uint32_t c = 0; c < 4; ++c) {
                    const float x = F(a[c]), y = F(b[c]);
                    const bool k = op == Op(IROp::KILLGT_V)   ? x > y
                                   : op == Op(IROp::KILLGE_V) ? x >= y
                                   : op == Op(IROp::KILLE_V)  ? x == y
                                                              : x != y;
                    // One written channel that passes the test is enough; masked channels cannot
                    // kill.
                    if ((i->GetDestSwizzleWord() >> (8 * c) & 0xFF) != 1 && k) res->killed = true;
                }
                return false;
            }
            case IROp::KILLNE_INT:
            case IROp::KILLE_INT: {
                Vec a = s(1), b = s(2);
                // Compares bit patterns, so 0.0 and -0.0 differ here although the float kills
                // treat them as equal.
                for (uint32_t c = 0; c < 4; ++c)
                    if ((i->GetDestSwizzleWord() >> (8 * c) & 0xFF) != 1 &&
                        (op == Op(IROp::KILLNE_INT) ? a[c] != b[c] : a[c] == b[c]))
                        res->killed = true;
                return false;
            }
            case IROp::EXPORT_V: {
                const RegKey key{i->ops[0].type, i->ops[0].number};
                const Vec v = s(1);
                const uint32_t mask = i->GetDestSwizzleWord();
                Vec& o = res->outputs[key];
                // emplace leaves an existing mask alone, so exports to one register add up: x and
                // then y take it from 0x01010101 to 0x01010100 and 0x01010000.
                uint32_t& m = res->outputMasks.emplace(key, 0x01010101u).first->second;
                for (uint32_t c = 0; c < 4; ++c)
                    if ((mask >> (8 * c) & 0xFF) != 1) {
                        o[c] = v[c];
                        m &= ~(0xFFu << (8 * c));
                    }
                return false;
            }
            case IROp::IR_LOOP_START:
            case IROp::IR_WHILE_START: return false;
            default:
                ADD_FAILURE() << "no semantics for " << GetOpcodeRow(op).name << " (%" << i->Id() << ")";
                return false;
        }
    }

    void Exec(IRInst* i, Result* res) {
        Vec result{};
        if (!Compute(i, &result, res)) return;
        // Scales by a power of two first and clamps afterwards: 0.75 with outputScale 1 becomes
        // 1.5 and then 1.0. With neither set the bits are left alone, so integer results do not
        // pass through float arithmetic.
        if (i->outputScale != 0 || i->clamp != 0)
            for (uint32_t c = 0; c < 4; ++c) {
                float f = F(result[c]) * std::ldexp(1.0f, i->outputScale);
                if (i->clamp != 0) f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
                result[c] = B(f);
            }
        const bool prior = i->TestFlagBit(kFlagPriorValue) && i->SourceCount() > 0;
        Vec priorValue{};
        // The prior value is the last source. It is read with Base, so no swizzle or modifier
        // applies, and before the write, because it can be the destination's own register.
        if (prior) priorValue = Base(i, i->SourceCount());
        switch (reading) {
            case Reading::Registers: {
                VRegInfo* reg = i->ops[0].reg;
                if (reg == nullptr) return;
                regs[reg] = Merge(i, result, regs[reg], prior ? &priorValue : nullptr);
                return;
            }
            // Unwritten channels are zero when there is no prior value: a definition does not
            // inherit what an earlier one held.
            case Reading::SSA: values[i] = Merge(i, result, Vec{}, prior ? &priorValue : nullptr); return;
            case Reading::Allocated: {
                Vec& r = allocated[RegKey{i->ops[0].type, i->ops[0].number}];
                r = Merge(i, result, r, prior ? &priorValue : nullptr);
                values[i] = r;
                return;
            }
        }
    }

    CFG* graph;
    Reading reading;
    std::map<const VRegInfo*, Vec> regs;
    std::map<const IRInst*, Vec> values;
    std::map<RegKey, Vec> allocated;
    std::map<const IRInst*, bool> conditions;
};

} // namespace sc::eval
