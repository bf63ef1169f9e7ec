// Control flow of the clause assembler on structured graphs: ifs with and
// without else in the stack and the counter form, the pop folds of options
// 90 and 91, loops of the three kinds with their breaks and continues,
// regions that break under a condition, calls and subroutines, the stack
// accounting and its limit. CF words are checked before layout (ADDR in
// CF indices); whole programs go through the emission driver, the
// disassembler, the listing assembler and the emulator, whose results are
// those the reference evaluator gives for the graph before emission.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sc/core/InstWords.h"
#include "sc/graph/Dominators.h"
#include "tests/sc/asm/ClauseTestSupport.h"
#include "tests/sc/eval/IREvaluator.h"
#include "tests/sc/graph/GraphTestSupport.h"
#include "tests/support/emu/Machine.h"

namespace sc {
namespace {

using tevcl::IsaField;

constexpr uint32_t kCounterForm = 0x1000;
constexpr uint32_t kOptionFoldPops = 90;
constexpr uint32_t kOptionFoldAlu = 91;
constexpr uint32_t kOptionTrim = 81;
constexpr uint32_t kOptionMerge = 92;
constexpr uint32_t kOptionValidPixel = 73;

// A CF word as the tests read it: its CF_INST (ALU clause words as 100 plus
// theirs), ADDR, POP_COUNT and COND.
struct CfWord {
    uint32_t inst, addr, pops, cond;
    bool operator==(const CfWord& o) const {
        return inst == o.inst && addr == o.addr && pops == o.pops && cond == o.cond;
    }
};
std::ostream& operator<<(std::ostream& os, const CfWord& w) {
    return os << "{" << w.inst << " @" << w.addr << " pop " << w.pops << " cond " << w.cond << "}";
}

// Plain CF_INST values, and the ALU clause words as 100 + theirs.
enum : uint32_t {
    LOOP_AL = 4,
    ENDLOOP = 5,
    LOOP_DX10 = 6,
    LOOP_NO_AL = 7,
    CONTINUE = 8,
    BREAK = 9,
    JUMP = 10,
    PUSH = 11,
    ELSE = 13,
    POP = 14,
    CALL = 18,
    RET = 20,
    EXPORT = 39,
    ALU = 108,
    ALU_PUSH_BEFORE = 109,
    ALU_POP_AFTER = 110,
    ALU_POP2_AFTER = 111,
    ALU_CONTINUE = 113,
    ALU_BREAK = 114,
    ALU_ELSE_AFTER = 115,
};

class ControlFlow : public test::ClauseFixture {
protected:
    // A condition comparing two values (kind: 0 equal ... 5 less or equal).
    IRInst* Compare(uint32_t kind, IRInst* a, IRInst* b, const std::string& selA = "xxxx",
                    const std::string& selB = "xxxx") {
        IRInst* c = IRInst::Create(IROp::IR_CMP2, compiler());
        c->SetAreaWord(0, kind);
        c->SetOperandDef(1, a, compiler());
        c->SetSwizzleWord(1, test::Sel(selA));
        c->SetOperandDef(2, b, compiler());
        c->SetSwizzleWord(2, test::Sel(selB));
        return c;
    }
    IRInst* Put(graph_test::GraphBuilder& g, IRInst* i) {
        g.Current()->AppendInst(i);
        return i;
    }
    IRInst* Add(int32_t r, IRInst* a, uint32_t literal) { return Inst(IROp::ADD_V, r, "x", {{a}, {Literal(literal)}}); }
    IRInst* ColorExport(IRInst* value) {
        IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
        e->SetOperandRegister(0, 0, 10);
        e->SetDestSwizzleWord(test::Mask("xyzw"));
        e->SetOperandDef(1, value, compiler());
        e->SetSwizzleWord(1, test::Sel("xxxx"));
        return e;
    }

    // The program ends with a colour export of r0.
    void End(graph_test::GraphBuilder& g) {
        Put(g, ColorExport(Value(0)));
        g.End();
    }

    // The emission driver's walk over the blocks with the fixture's
    // assembler, up to the program's end (before layout).
    uint32_t Walk() {
        return FatalCodeOf([&] {
            ComputeDominators(graph);
            A().BeginProgram();
            for (Block* b = graph->FirstBlock(); b != nullptr;) {
                if (IfHeaderBlock* h = AsIfHeader(b)) {
                    int32_t isContinue = 0;
                    if (!h->IsIfSForm() && h->IsConditionalBreak(&isContinue) &&
                        A().TryAssembleIfRegion(h, &h->insts, isContinue, context_.get(), compiler())) {
                        b = h->footer != nullptr ? CFG::NextBlock(h->footer) : CFG::NextBlock(b);
                        continue;
                    }
                }
                if (Block* pred = b->GetPred(0)) {
                    IfHeaderBlock* h = AsIfHeader(pred);
                    if (h != nullptr && h->secondBranch == b) A().AssembleElse(h, &h->insts, compiler());
                }
                A().AssembleBlockCF(b);
                b = CFG::NextBlock(b);
            }
        });
    }
    std::vector<CfWord> Words() {
        std::vector<CfWord> v;
        for (uint32_t i = 0; i < A().cfStream.count; ++i) {
            const uint32_t* w = A().cfStream.At(i);
            if (F(w, IsaField::CF_CF_CLASS) >= 2) {
                v.push_back({100 + F(w, IsaField::CF_ALU_CF_INST), F(w, IsaField::CF_ALU_ADDR), 0, 0});
            } else {
                const uint32_t inst = F(w, IsaField::CF_CF_INST);
                v.push_back({inst, F(w, IsaField::CF_ADDR), F(w, IsaField::CF_POP_COUNT), F(w, IsaField::CF_COND)});
            }
        }
        return v;
    }
    std::vector<uint32_t> Insts() {
        std::vector<uint32_t> v;
        for (const CfWord& w : Words()) v.push_back(w.inst);
        return v;
    }
    // The ALU opcode of every word of the ALU stream.
    std::vector<uint32_t> AluOpcodes() {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < A().aluStream.count; ++i) {
            const uint32_t* w = A().aluStream.At(i);
            v.push_back(F(w, IsaField::ALU_FORM) == 0 ? F(w, IsaField::ALU_OP2_ALU_INST)
                                                      : 1000 + F(w, IsaField::ALU_OP3_ALU_INST));
        }
        return v;
    }
    void Option(uint32_t n, bool on) { on ? compiler()->SetOption(n) : compiler()->ClearOption(n); }

    // The graph the build function makes, emitted by the driver into the
    // client's buffer; answers the code's dwords.
    std::vector<uint32_t> EmitProgram(uint32_t* size) {
        context_.reset();
        for (int32_t r = 0; r < 8; ++r) graph->ClaimRegister(r);
        ComputeDominators(graph);
        EXPECT_EQ(FatalCodeOf([&] { graph->Emit(size, 0); }), 0u);
        const auto* bytes = static_cast<const uint32_t*>(compiler()->emittedCode[0]);
        if (bytes == nullptr) return {};
        return std::vector<uint32_t>(bytes, bytes + *size);
    }
    // What the allocated graph computes for each of four r0.x inputs, on the
    // reference evaluator: the pixel export 0's x (NaN when none). Run it
    // before emission, which rewrites the graph's conditions.
    std::vector<float> Reference(const float in[4], const std::function<void(eval::IREvaluator&)>& setup = {}) {
        std::vector<float> out;
        for (int lane = 0; lane < 4; ++lane) {
            eval::IREvaluator e(compiler(), eval::Reading::Allocated);
            // r0 as a load of the input writes it.
            const uint32_t x = eval::FloatBits(in[lane]);
            e.Execute(Constant(0, 0, {x, x, x, x}));
            // The literal loads outside the blocks.
            for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
                for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
                    for (uint32_t k = 1; k <= i->SourceCount(); ++k)
                        if (IRInst* d = i->GetParm(k); d != nullptr && d->Opcode() == Op(IROp::IR_LOAD_CONST))
                            e.Execute(d);
            if (setup) setup(e);
            EXPECT_TRUE(e.Run()) << e.ErrorText();
            const auto it = e.Summary().outputs.find({10, 0});
            out.push_back(it != e.Summary().outputs.end() && it->second.defined[0] ? it->second.F(0) : std::nanf(""));
        }
        return out;
    }
    // Runs the code on four lanes with r0.x the given inputs and answers
    // the pixel export 0's x of each lane (NaN bits when a lane made none).
    std::vector<float> Run(const std::vector<uint32_t>& code, uint32_t kind, const float in[4],
                           const std::function<void(tevcl::emu::Machine&)>& setup = {}) {
        tevcl::emu::Machine m(test::ChipLetterOf(kind) == 'p' || test::ChipLetterOf(kind) == 'l' ||
                                      test::ChipLetterOf(kind) == 'b'
                                  ? tevcl::IsaTable::A
                                  : tevcl::IsaTable::B);
        m.LoadCode(code);
        m.SetClauseTemporaries(4);
        m.SetStepLimit(20000);
        for (int lane = 0; lane < 4; ++lane) m.SetRegisterFloat(lane, 0, in[lane], 0, 0, 0);
        if (setup) setup(m);
        const tevcl::emu::RunResult r = m.Run();
        EXPECT_TRUE(r.ok) << r.message;
        std::vector<float> out;
        for (int lane = 0; lane < 4; ++lane) {
            const tevcl::emu::ExportSlot* e = m.Export(tevcl::emu::ExportType::Pixel, 0, lane);
            float f = std::nanf("");
            if (e != nullptr && e->written[0]) std::memcpy(&f, &e->bits[0], sizeof f);
            out.push_back(f);
        }
        return out;
    }
};

// ---- Ifs, stack form. ----

TEST_F(ControlFlow, AnIfWithoutElse) {
    // if (r0.x == r1.x) r2.x = r0.x + 1.0; then an ALU group after it.
    for (bool fold : {false, true}) {
        Use(5);
        Option(kOptionFoldAlu, fold);
        graph_test::GraphBuilder g(graph);
        IRInst* r0 = Value(0);
        Put(g, Add(3, r0, 0x3F000000));
        g.If(Compare(0, r0, Value(1)));
        Put(g, Add(2, r0, 0x3F800000));
        g.EndIf();
        Put(g, Add(4, r0, 0x3F800000));
        End(g);
        ASSERT_EQ(Walk(), 0u);
        if (!fold) {
            // The header's group and the predicate share the clause after the PUSH:
            // ALU, PUSH, ALU (PRED_SETE), ALU (then part), POP, ALU.
            const std::vector<CfWord> expected = {{ALU, 0, 0, 0}, {PUSH, 5, 0, 0}, {ALU, 1, 0, 0},   {ALU, 2, 0, 0},
                                                  {POP, 5, 1, 0}, {ALU, 3, 0, 0},  {EXPORT, 0, 0, 0}};
            EXPECT_EQ(Words(), expected);
        } else {
            // No PUSH: the predicate joins the header's clause, which pushes
            // before it runs; the then part's clause pops after it.
            EXPECT_EQ(Insts(), (std::vector<uint32_t>{ALU_PUSH_BEFORE, ALU_POP_AFTER, ALU, EXPORT}));
            EXPECT_EQ(graph->foldedFlowWords, 2u);
        }
        EXPECT_EQ(A().stackCurrent, 0);
        EXPECT_EQ(A().stackDepth, 1);
        EXPECT_EQ(AluOpcodes(), (std::vector<uint32_t>{0, 32, 0, 0})); // ADD, PRED_SETE, ADD, ADD
    }
}

TEST_F(ControlFlow, ThePredicateSetOfEachCompareKind) {
    struct Case {
        uint32_t kind;
        IROp stack, counter;
        bool swapped;
    };
    const Case cases[] = {
        {0, IROp::PRED_SETE, IROp::PRED_SETE_PUSH_V, false},   {1, IROp::PRED_SETNE, IROp::PRED_SETNE_PUSH_V, false},
        {2, IROp::PRED_SETGT, IROp::PRED_SETGT_PUSH_V, false}, {3, IROp::PRED_SETGE, IROp::PRED_SETGE_PUSH_V, false},
        {4, IROp::PRED_SETGT, IROp::PRED_SETGT_PUSH_V, true},  {5, IROp::PRED_SETGE, IROp::PRED_SETGE_PUSH_V, true},
        {6, IROp::PRED_SETEi, IROp::PRED_SETE_PUSHi, false},   {7, IROp::PRED_SETNEi, IROp::PRED_SETNE_PUSHi, false},
    };
    Use(5);
    A().BeginProgram();
    IRInst* a = Value(1);
    IRInst* b = Value(2);
    for (const Case& c : cases) {
        for (bool counter : {false, true}) {
            Block* block = Block::Make<Block>(compiler());
            if (counter) block->flags |= kCounterForm;
            IRInst* p = A().BuildPredicateSet(Compare(c.kind, a, b, "yyyy", "zzzz"), block);
            EXPECT_EQ(p->Opcode(), Op(counter ? c.counter : c.stack)) << c.kind << " " << counter;
            if (!counter) {
                // The predicate register's x from the two sources.
                EXPECT_EQ(p->GetParm(1), c.swapped ? b : a) << c.kind;
                EXPECT_EQ(p->GetParm(2), c.swapped ? a : b) << c.kind;
                EXPECT_EQ(p->GetSwizzleWord(1), test::Sel(c.swapped ? "zzzz" : "yyyy")) << c.kind;
            } else {
                // The counter outside every region starts from 0.0; the
                // condition's first source is tested.
                EXPECT_EQ(p->GetParm(2), a) << c.kind;
                EXPECT_EQ(p->GetSwizzleWord(2), test::Sel("yyyy")) << c.kind;
                EXPECT_EQ(p->GetParm(1)->Opcode(), Op(IROp::IR_LOAD_CONST)) << c.kind;
            }
        }
    }
}

TEST_F(ControlFlow, ALessThanConditionSwapsItsSources) {
    Use(5);
    Option(kOptionFoldAlu, false);
    graph_test::GraphBuilder g(graph);
    g.If(Compare(4, Value(0), Value(1), "yyyy", "zzzz"));
    Put(g, Add(2, Value(0), 0x3F800000));
    g.EndIf();
    g.End();
    ASSERT_EQ(Walk(), 0u);
    // PRED_SETGT r1.z, r0.y writing the predicate only.
    const uint32_t* p = A().aluStream.At(0);
    EXPECT_EQ(F(p, IsaField::ALU_OP2_ALU_INST), 33u);
    EXPECT_EQ(F(p, IsaField::ALU_SRC0_SEL), 1u);
    EXPECT_EQ(F(p, IsaField::ALU_SRC0_CHAN), 2u);
    EXPECT_EQ(F(p, IsaField::ALU_SRC1_SEL), 0u);
    EXPECT_EQ(F(p, IsaField::ALU_SRC1_CHAN), 1u);
    EXPECT_EQ(F(p, IsaField::ALU_OP2_WRITE_MASK), 0u);
    EXPECT_EQ(F(p, IsaField::ALU_OP2_UPDATE_PRED), 1u);
    EXPECT_EQ(F(p, IsaField::ALU_OP2_UPDATE_EXEC_MASK), 1u);
}

TEST_F(ControlFlow, NestedEndIfsFoldTheirPops) {
    // if { if { ALU } }: the inner end-if makes the clause ALU_POP_AFTER,
    // the outer one ALU_POP2_AFTER (option 91); without it, option 90 folds
    // the outer pop into the inner POP word.
    for (bool alu : {true, false}) {
        for (bool pops : {true, false}) {
            Use(5);
            Option(kOptionFoldAlu, alu);
            Option(kOptionFoldPops, pops);
            graph_test::GraphBuilder g(graph);
            g.If(Compare(0, Value(0), Value(1)));
            g.If(Compare(1, Value(0), Value(1)));
            Put(g, Add(2, Value(0), 0x3F800000));
            g.EndIf();
            g.EndIf();
            End(g);
            ASSERT_EQ(Walk(), 0u);
            std::vector<uint32_t> expected;
            if (alu)
                expected = {ALU_PUSH_BEFORE, ALU_PUSH_BEFORE, ALU_POP2_AFTER, EXPORT};
            else if (pops)
                expected = {PUSH, ALU, PUSH, ALU, ALU, POP, EXPORT};
            else
                expected = {PUSH, ALU, PUSH, ALU, ALU, POP, POP, EXPORT};
            EXPECT_EQ(Insts(), expected) << alu << pops;
            if (!alu && pops) {
                EXPECT_EQ(Words()[5].pops, 2u);
            }
            EXPECT_EQ(A().stackCurrent, 0);
            EXPECT_EQ(A().stackDepth, 2);
        }
    }
}

TEST_F(ControlFlow, ElsePartsFlipAfterTheirClauseOrGetAnElseWord) {
    // if { A } else { B }: the then part's clause flips the mask after it
    // runs (ALU_ELSE_AFTER) and the else part's pops after it.
    Use(5);
    graph_test::GraphBuilder g(graph);
    g.If(Compare(0, Value(0), Value(1)));
    Put(g, Add(2, Value(0), 0x3F800000));
    g.Else();
    Put(g, Add(2, Value(0), 0x40000000));
    g.EndIf();
    End(g);
    ASSERT_EQ(Walk(), 0u);
    EXPECT_EQ(Insts(), (std::vector<uint32_t>{ALU_PUSH_BEFORE, ALU_ELSE_AFTER, ALU_POP_AFTER, EXPORT}));

    // if { if { if { A } } else { C } }: the middle then part ends on a
    // popping clause, so an ELSE word follows it; the middle end-if folds
    // its pop into C's clause and the ELSE takes POP_COUNT 1; the outer
    // end-if then cannot fold (the ELSE is at its limit) and pops with a
    // POP word.
    Use(5);
    graph_test::GraphBuilder k(graph);
    k.If(Compare(0, Value(0), Value(1)));
    k.If(Compare(1, Value(0), Value(1)));
    k.If(Compare(2, Value(0), Value(1)));
    Put(k, Add(2, Value(0), 0x3F800000));
    k.EndIf();
    k.Else();
    Put(k, Add(3, Value(0), 0x40000000));
    k.EndIf();
    k.EndIf();
    End(k);
    ASSERT_EQ(Walk(), 0u);
    const std::vector<CfWord> w = Words();
    EXPECT_EQ(Insts(), (std::vector<uint32_t>{ALU_PUSH_BEFORE, ALU_PUSH_BEFORE, ALU_PUSH_BEFORE, ALU_POP_AFTER, ELSE,
                                              ALU_POP_AFTER, POP, EXPORT}));
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[4].pops, 1u);
    EXPECT_EQ(w[4].addr, 6u);
    EXPECT_EQ(w[6].pops, 1u);
    EXPECT_EQ(A().stackCurrent, 0);
    EXPECT_EQ(A().stackDepth, 3);
}

TEST_F(ControlFlow, AnIfAtTheProgramStartPatchesItsPush) {
    // The PUSH is CF word 0; its address still comes at the end-if.
    Use(5);
    Option(kOptionFoldAlu, false);
    graph_test::GraphBuilder g(graph);
    g.If(Compare(0, Value(0), Value(1)));
    Put(g, Add(2, Value(0), 0x3F800000));
    g.EndIf();
    Put(g, Add(4, Value(0), 0x3F800000));
    End(g);
    ASSERT_EQ(Walk(), 0u);
    const std::vector<CfWord> w = Words();
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[0].inst, PUSH);
    EXPECT_EQ(w[0].addr, 4u);
}

TEST_F(ControlFlow, AJumpAfterThePredicateClauseAndValidPixelMode) {
    for (bool validPixel : {false, true}) {
        Use(5);
        Option(kOptionFoldAlu, false);
        Option(kOptionValidPixel, validPixel);
        graph_test::GraphBuilder g(graph);
        IfHeaderBlock* h = g.If(Compare(0, Value(0), Value(1)));
        h->flags |= 0x400;
        Put(g, Add(2, Value(0), 0x3F800000));
        g.Else();
        Put(g, Add(2, Value(0), 0x40000000));
        g.EndIf();
        End(g);
        ASSERT_EQ(Walk(), 0u);
        // PUSH, ALU, JUMP (to the ELSE), then part, ELSE, else part, POP.
        const std::vector<CfWord> w = Words();
        ASSERT_EQ(w.size(), 8u);
        EXPECT_EQ(w[2].inst, JUMP);
        EXPECT_EQ(w[2].addr, 4u);
        EXPECT_EQ(w[4].inst, ELSE);
        EXPECT_EQ(w[4].addr, 6u);
        EXPECT_EQ(F(A().cfStream.At(2), IsaField::CF_VALID_PIXEL_MODE), validPixel ? 1u : 0u);
        EXPECT_EQ(F(A().cfStream.At(4), IsaField::CF_VALID_PIXEL_MODE), validPixel ? 1u : 0u);
    }
}

// ---- Ifs, counter form. ----

TEST_F(ControlFlow, ACounterFormIfPredicatesItsInstructions) {
    for (bool trim : {false, true}) {
        Use(5);
        Option(kOptionTrim, trim);
        graph_test::GraphBuilder g(graph);
        IfHeaderBlock* h = g.If(Compare(0, Value(0), Value(1)));
        h->flags |= kCounterForm;
        IRInst* then = Put(g, Add(2, Value(0), 0x3F800000));
        g.Else();
        IRInst* otherwise = Put(g, Add(2, Value(0), 0x40000000));
        g.EndIf();
        IRInst* after = Put(g, Add(3, Value(0), 0x40000000));
        End(g);
        ASSERT_EQ(Walk(), 0u);
        // No stack words: the counter's instructions in ALU clauses.
        std::vector<uint32_t> insts = Insts();
        ASSERT_EQ(insts.back(), EXPORT);
        insts.pop_back();
        for (uint32_t inst : insts) EXPECT_EQ(inst, ALU);
        EXPECT_EQ(then->PredicateSelect(), 3u);
        // The else part runs where the predicate is clear: with option 81 by
        // the select alone, without it after PRED_SET_INV.
        EXPECT_EQ(otherwise->PredicateSelect(), trim ? 2u : 3u);
        EXPECT_EQ(after->PredicateSelect(), 0u);
        std::vector<uint32_t> ops = AluOpcodes();
        // PRED_SETE_PUSH (40) first; PRED_SET_INV (36) only without option 81;
        // the end-if's PRED_SET_POP (37) only when a counter level remains.
        EXPECT_EQ(ops[0], 40u);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 36u), trim ? 0 : 1);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 37u), trim ? 0 : 1);
        EXPECT_EQ(A().predicateStack->Size(), 1u);
    }
}

// ---- Loops. ----

TEST_F(ControlFlow, TheThreeLoopStarts) {
    struct Case {
        bool repeat, whileLoop;
        uint32_t start, constant;
    };
    const Case cases[] = {{false, false, LOOP_AL, 3}, {true, false, LOOP_NO_AL, 3}, {false, true, LOOP_DX10, 7}};
    for (const Case& c : cases) {
        Use(5);
        compiler()->whileLoopConstRegister = 7;
        graph_test::GraphBuilder g(graph);
        LoopHeaderBlock* l = g.Loop(3, c.whileLoop);
        l->repeat = c.repeat ? 1 : 0;
        Put(g, Add(2, Value(0), 0x3F800000));
        g.EndLoop();
        End(g);
        ASSERT_EQ(Walk(), 0u);
        const std::vector<CfWord> w = Words();
        ASSERT_EQ(w.size(), 4u) << c.start;
        EXPECT_EQ(w[0].inst, c.start);
        EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_CF_CONST), c.constant);
        EXPECT_EQ(w[0].addr, 3u); // past the ENDLOOP
        EXPECT_EQ(w[2].inst, ENDLOOP);
        EXPECT_EQ(w[2].addr, 1u); // the body
        EXPECT_EQ(F(A().cfStream.At(2), IsaField::CF_CF_CONST), c.constant);
        EXPECT_EQ(A().stackDepth, 4);
        EXPECT_EQ(A().stackCurrent, 0);
    }
}

TEST_F(ControlFlow, BreaksAndContinuesLandOnTheLoopEnd) {
    // Two conditional breaks (option 91 off: PUSH, predicate, BREAK, POP
    // each), and a loop left only by a continue.
    Use(5);
    Option(kOptionFoldAlu, false);
    graph_test::GraphBuilder g(graph);
    g.Loop(3);
    for (int i = 0; i < 2; ++i) {
        g.If(Compare(0, Value(0), Value(1)));
        g.Break();
        g.EndIf();
    }
    Put(g, Add(2, Value(0), 0x3F800000));
    g.EndLoop();
    End(g);
    ASSERT_EQ(Walk(), 0u);
    const std::vector<CfWord> w = Words();
    ASSERT_EQ(w.size(), 12u);
    const uint32_t loopEnd = 10;
    EXPECT_EQ(w[0].inst, LOOP_AL);
    EXPECT_EQ(w[0].addr, loopEnd + 1);
    for (uint32_t i : {3u, 7u}) {
        EXPECT_EQ(w[i].inst, BREAK) << i;
        EXPECT_EQ(w[i].addr, loopEnd) << i;
        EXPECT_EQ(w[i - 2].inst, PUSH) << i;
        EXPECT_EQ(w[i - 2].addr, i + 2) << i; // past its POP
        EXPECT_EQ(w[i + 1].inst, POP) << i;
    }
    EXPECT_EQ(w[loopEnd].inst, ENDLOOP);
    EXPECT_EQ(A().stackCurrent, 0);
    EXPECT_EQ(A().stackDepth, 5);

    Use(5);
    Option(kOptionFoldAlu, false);
    graph_test::GraphBuilder k(graph);
    k.Loop(3);
    Put(k, Add(2, Value(0), 0x3F800000));
    k.If(Compare(0, Value(0), Value(1)));
    k.Continue();
    k.EndIf();
    k.EndLoop();
    End(k);
    ASSERT_EQ(Walk(), 0u);
    // LOOP_AL, ALU, PUSH, ALU, CONTINUE, POP, ENDLOOP: the loop counts no
    // exits, but its continue lands on the loop end.
    const std::vector<CfWord> c = Words();
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[4].inst, CONTINUE);
    EXPECT_EQ(c[4].addr, 6u);
    EXPECT_EQ(c[6].inst, ENDLOOP);
}

TEST_F(ControlFlow, ABreakRegionFoldsIntoAnAluBreak) {
    // With option 91 the inverse predicate and the break are one clause.
    Use(5);
    graph_test::GraphBuilder g(graph);
    g.Loop(3);
    Put(g, Add(2, Value(0), 0x3F800000));
    g.If(Compare(2, Value(0), Value(1)));
    g.Break();
    g.EndIf();
    g.EndLoop();
    End(g);
    ASSERT_EQ(Walk(), 0u);
    EXPECT_EQ(Insts(), (std::vector<uint32_t>{LOOP_AL, ALU_BREAK, ENDLOOP, EXPORT}));
    // The region tests the inverse: not greater, i.e. r1.x >= r0.x.
    const std::vector<uint32_t> ops = AluOpcodes();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1], 34u); // PRED_SETGE
    EXPECT_EQ(F(A().aluStream.At(1), IsaField::ALU_SRC0_SEL), 1u);
    EXPECT_EQ(A().stackCurrent, 0);
    EXPECT_EQ(A().stackDepth, 5);
}

TEST_F(ControlFlow, ABreakOnAValueEqualToItselfNeedsNoPredicate) {
    Use(5);
    Option(kOptionFoldAlu, false);
    graph_test::GraphBuilder g(graph);
    g.Loop(3);
    IRInst* v = Value(1);
    // The header computes a value before it breaks: that group stays.
    IfHeaderBlock* h = g.If(Compare(0, v, v));
    h->PrependInst(Add(5, Value(0), 0x3F800000));
    g.Break();
    g.EndIf();
    g.EndLoop();
    End(g);
    ASSERT_EQ(Walk(), 0u);
    EXPECT_EQ(Insts(), (std::vector<uint32_t>{LOOP_AL, ALU, BREAK, ENDLOOP, EXPORT}));
    EXPECT_EQ(AluOpcodes(), (std::vector<uint32_t>{0u})); // the header's ADD only
}

TEST_F(ControlFlow, ACounterFormLoopWithABreak) {
    // A DX10 loop of the counter form: the loop body is a run of ALU
    // clauses; the loop end tests the counter and jumps back. The body's
    // first clause is where the loop end jumps to: it is not merged into
    // the header's clause.
    Use(5);
    Option(kOptionMerge, true);
    compiler()->whileLoopConstRegister = 7;
    graph_test::GraphBuilder g(graph);
    LoopHeaderBlock* l = g.Loop(3, true);
    l->flags |= kCounterForm;
    IRInst* body = Put(g, Add(2, Value(0), 0x3F800000));
    g.If(Compare(2, Value(0), Value(1)));
    g.Break();
    g.EndIf();
    g.EndLoop();
    End(g);
    ASSERT_EQ(Walk(), 0u);
    // The header's PRED_SETE_PUSH, the body, the break region (PUSH, the
    // predicate, the break's counter, POP), the loop end's PUSH, PRED_SETE,
    // the JUMP back to the body and the POP.
    const std::vector<CfWord> w = Words();
    // the exit jump when no counter is 0, the JUMP back to the body and the
    // POP.
    EXPECT_EQ(Insts(), (std::vector<uint32_t>{ALU, ALU, PUSH, ALU, ALU, POP, PUSH, ALU, JUMP, JUMP, POP, EXPORT}));
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[8].addr, 10u);
    EXPECT_EQ(w[8].cond, 0u);
    EXPECT_EQ(w[9].addr, 1u);
    EXPECT_EQ(w[9].cond, 1u);
    EXPECT_EQ(w[9].pops, 1u);
    EXPECT_EQ(w[6].addr, 11u);
    for (const CfWord& x : w) EXPECT_NE(x.inst, LOOP_DX10);
    EXPECT_EQ(body->PredicateSelect(), 3u);
    // The break raises the counter of the leaving lanes by one: a MOV of 1.0.
    const std::vector<uint32_t> ops = AluOpcodes();
    EXPECT_EQ(ops[0], 40u); // PRED_SETE_PUSH
    EXPECT_NE(std::find(ops.begin(), ops.end(), 25u), ops.end());
    EXPECT_EQ(A().stackCurrent, 0);
    EXPECT_EQ(A().predicateStack->Size(), 1u);
}

// ---- Subroutines. ----

TEST_F(ControlFlow, ASubroutineBeforeItsCaller) {
    Use(5);
    auto* entry = Block::Make<SubrEntryBlock>(compiler(), 1u);
    auto* call = Block::Make<CallBlock>(compiler(), 1u);
    call->callee = entry;
    entry->AddCallSite(call);
    A().BeginProgram();
    ASSERT_EQ(FatalCodeOf([&] {
                  // The subroutine (one group and its RET) comes first.
                  Block* sub = BlockOf({{Add(2, Value(0), 0x3F800000)}});
                  A().AssembleSubroutineEntry(entry, &entry->insts, compiler());
                  A().AssembleBlock(&sub->insts, false);
                  A().AssembleSubroutineExit(sub, &Block::Make<Block>(compiler())->insts, compiler());
                  A().AssembleCall(call, &call->insts, compiler());
              }),
              0u);
    EXPECT_EQ(A().subroutineFlag, 1u);
    EXPECT_EQ(Insts(), (std::vector<uint32_t>{ALU, RET, CALL}));
    EXPECT_EQ(Words()[2].addr, 0u);
    EXPECT_EQ(F(A().cfStream.At(2), IsaField::CF_CALL_COUNT), 1u);
    EXPECT_EQ(call->word2, 2u);

    // A call before its subroutine is patched when the subroutine comes.
    Use(5);
    entry = Block::Make<SubrEntryBlock>(compiler(), 1u);
    call = Block::Make<CallBlock>(compiler(), 1u);
    call->callee = entry;
    entry->AddCallSite(call);
    A().BeginProgram();
    ASSERT_EQ(FatalCodeOf([&] {
                  A().AssembleCall(call, &call->insts, compiler());
                  A().AssembleBlock(&BlockOf({{Add(2, Value(0), 0x3F800000)}})->insts, false);
                  A().CloseClause();
                  A().AssembleSubroutineEntry(entry, &entry->insts, compiler());
              }),
              0u);
    EXPECT_EQ(A().subroutineFlag, 0u);
    EXPECT_EQ(Words()[0].inst, CALL);
    EXPECT_EQ(Words()[0].addr, 2u);
}

TEST_F(ControlFlow, TheStackSizeValue) {
    // Without subroutines the deepest level; with a subroutine assembled
    // before its call, 31 x the subroutine's depth + the main program's.
    Use(5);
    A().BeginProgram();
    A().PushStack(3);
    A().stackCurrent = 0;
    A().subroutineFlag = 0;
    EXPECT_EQ(FatalCodeOf([&] {
                  A().FinishProgram();
                  uint32_t size = 0;
                  A().WriteOutput(&size, 0);
              }),
              0u);
    EXPECT_EQ(unified()->stackSize, 3u);
    Use(5);
    A().BeginProgram();
    A().mainStackDepth = 2;
    A().stackDepthLocal = 4;
    A().subroutineFlag = 1;
    EXPECT_EQ(FatalCodeOf([&] {
                  A().FinishProgram();
                  uint32_t size = 0;
                  A().WriteOutput(&size, 0);
              }),
              0u);
    EXPECT_EQ(unified()->stackSize, 31u * 4 + 2);
}

// ---- Stack limits and balance. ----

TEST_F(ControlFlow, StackDepthAtTheLimitAndOneAbove) {
    // Two nested loops take eight entries.
    for (uint32_t limit : {8u, 7u}) {
        targetInfoWords = {{295, limit}};
        Use(5);
        graph_test::GraphBuilder g(graph);
        g.Loop(3);
        g.Loop(4);
        Put(g, Add(2, Value(0), 0x3F800000));
        g.EndLoop();
        g.EndLoop();
        End(g);
        ASSERT_EQ(Walk(), 0u);
        EXPECT_EQ(A().stackDepth, 8);
        EXPECT_EQ(FatalCodeOf([&] { A().FinishProgram(); }), limit == 8 ? 0u : 19u) << limit;
    }
    // The whole emission reports it: a loop takes four entries.
    for (uint32_t limit : {4u, 3u}) {
        targetInfoWords = {{295, limit}};
        Use(8);
        graph_test::GraphBuilder g(graph);
        g.Loop(3);
        Put(g, Add(2, Value(0), 0x3F800000));
        g.EndLoop();
        End(g);
        context_.reset();
        ComputeDominators(graph);
        uint32_t size = 0;
        EXPECT_EQ(FatalCodeOf([&] { graph->Emit(&size, 0); }), limit == 4 ? 0u : 19u) << limit;
    }
    targetInfoWords.clear();
}

TEST_F(ControlFlow, AnOpenConstructAtTheEndStopsTheCompile) {
    Use(5);
    graph_test::GraphBuilder g(graph);
    LoopHeaderBlock* l = g.Loop(3);
    Put(g, Add(2, Value(0), 0x3F800000));
    g.End();
    A().BeginProgram();
    ASSERT_EQ(FatalCodeOf([&] { A().AssembleLoopHeader(l, &l->insts, compiler()); }), 0u);
    EXPECT_EQ(FatalCodeOf([&] { A().FinishProgram(); }), kErrorNotSupported);
    // A footer without its header.
    Use(5);
    graph_test::GraphBuilder k(graph);
    LoopHeaderBlock* m = k.Loop(3);
    k.EndLoop();
    k.End();
    A().BeginProgram();
    EXPECT_EQ(FatalCodeOf([&] { A().AssembleLoopFooter(m->footer, &m->footer->insts, compiler()); }),
              kErrorNotSupported);
}

// ---- Predicated fetches. ----

TEST_F(ControlFlow, FetchesInACounterFormRegionRunUnderAnExecutionMask) {
    Use(5);
    graph_test::GraphBuilder g(graph);
    IfHeaderBlock* h = g.If(Compare(0, Value(0), Value(1)));
    h->flags |= kCounterForm;
    IRInst* t = IRInst::Create(IROp::FETCHTEXTUREMAP, compiler());
    Dest(t, 4, "xyzw");
    t->SetOperandDef(1, Value(3), compiler());
    t->SetSwizzleWord(1, test::Sel("xyzw"));
    inst_word::Set(t, inst_word::kTexResource, 0);
    Put(g, t);
    Put(g, Add(2, Value(0), 0x3F800000));
    // A second texture clause: its own entry.
    IRInst* t2 = IRInst::Create(IROp::FETCHTEXTUREMAP, compiler());
    Dest(t2, 5, "xyzw");
    t2->SetOperandDef(1, Value(3), compiler());
    t2->SetSwizzleWord(1, test::Sel("xyzw"));
    inst_word::Set(t2, inst_word::kTexResource, 0);
    Put(g, t2);
    g.EndIf();
    End(g);
    ASSERT_EQ(Walk(), 0u);
    // ALU (the counter), PUSH, ALU (PRED_SETE of the counter), TEX, POP,
    // ALU, PUSH, ALU, TEX, POP, ...
    const std::vector<CfWord> w = Words();
    uint32_t pushes = 0, pops = 0;
    for (uint32_t i = 0; i < w.size(); ++i) {
        if (w[i].inst != 1) continue; // TEX
        ASSERT_GE(i, 2u);
        EXPECT_EQ(w[i - 2].inst, PUSH) << i;
        EXPECT_EQ(w[i - 2].addr, i + 2) << i;
        EXPECT_EQ(w[i - 1].inst, ALU) << i;
        ASSERT_LT(i + 1, w.size());
        EXPECT_EQ(w[i + 1].inst, POP) << i;
        ++pushes;
        ++pops;
    }
    EXPECT_EQ(pushes, 2u);
    EXPECT_EQ(A().stackCurrent, 0);
    EXPECT_EQ(A().pendingJump, -1);
}

// ---- Whole programs on the emulator. ----

TEST_F(ControlFlow, IfElseProgramsComputeTheirBranches) {
    // s = r0.x > 0.5; r1.x = s != 0 ? r0.x + 1.0 : r0.x + 2.0, exported.
    struct Form {
        bool counter, alu, pops;
    };
    const Form forms[] = {
        {false, false, false}, {false, true, true}, {false, false, true}, {true, false, false}, {true, true, true}};
    for (uint32_t kind : {5u, 8u}) {
        for (const Form& f : forms) {
            for (bool merge : {false, true}) {
                Use(kind);
                Option(kOptionMerge, merge);
                Option(kOptionFoldAlu, f.alu);
                Option(kOptionFoldPops, f.pops);
                Option(kOptionTrim, f.alu);
                graph_test::GraphBuilder g(graph);
                IRInst* r0 = Value(0);
                IRInst* set = Put(g, Inst(IROp::SETGT_V, 5, "x", {{r0}, {Literal(0x3F000000)}}));
                IRInst* condition = IRInst::Create(IROp::IR_CMP1D, compiler());
                condition->SetAreaWord(0, 1); // not equal (to 0.0)
                condition->SetOperandDef(1, set, compiler());
                condition->SetSwizzleWord(1, test::Sel("xxxx"));
                IfHeaderBlock* h = g.If(condition);
                if (f.counter) h->flags |= kCounterForm;
                IRInst* a = Put(g, Add(1, r0, 0x3F800000));
                g.Else();
                Put(g, Add(1, r0, 0x40000000));
                g.EndIf();
                Put(g, ColorExport(a));
                g.End();
                const float in[4] = {0.25f, 0.75f, 3.0f, -1.0f};
                EXPECT_EQ(Reference(in), (std::vector<float>{2.25f, 1.75f, 4.0f, 1.0f})) << "reference";
                uint32_t size = 0;
                const std::vector<uint32_t> code = EmitProgram(&size);
                ASSERT_FALSE(code.empty());
                // The listing language has no predicate selects.
                CheckEmitted(size, tevcl::CoreShaderType::Pixel, test::ChipLetterOf(kind), !f.counter);
                EXPECT_EQ(Run(code, kind, in), (std::vector<float>{2.25f, 1.75f, 4.0f, 1.0f}))
                    << kind << " counter " << f.counter << " alu " << f.alu << " pops " << f.pops << " merge " << merge;
            }
        }
    }
}

TEST_F(ControlFlow, LoopProgramsCountAndBreak) {
    // r1.x = r0.x; loop { r1.x += 1.0; if (r1.x > 3.5) break; } exported.
    for (bool alu : {false, true}) {
        Use(8);
        Option(kOptionFoldAlu, alu);
        compiler()->whileLoopConstRegister = 7;
        graph_test::GraphBuilder g(graph);
        IRInst* r0 = Value(0);
        IRInst* start = Put(g, Inst(IROp::MOV_V, 1, "x", {{r0}}));
        g.Loop(3, true);
        IRInst* step = Put(g, Add(1, start, 0x3F800000));
        g.If(Compare(2, step, Literal(0x40600000)));
        g.Break();
        g.EndIf();
        g.EndLoop();
        Put(g, ColorExport(step));
        g.End();
        const float in[4] = {0.0f, 2.5f, 10.0f, -0.75f};
        EXPECT_EQ(Reference(in), (std::vector<float>{4.0f, 4.5f, 11.0f, 4.25f})) << "reference";
        uint32_t size = 0;
        const std::vector<uint32_t> code = EmitProgram(&size);
        ASSERT_FALSE(code.empty());
        CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w');
        EXPECT_EQ(Run(code, 8, in, [](tevcl::emu::Machine& m) { m.SetLoopConstant(7, 100, 0, 1); }),
                  (std::vector<float>{4.0f, 4.5f, 11.0f, 4.25f}))
            << alu;
    }
}

class ControlFlowRuns : public ControlFlow {
protected:
    // s = value > limit (or == limit with SETE_V), as a one-input condition
    // on s (not equal to 0.0).
    IRInst* Greater(graph_test::GraphBuilder& g, IRInst* value, uint32_t limit, int32_t reg, IROp op = IROp::SETGT_V) {
        IRInst* set = Put(g, Inst(op, reg, "x", {{value}, {Literal(limit)}}));
        IRInst* condition = IRInst::Create(IROp::IR_CMP1D, compiler());
        condition->SetAreaWord(0, 1);
        condition->SetOperandDef(1, set, compiler());
        condition->SetSwizzleWord(1, test::Sel("xxxx"));
        return condition;
    }
};

TEST_F(ControlFlowRuns, NestedIfsWhereNoLaneTakesABranch) {
    // if (r0 > 0.5) { r1 = r0 + 1; if (r0 > 2) r1 = r0 + 2; } else r1 = r0 + 4.
    // The second input set takes the inner branch in no lane, the third the
    // else branch in none: the words that jump over empty branches run.
    const float inputs[3][4] = {{0.25f, 0.75f, 3.0f, -1.0f}, {0.25f, 0.75f, 1.0f, -1.0f}, {3.0f, 0.75f, 1.5f, 2.5f}};
    struct Form {
        bool counter, alu, pops;
    };
    const Form forms[] = {
        {false, false, false}, {false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
    for (const Form& f : forms) {
        for (const auto& in : inputs) {
            for (bool merge : {false, true}) {
                Use(8);
                Option(kOptionMerge, merge);
                Option(kOptionFoldAlu, f.alu);
                Option(kOptionFoldPops, f.pops);
                Option(kOptionTrim, f.alu);
                graph_test::GraphBuilder g(graph);
                IRInst* r0 = Value(0);
                IfHeaderBlock* outer = g.If(Greater(g, r0, 0x3F000000, 5));
                IRInst* a = Put(g, Add(1, r0, 0x3F800000));
                IfHeaderBlock* inner = g.If(Greater(g, r0, 0x40000000, 6));
                Put(g, Add(1, r0, 0x40000000));
                g.EndIf();
                g.Else();
                Put(g, Add(1, r0, 0x40800000));
                g.EndIf();
                Put(g, ColorExport(a));
                g.End();
                if (f.counter) {
                    outer->flags |= kCounterForm;
                    inner->flags |= kCounterForm;
                }
                std::vector<float> expected;
                for (float x : in) expected.push_back(x > 0.5f ? (x > 2.0f ? x + 2.0f : x + 1.0f) : x + 4.0f);
                EXPECT_EQ(Reference(in), expected) << "reference";
                uint32_t size = 0;
                const std::vector<uint32_t> code = EmitProgram(&size);
                ASSERT_FALSE(code.empty());
                CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w', !f.counter);
                EXPECT_EQ(Run(code, 8, in), expected) << "counter " << f.counter << " alu " << f.alu << " pops "
                                                      << f.pops << " merge " << merge << " input " << in[0];
            }
        }
    }
}

TEST_F(ControlFlowRuns, CounterFormLoopsBreak) {
    // r1 = r0; loop { r1 += 1; if (r1 > 3.5) break; } in a counter-form
    // loop, with the break region in either form.
    for (bool counterRegion : {false, true}) {
        Use(8);
        compiler()->whileLoopConstRegister = 7;
        graph_test::GraphBuilder g(graph);
        IRInst* r0 = Value(0);
        IRInst* start = Put(g, Inst(IROp::MOV_V, 1, "x", {{r0}}));
        LoopHeaderBlock* loop = g.Loop(3, true);
        loop->flags |= kCounterForm;
        IRInst* step = Put(g, Add(1, start, 0x3F800000));
        IfHeaderBlock* h = g.If(Greater(g, step, 0x40600000, 5));
        if (counterRegion) h->flags |= kCounterForm;
        g.Break();
        g.EndIf();
        g.EndLoop();
        Put(g, ColorExport(step));
        g.End();
        const float in[4] = {0.0f, 2.5f, 10.0f, -0.75f};
        EXPECT_EQ(Reference(in), (std::vector<float>{4.0f, 4.5f, 11.0f, 4.25f})) << "reference";
        uint32_t size = 0;
        const std::vector<uint32_t> code = EmitProgram(&size);
        ASSERT_FALSE(code.empty());
        const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w', false);
        EXPECT_EQ(Run(code, 8, in), (std::vector<float>{4.0f, 4.5f, 11.0f, 4.25f})) << counterRegion << listing;
    }
}

TEST_F(ControlFlowRuns, ALoopWithAContinue) {
    // r1 = r3 = r0; loop 4 times { r1 += 1; if (r1 > 1.5) continue; r3 += 1; }
    for (bool alu : {false, true}) {
        Use(8);
        Option(kOptionFoldAlu, alu);
        graph_test::GraphBuilder g(graph);
        IRInst* r0 = Value(0);
        IRInst* one = Put(g, Inst(IROp::MOV_V, 1, "x", {{r0}}));
        IRInst* three = Put(g, Inst(IROp::MOV_V, 3, "x", {{r0}}));
        LoopHeaderBlock* loop = g.Loop(4);
        IRInst* step = Put(g, Add(1, one, 0x3F800000));
        g.If(Greater(g, step, 0x3FC00000, 5));
        g.Continue();
        g.EndIf();
        IRInst* count = Put(g, Add(3, three, 0x3F800000));
        g.EndLoop();
        Put(g, ColorExport(count));
        g.End();
        const float in[4] = {0.0f, 0.5f, 3.0f, -2.0f};
        // The loop runs its four rounds (loop constant i4).
        EXPECT_EQ(Reference(in, [&](eval::IREvaluator& e) { e.trips[loop] = 4; }),
                  (std::vector<float>{1.0f, 1.5f, 3.0f, 1.0f}))
            << "reference";
        uint32_t size = 0;
        const std::vector<uint32_t> code = EmitProgram(&size);
        ASSERT_FALSE(code.empty());
        CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w');
        EXPECT_EQ(Run(code, 8, in, [](tevcl::emu::Machine& m) { m.SetLoopConstant(4, 4, 0, 1); }),
                  (std::vector<float>{1.0f, 1.5f, 3.0f, 1.0f}))
            << alu;
    }
}

TEST_F(ControlFlowRuns, IfsThatEndTogetherPopOnce) {
    // r1 = r0; if (r0 > 0.5) { if (r0 > 1.5) { if (r0 > 2.5) r1 = r0 + 4 } r1 = r1 + 8 }
    // in the counter form. With option 81 the innermost end-if leaves its
    // pop to the middle one, which pops both levels with 2.0, and the
    // outermost pops nothing; without it every end-if pops one level.
    const float inputs[2][4] = {{0.25f, 1.0f, 2.0f, 3.0f}, {0.25f, 1.0f, 0.75f, -1.0f}};
    for (bool trim : {false, true}) {
        for (const auto& in : inputs) {
            Use(8);
            Option(kOptionTrim, trim);
            graph_test::GraphBuilder g(graph);
            IRInst* r0 = Value(0);
            IRInst* r1 = Put(g, Inst(IROp::MOV_V, 1, "x", {{r0}}));
            std::vector<IfHeaderBlock*> headers;
            headers.push_back(g.If(Greater(g, r0, 0x3F000000, 5)));
            headers.push_back(g.If(Greater(g, r0, 0x3FC00000, 6)));
            headers.push_back(g.If(Greater(g, r0, 0x40200000, 7)));
            Put(g, Add(1, r0, 0x40800000));
            g.EndIf();
            g.EndIf();
            IRInst* sum = Put(g, Add(1, r1, 0x41000000));
            g.EndIf();
            Put(g, ColorExport(sum));
            g.End();
            for (IfHeaderBlock* h : headers) h->flags |= kCounterForm;
            std::vector<float> expected;
            for (float x : in) expected.push_back(x > 0.5f ? (x > 2.5f ? x + 12.0f : x + 8.0f) : x);
            EXPECT_EQ(Reference(in), expected) << "reference";
            uint32_t size = 0;
            const std::vector<uint32_t> code = EmitProgram(&size);
            ASSERT_FALSE(code.empty());
            const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w', false);
            size_t pops = 0;
            for (size_t at = listing.find("PRED_POP"); at != std::string::npos; at = listing.find("PRED_POP", at + 1))
                ++pops;
            EXPECT_EQ(pops, trim ? 1u : 3u) << listing;
            EXPECT_EQ(listing.find("2.0f") != std::string::npos, trim) << listing; // the two-level pop
            EXPECT_EQ(Run(code, 8, in), expected) << "trim " << trim << " input " << in[1];
        }
    }
}

TEST_F(ControlFlowRuns, ACounterLoopWithAContinueKeepsOneMoreLevel) {
    // r1 = r3 = r0; loop { r1 += 1; if (r1 > 3.5) break; if (r1 == 2) continue; r3 += 1 }
    // in a counter-form loop with its extra level, the regions in either
    // form: the loop end's pop brings the lanes that continued back for the
    // next round, while those that broke stay out.
    for (bool counterRegions : {false, true}) {
        for (bool merge : {false, true}) {
            Use(8);
            Option(kOptionMerge, merge);
            compiler()->whileLoopConstRegister = 7;
            graph_test::GraphBuilder g(graph);
            IRInst* r0 = Value(0);
            IRInst* one = Put(g, Inst(IROp::MOV_V, 1, "x", {{r0}}));
            IRInst* three = Put(g, Inst(IROp::MOV_V, 3, "x", {{r0}}));
            LoopHeaderBlock* loop = g.Loop(3, true);
            loop->flags |= kCounterForm;
            loop->nestedPop = 1;
            IRInst* step = Put(g, Add(1, one, 0x3F800000));
            IfHeaderBlock* leave = g.If(Greater(g, step, 0x40600000, 5));
            g.Break();
            g.EndIf();
            IfHeaderBlock* skip = g.If(Greater(g, step, 0x40000000, 6, IROp::SETE_V));
            g.Continue();
            g.EndIf();
            IRInst* count = Put(g, Add(3, three, 0x3F800000));
            g.EndLoop();
            Put(g, ColorExport(count));
            g.End();
            if (counterRegions) {
                leave->flags |= kCounterForm;
                skip->flags |= kCounterForm;
            }
            const float in[4] = {0.0f, 0.5f, -1.0f, 3.0f};
            EXPECT_EQ(Reference(in), (std::vector<float>{2.0f, 3.5f, 2.0f, 3.0f})) << "reference";
            uint32_t size = 0;
            const std::vector<uint32_t> code = EmitProgram(&size);
            ASSERT_FALSE(code.empty());
            const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w', false);
            // Rounds counted: 0 -> 1, (2 skipped), 3; 0.5 -> 1.5, 2.5, 3.5;
            // -1 -> 0, 1, (2), 3; 3 -> none.
            EXPECT_EQ(Run(code, 8, in), (std::vector<float>{2.0f, 3.5f, 2.0f, 3.0f}))
                << "counter regions " << counterRegions << " merge " << merge << listing;
        }
    }
}

TEST_F(ControlFlow, ALoopOfAPixelProgramRunsInValidPixelModeWithOption73) {
    // The loop's control instruction asks for it (instruction flag 0x1000).
    for (bool option : {false, true}) {
        for (uint32_t graphKind : {kGraphKindPixel, kGraphKindVertex}) {
            Use(5, graphKind);
            Option(kOptionValidPixel, option);
            graph_test::GraphBuilder g(graph);
            LoopHeaderBlock* l = g.Loop(3);
            IRInst* control = IRInst::Create(IROp::IR_LOOP_START, compiler());
            control->SetFlagBit(12);
            l->control = control;
            Put(g, Add(2, Value(0), 0x3F800000));
            g.EndLoop();
            g.End();
            ASSERT_EQ(Walk(), 0u);
            const bool expected = option && graphKind == kGraphKindPixel;
            EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_VALID_PIXEL_MODE), expected ? 1u : 0u)
                << option << " " << graphKind;
        }
    }
}

TEST_F(ControlFlow, AProgramCallsItsSubroutineTwice) {
    // r1 = r0; call S; call S; export r1, with S: r1 = r1 * 2 + 1. The
    // subroutine comes after the main program: both CALL words are
    // patched when it is assembled, and the layout turns them into
    // addresses.
    Use(8);
    graph_test::GraphBuilder g(graph);
    IRInst* r0 = Value(0);
    IRInst* r1 = Put(g, Inst(IROp::MOV_V, 1, "x", {{r0}}));
    SubrEntryBlock* s = g.Subroutine(1);
    g.Call(s);
    g.Call(s);
    Put(g, ColorExport(r1));
    g.End();
    g.Function(s);
    IRInst* twice = Put(g, Inst(IROp::ADD_V, 1, "x", {{r1}, {r1}}));
    Put(g, Add(1, twice, 0x3F800000));
    g.Return();
    const float in[4] = {0.0f, 1.0f, -0.5f, 2.5f};
    EXPECT_EQ(Reference(in), (std::vector<float>{3.0f, 7.0f, 1.0f, 13.0f})) << "reference";
    uint32_t size = 0;
    const std::vector<uint32_t> code = EmitProgram(&size);
    ASSERT_FALSE(code.empty());
    const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w');
    EXPECT_NE(listing.find("CALL"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" RET"), std::string::npos) << listing;
    EXPECT_EQ(Run(code, 8, in), (std::vector<float>{3.0f, 7.0f, 1.0f, 13.0f})) << listing;
}

} // namespace
} // namespace sc

namespace sc {
namespace {

TEST_F(ControlFlow, IfsOnABooleanConstantJumpOverTheirBranches) {
    // if (b2 == 0) r1 = r0 + 1 else r1 = r0 + 2 (or b2 != 0), with the
    // constant set and clear: JUMP words on the constant, no stack.
    for (uint32_t kind : {0u, 1u}) {
        for (bool value : {false, true}) {
            Use(8);
            graph_test::GraphBuilder g(graph);
            IRInst* r0 = Value(0);
            IRInst* condition = IRInst::Create(IROp::IR_CMP1D, compiler());
            condition->SetAreaWord(0, kind);
            condition->SetOperandDef(1, Value(2), compiler());
            condition->SetSwizzleWord(1, test::Sel("xxxx"));
            g.If(condition, true);
            IRInst* a = Put(g, Add(1, r0, 0x3F800000));
            g.Else();
            Put(g, Add(1, r0, 0x40000000));
            g.EndIf();
            Put(g, ColorExport(a));
            g.End();
            uint32_t size = 0;
            const std::vector<uint32_t> code = EmitProgram(&size);
            ASSERT_FALSE(code.empty());
            const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w');
            EXPECT_NE(listing.find("JUMP"), std::string::npos) << listing;
            EXPECT_EQ(listing.find("PUSH"), std::string::npos) << listing;
            EXPECT_EQ(listing.find("POP"), std::string::npos) << listing;
            const float in[4] = {0.0f, 1.5f, -3.0f, 10.0f};
            const bool then = (kind == 0) != value;
            std::vector<float> expected;
            for (float x : in) expected.push_back(then ? x + 1.0f : x + 2.0f);
            EXPECT_EQ(Run(code, 8, in, [&](tevcl::emu::Machine& m) { m.SetBoolConstant(2, value); }), expected)
                << "kind " << kind << " value " << value << listing;
        }
    }
}

} // namespace
} // namespace sc

namespace sc {
namespace {

TEST_F(ControlFlowRuns, AFetchInACounterFormIfWritesOnlyItsLanes) {
    // r4 = 7; if (r0 > 0.5) { r4 = texture(r0) } exported; the texture
    // answers 10 x the coordinate. Two fetch clauses in the branch, each
    // under its own execution mask.
    for (bool twoClauses : {false, true}) {
        Use(8);
        graph_test::GraphBuilder g(graph);
        IRInst* r0 = Value(0);
        IfHeaderBlock* h = g.If(Greater(g, r0, 0x3F000000, 5));
        h->flags |= kCounterForm;
        auto fetch = [&](int32_t reg) {
            IRInst* t = IRInst::Create(IROp::FETCHTEXTUREMAP, compiler());
            Dest(t, reg, "xyzw");
            t->SetOperandDef(1, r0, compiler());
            t->SetSwizzleWord(1, test::Sel("xxxx"));
            inst_word::Set(t, inst_word::kTexResource, 0);
            return Put(g, t);
        };
        IRInst* t = fetch(4);
        if (twoClauses) {
            Put(g, Add(2, r0, 0x3F800000));
            fetch(6);
        }
        g.EndIf();
        Put(g, ColorExport(t));
        g.End();
        uint32_t size = 0;
        const std::vector<uint32_t> code = EmitProgram(&size);
        ASSERT_FALSE(code.empty());
        const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Pixel, 'w', false);
        std::vector<int> fetchedLanes;
        const float in[4] = {0.25f, 0.75f, 3.0f, -1.0f};
        const std::vector<float> out = Run(code, 8, in, [&](tevcl::emu::Machine& m) {
            for (int lane = 0; lane < 4; ++lane) m.SetRegisterFloat(lane, 4, 7.0f, 7.0f, 7.0f, 7.0f);
            m.SetTextureFunction([&](const tevcl::emu::TextureRequest& r, uint32_t result[4]) {
                fetchedLanes.push_back(r.lane);
                float x = 0;
                std::memcpy(&x, &r.coord[0], sizeof x);
                x *= 10.0f;
                for (uint32_t c = 0; c < 4; ++c) std::memcpy(&result[c], &x, sizeof x);
                return true;
            });
        });
        EXPECT_EQ(out, (std::vector<float>{7.0f, 7.5f, 30.0f, 7.0f})) << twoClauses << listing;
        const std::vector<int> lanes = twoClauses ? std::vector<int>{1, 2, 1, 2} : std::vector<int>{1, 2};
        EXPECT_EQ(fetchedLanes, lanes) << twoClauses << listing;
    }
}

} // namespace
} // namespace sc
