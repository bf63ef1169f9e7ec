// The allocation driver on unscheduled programs: every allocation that
// succeeds is checked by what its registers hold (AllocFixture::Allocate).

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "AllocTestSupport.h"
#include "sc/core/FatalError.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/RegisterAllocator.h"
#include "tests/sc/eval/IREvaluator.h"

namespace sc {
namespace {

using alloc_test::AllocFixture;
using alloc_test::kReadW;
using alloc_test::kReadX;
using alloc_test::kReadXy;
using alloc_test::kReadY;
using alloc_test::kReadZ;
using alloc_test::kW;
using alloc_test::kX;
using alloc_test::kXyzw;
using alloc_test::kY;
using alloc_test::kZ;
using alloc_test::Src;

// Drives AllocateRegisters as a whole on small hand-built programs. The tests below look at the
// registers handed out, the spill counters or the fatal error, while AllocatorStepsTest further
// down calls the steps one by one.
class RegisterAllocatorTest : public AllocFixture {
protected:
    // The fatal error allocation ends with; 0 when it succeeds.
    uint32_t AllocationError() {
        // The counter has to be one past the highest temp in use, because temps count from 0: a
        // program using temps 0 to 4 needs 5.
        compiler.tempCounter = static_cast<uint32_t>(p.highestTemp + 1);
        try {
            AllocateRegisters(graph);
        } catch (const FatalError& e) {
            // Other exception types are not caught here, so they still end the test as an error of
            // their own.
            return e.code;
        }
        return 0;
    }
    // n values all live at the end of the block: n registers are needed.
    std::vector<IRInst*> AllLive(Block* b, int32_t n) {
        // The values take temps 0 to n - 1 and the sums n + 1 to 2n - 1. With n = 5 the values are
        // temps 0 to 4, the sums 6 to 9, and number 5 stays unused.
        std::vector<IRInst*> values;
        for (int32_t t = 0; t < n; ++t) values.push_back(p.Inst(b, IROp::ADD_V, t, kXyzw, {}));
        IRInst* sum = values[0];
        for (int32_t t = 1; t < n; ++t) sum = p.Inst(b, IROp::ADD_V, n + t, kXyzw, {{sum}, {values[t]}});
        // These reads come after the whole chain of sums, which is what stretches every value's
        // live range over all the later definitions. Without them each value would die at the add
        // that consumes it and few registers would do.
        for (IRInst* v : values) p.Use(b, {{v}});
        // The final sum is read last, so it is live together with the values while they are being
        // read.
        p.Use(b, {{sum}});
        return values;
    }
    // What the program exports, in one reading of its registers. The
    // random programs' ifs and loops have no condition: each if takes its
    // first branch, each loop runs its body once.
    std::string RunText(eval::Reading reading) {
        // The evaluator is new on each call, so the choices and trip counts set below belong to
        // this run alone, and the same graph can be read once before and once after allocation.
        eval::IREvaluator e(&compiler, reading);
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
            if (AsIfHeader(b) != nullptr) e.ifChoice[b] = 0;
            if (AsLoopHeader(b) != nullptr) e.trips[b] = 1;
        }
        // A failed run is recorded without leaving the function, so a text still goes back to the
        // caller and its comparison takes place too.
        EXPECT_TRUE(e.Run()) << e.ErrorText();
        return e.Summary().Text();
    }
};

TEST_F(RegisterAllocatorTest, AShaderWithoutTempsIsLeftUnallocated) {
    Block* b = Body();
    IRInst* input = p.Fixed(b, IROp::IR_LOAD_INTERP, 2, kXyzw, {});
    p.Use(b, {{input}});
    // The program has a fixed register but no temp at all. The driver then has nothing to colour:
    // it must leave the graph unflagged and the input still numbered as physical register 2.
    compiler.tempCounter = 0;
    AllocateRegisters(graph);
    EXPECT_EQ(graph->flags & kGraphTempsAllocated, 0u);
    EXPECT_EQ(input->ops[0].number, 2);
}

TEST_F(RegisterAllocatorTest, AProgramThatFitsIsColouredInOneIteration) {
    Block* b = Body();
    IRInst* input = p.Fixed(b, IROp::IR_LOAD_INTERP, 0, kXyzw, {});
    IRInst* a = p.Inst(b, IROp::MUL_V, 0, kXyzw, {{input}, {input}});
    // Reading input here, after a has been defined, keeps input live past that definition. The two
    // therefore interfere, and a cannot be given register 0.
    IRInst* c = p.Inst(b, IROp::ADD_V, 1, kX, {{a, kReadX}, {input, kReadX}});
    IRInst* d = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{a}, {c, kReadX}});
    p.Use(b, {{d}});
    Allocate();
    EXPECT_NE(graph->flags & kGraphTempsAllocated, 0u);
    // No spill iteration, no spill memory and no call to the target's spill code: three separate
    // signs that the first colouring was accepted.
    EXPECT_EQ(graph->spillIterations, 0);
    EXPECT_EQ(graph->spillMemory, nullptr);
    EXPECT_EQ(target.spillCodeCalls, 0);
    // The input keeps its register; a value read with the input in one
    // instruction does not share it.
    EXPECT_EQ(RegOf(input), 0);
    EXPECT_NE(RegOf(a), 0);
}

TEST_F(RegisterAllocatorTest, ValuesOfTwoBranchesMeetInThePhisRegister) {
    const alloc_test::Diamond d = alloc_test::MakeDiamond(graph, p);
    Allocate();
    // Both copies coalesce with their sources and the phi.
    EXPECT_FALSE(d.leftCopy->TestFlagBit(kFlagInBlock));
    EXPECT_FALSE(d.rightCopy->TestFlagBit(kFlagInBlock));
    // Only equality is asked for, not a particular number, so the test holds whichever colour the
    // allocator picks for the merged node.
    EXPECT_EQ(RegOf(d.left), RegOf(d.phi));
    EXPECT_EQ(RegOf(d.right), RegOf(d.phi));
    EXPECT_NE(RegOf(d.a), RegOf(d.phi));
}

TEST_F(RegisterAllocatorTest, AValueLiveAroundALoopKeepsItsRegisterThroughTheBody) {
    graph_test::GraphBuilder builder(graph);
    IRInst* a = p.Inst(builder.Current(), IROp::ADD_V, 0, kXyzw, {});
    IRInst* i0 = p.Inst(builder.Current(), IROp::ADD_V, 1, kX, {});
    // The initial copy, the phi and the copy at the back edge all write temp 2. This is the form a
    // loop-carried value has once SSA is left, and it lets the copies coalesce.
    IRInst* init = p.Mov(builder.Current(), 2, i0, kX);
    LoopHeaderBlock* header = builder.Loop();
    // The second source is null because the value carried around the back edge does not exist yet.
    // It is filled in as operand 2 once the body has been built.
    IRInst* phi = p.Phi(header, 2, {init, nullptr});
    // The body reads a on each trip, so a must survive the back edge and overlaps the phi
    // throughout the loop.
    IRInst* step = p.Inst(builder.Current(), IROp::ADD_V, 3, kX, {{phi, kReadX}, {a, kReadX}});
    IRInst* back = p.Mov(builder.Current(), 2, step, kX);
    phi->SetOperandDef(2, back, &compiler);
    // The carried value is a single channel, so the phi's destination is narrowed to x to match
    // the copies that feed it.
    phi->ops[0].selector = kX;
    builder.EndLoop();
    // Reading a and the phi in one instruction after the loop makes them overlap at the exit as
    // well, so sharing a register would corrupt one of them.
    IRInst* out = p.Inst(builder.Current(), IROp::ADD_V, 4, kXyzw, {{a}, {phi, kReadX}});
    p.Use(builder.Current(), {{out}});
    builder.End();
    Allocate();
    EXPECT_NE(RegOf(a), RegOf(phi));
}

TEST_F(RegisterAllocatorTest, WithoutSpillSupportTooManyLiveValuesAreFatalAndNoSpillCodeRuns) {
    // Five values live at once against four registers cannot be coloured, whatever order the nodes
    // are taken in.
    AllLive(Body(), 5);
    EXPECT_EQ(AllocationError(), kErrorRegisterAllocation);
    // The refusal has to come before the target is asked for spill code it does not support.
    EXPECT_EQ(target.spillCodeCalls, 0);
}

TEST_F(RegisterAllocatorTest, ASpillingTargetStoresAndReloadsWhatDoesNotFit) {
    target.spills = true;
    AllLive(Body(), 6);
    Allocate();
    EXPECT_GE(graph->spillIterations, 1);
    // Each iteration asks for spill code once and repairs the graph once, so all three counters
    // must agree however many rounds the program takes.
    EXPECT_EQ(target.spillCodeCalls, graph->spillIterations);
    EXPECT_EQ(target.repairs, graph->spillIterations);
    ASSERT_NE(graph->spillMemory, nullptr);
    EXPECT_GE(graph->MemorySize(graph->spillMemory->ops[0].number), 1);
    // The retry record is compared with the largest single round, not the total: rounds that spill
    // 2, 3 and 1 values would give 3, not 6.
    int32_t most = 0;
    for (int32_t n : target.spilledPerRound) most = n > most ? n : most;
    EXPECT_EQ(compiler.retry.J, most);
}

TEST_F(RegisterAllocatorTest, TheThirtyThirdSpillingIterationIsFatal) {
    target.spills = true;
    // Spill code that changes nothing leaves the same five values live after each round, so
    // colouring can never succeed and only the iteration limit ends the loop.
    target.spillCodeDoesNothing = true;
    AllLive(Body(), 5);
    EXPECT_EQ(AllocationError(), kErrorRegisterAllocation);
    // Thirty-two rounds run in full. The one after them is refused before spill code is called
    // again, so both counters stop at 32.
    EXPECT_EQ(target.spillCodeCalls, 32);
    EXPECT_EQ(graph->spillIterations, 32);
}

TEST_F(RegisterAllocatorTest, SpillSlotsAreRenumberedInTheOrderOfTheirIndicesInEntry) {
    target.spills = true;
    // The slot numbers have gaps, are out of order and repeat, so the renumbering has to close
    // gaps and still map equal old slots to equal new ones.
    target.extraSlots = {5, 9, 5};
    AllLive(Body(), 5);
    Allocate();
    std::vector<int32_t> slots;
    const int32_t id = graph->spillMemory->ops[0].number;
    // Index instructions for other memories may stand in the entry block too, so a match needs
    // both the opcode and the id of the spill memory.
    for (IRInst* i = graph->entry->FirstInst(); i != nullptr; i = i->Next())
        if (i->Opcode() == Op(IROp::IR_MEM_INDEX) && static_cast<int32_t>(i->AreaWord(1)) == id) {
            // The slot is held twice, as the literal and as the destination's number. Renumbering
            // must change both together.
            EXPECT_EQ(static_cast<int32_t>(i->LiteralValue(0)), i->ops[0].number);
            slots.push_back(i->ops[0].number);
        }
    // The last spill code's extra indices stand first: 5, 9, 5 become
    // 0, 1, 0, and every slot 5 or 9 of an earlier call follows them.
    ASSERT_GE(slots.size(), 4u);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 1);
    EXPECT_EQ(slots[2], 0);
    // Checks the extra indices of all the spill calls, not just the last: each old 5 must have
    // become 0 and each old 9 must have become 1.
    for (const auto& [index, old] : target.extraIndices) EXPECT_EQ(index->ops[0].number, old == 5 ? 0 : 1);
    // Dense, numbered in the order first met; the memory holds just those.
    int32_t distinct = 0;
    // A slot may repeat an earlier number or be the next new one. For 0, 1, 0, 2 the count goes 1,
    // 2, 2, 3; a 3 straight after 0, 1 would exceed the count of 2 and fail.
    for (int32_t slot : slots) {
        EXPECT_LE(slot, distinct);
        if (slot == distinct) ++distinct;
    }
    EXPECT_EQ(graph->MemorySize(id), distinct);
}

// Temps numbered far apart give a graph of tens of thousands of nodes (as
// a large kernel with control flow has before coalescing). It is coloured
// like a small one: the three values and the running sum, live together,
// take the four registers.
TEST_F(RegisterAllocatorTest, AGraphOfManyThousandNodesIsColoured) {
    Block* b = Body();
    std::vector<IRInst*> values;
    // The values get temps 7, 9007 and 18007, and the sums below get 30002 and 30003. Five temps
    // in use thus span more than thirty thousand numbers.
    for (int32_t t = 0; t < 3; ++t) values.push_back(p.Inst(b, IROp::ADD_V, t * 9000 + 7, kXyzw, {}));
    IRInst* sum = values[0];
    for (size_t k = 1; k < values.size(); ++k)
        sum = p.Inst(b, IROp::ADD_V, 30001 + static_cast<int32_t>(k), kXyzw, {{sum}, {values[k]}});
    for (IRInst* v : values) p.Use(b, {{v}});
    p.Use(b, {{sum}});
    Allocate();
    // Guards the premise: the node count follows the highest temp number, not the number of temps
    // in use. If numbering became compact, this test would no longer exercise a large graph.
    EXPECT_GT(graph->nodeCount, 30000);
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t k = i + 1; k < values.size(); ++k) EXPECT_NE(RegOf(values[i]), RegOf(values[k])) << i << ", " << k;
}

// Many blocks times many nodes: the liveness sets alone would take more
// than two gibibytes, so the allocation is refused before any is made.
TEST_F(RegisterAllocatorTest, AGraphWhoseLivenessSetsPassTheBudgetIsRefused) {
    graph_test::GraphBuilder builder(graph);
    IRInst* first = p.Inst(builder.Current(), IROp::ADD_V, 0, kXyzw, {});
    // The branches are empty; they are there for their block count alone. The value defined before
    // them and read after them stays live through all of them.
    for (int i = 0; i < 1200; ++i) {
        builder.If();
        builder.EndIf();
    }
    builder.End();
    p.Use(builder.Current(), {{first}});
    // 1200 ifs of four blocks at about 1.5 bytes per node and block.
    p.highestTemp = 400000;
    // Shows that the size really is past the budget, so the error below has that cause. Roughly
    // 4800 blocks times 400001 nodes times 1.5 bytes is 2.9 billion bytes, against about 2.1
    // billion in two gibibytes. No instruction uses the high temps; raising highestTemp is enough.
    ASSERT_GT(LivenessSetBytes(graph->BlockCount(), 400001), kLivenessSetBudget);
    EXPECT_EQ(AllocationError(), kErrorOutOfMemory);
}

// Random programs over a window of recent values: plain operations, copies
// and partial writes (whose prior value may stay in use), in straight
// code, an if/else whose values meet in a phi, or a loop carrying a value
// around its back edge (the copies out-of-SSA leaves at block ends).
class RandomProgram {
public:
    enum Shape { Straight, Diamond, Loop };

    // The seed alone decides the program for a given shape and length, so a failing seed named in
    // a message can be rebuilt exactly.
    RandomProgram(CFG* graph, alloc_test::ProgramBuilder* p, uint32_t seed) : graph_(graph), p_(p), random_(seed) {}

    // Emits a straight run first, then the chosen shape, then another straight run of half the
    // length. The first run guarantees that values exist when the shape starts to pick from them,
    // so length must be positive.
    void Build(Shape shape, int32_t length) {
        graph_test::GraphBuilder builder(graph_);
        Run(builder.Current(), length);
        // Only values of dominating blocks are read.
        const size_t before = values_.size();
        if (shape == Diamond) {
            // The number is reserved before either branch is filled, so that both copies and the
            // phi write the same temp and no branch value can take it.
            const int32_t phiTemp = temp_++;
            builder.If();
            IRInst* left = Run(builder.Current(), length / 2);
            p_->Mov(builder.Current(), phiTemp, left);
            // Drops the values of the first branch, so that the second cannot read something that
            // was not computed on its path.
            values_.resize(before);
            builder.Else();
            IRInst* right = Run(builder.Current(), length / 2);
            p_->Mov(builder.Current(), phiTemp, right);
            values_.resize(before);
            IfFooterBlock* footer = builder.EndIf();
            // The phi is the one value that leaves the if/else, and being the newest it is likely
            // to be picked soon afterwards.
            values_.push_back(p_->Phi(footer, phiTemp, {left, right}));
        } else if (shape == Loop) {
            // temp_ is not advanced here on purpose: the phi two lines below takes the same number
            // and advances it, and the back-edge copy reads the number from the phi.
            IRInst* init = p_->Mov(builder.Current(), temp_, Pick());
            LoopHeaderBlock* header = builder.Loop();
            IRInst* phi = p_->Phi(header, temp_++, {init, nullptr});
            // The phi is offered to the body before the body is generated, so the loop can really
            // depend on its own previous trip.
            values_.push_back(phi);
            IRInst* step = Run(builder.Current(), length / 2);
            IRInst* back = p_->Mov(builder.Current(), phi->ops[0].number, step);
            phi->SetOperandDef(2, back, nullptr);
            builder.EndLoop();
            values_.resize(before);
            // The body's values are dropped but the phi is put back, since the header that defines
            // it dominates the code after the loop.
            values_.push_back(phi);
        }
        Run(builder.Current(), length / 2);
        p_->Use(builder.Current(), {{values_.back()}});
        // Reads a value from the middle of the list at the very end, which gives one long live
        // range. A straight program of length 20 makes 30 values, so this is number 15 while the
        // line above reads number 29.
        p_->Use(builder.Current(), {{values_[values_.size() / 2]}});
        builder.End();
    }

private:
    // Picks among the newest five values, or all of them when there are fewer: with 20 values the
    // index is 15 to 19. The list must not be empty, since the remainder would then be taken by
    // zero.
    IRInst* Pick() { return values_[values_.size() - 1 - random_() % (values_.size() < 5 ? values_.size() : 5)]; }

    // length instructions into b; answers the last value.
    IRInst* Run(Block* b, int32_t length) {
        for (int32_t k = 0; k < length; ++k) {
            // Until two values exist only literals are made, so Pick has something to choose from
            // and operations get distinct candidates. Otherwise kinds 0, 1, 2 and 3 are each one
            // in six, and ADD_V covers the remaining two.
            const uint32_t kind = values_.size() < 2 ? 0 : random_() % 6;
            IRInst* v;
            if (kind == 0) {
                v = p_->Mov(b, temp_++, p_->Literal(static_cast<float>(random_() % 100)));
            } else if (kind == 1) {
                v = p_->Mov(b, temp_++, Pick());
            } else if (kind == 2) {
                // The prior value is picked first because it is needed twice: as a source of the
                // add and as the value that supplies the channels the write to y leaves alone.
                IRInst* prior = Pick();
                v = p_->Partial(b, IROp::ADD_V, temp_++, kY, {{Pick()}, {prior}}, prior);
            } else {
                v = p_->Inst(b, kind == 3 ? IROp::MUL_V : IROp::ADD_V, temp_++, kXyzw, {{Pick()}, {Pick()}});
            }
            values_.push_back(v);
            // About one instruction in four is followed by an extra read of a recent value, which
            // lengthens live ranges at random and varies the register pressure.
            if (random_() % 4 == 0) p_->Use(b, {{Pick()}});
        }
        return values_.back();
    }

    CFG* graph_;
    alloc_test::ProgramBuilder* p_;
    std::mt19937 random_;
    std::vector<IRInst*> values_;
    int32_t temp_ = 0;
};

TEST_F(RegisterAllocatorTest, RandomProgramsComputeWhatTheyDidBeforeAllocation) {
    struct Case {
        RandomProgram::Shape shape;
        int32_t gprs;
        bool spills;
    };
    // Four registers force spilling and sixteen are meant to suffice without it. With twelve seeds
    // each, the six cases make 72 programs.
    const Case cases[] = {
        {RandomProgram::Straight, 4, true},   {RandomProgram::Diamond, 4, true},   {RandomProgram::Loop, 4, true},
        {RandomProgram::Straight, 16, false}, {RandomProgram::Diamond, 16, false}, {RandomProgram::Loop, 16, false},
    };
    for (const Case& c : cases) {
        target.gprs = c.gprs;
        target.spills = c.spills;
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            Rebuild();
            RandomProgram(graph, &p, seed).Build(c.shape, 20);
            const std::string where = "shape " + std::to_string(c.shape) + " registers " + std::to_string(c.gprs) +
                                      " seed " + std::to_string(seed) + ": ";
            // The steps are written out here instead of calling Allocate(), so the SSA text can be
            // taken in between and a fatal error reported with its shape and seed. Snapshot has to
            // precede the allocation, which rewrites the operands.
            compiler.tempCounter = static_cast<uint32_t>(p.highestTemp + 1);
            Snapshot();
            // What the program computes; the spill code's loads and stores
            // are followed by the checker only.
            const std::string before = RunText(eval::Reading::SSA);
            try {
                AllocateRegisters(graph);
            } catch (const FatalError& e) {
                ADD_FAILURE() << where << "fatal error " << e.code;
                // Leaves the whole test, not just this seed: after a fatal error the graph is in
                // no state to be checked or evaluated.
                return;
            }
            for (const std::string& problem : Problems()) ADD_FAILURE() << where << problem;
            if (!c.spills) {
                // Needed before the second run, which reads the program by its registers instead
                // of by its definitions.
                MaterialiseRegisters();
                EXPECT_EQ(RunText(eval::Reading::Allocated), before) << where;
            }
            // Stops at the first failing program and prints it, so that the output shows one
            // example and not dozens of dumps.
            if (HasFailure()) {
                ADD_FAILURE() << where << "the program:\n" << AllocatedDump();
                return;
            }
        }
    }
}

// Partial-write chains whose pieces the scheduler put into groups: what the
// allocated registers hold must be what each reader takes (the checker),
// and the program must compute what it did before allocation.
TEST_F(RegisterAllocatorTest, ChainsWrittenInGroupsComputeWhatTheyDidBeforeAllocation) {
    constexpr uint32_t kReadXIntoY = 0x04040004;
    struct Case {
        const char* name;
        std::function<void(Block*, IRInst*)> build;
    };
    const Case cases[] = {
        // A move of x and a copy of it into y, grouped.
        {"moved channel",
         [&](Block* b, IRInst* in) {
             // Both moves read the original value, so neither depends on the other's result and
             // they can be issued as one group.
             IRInst* x = p.Inst(b, IROp::MOV_V, 1, kX, {{in, kReadX}});
             IRInst* y = p.Partial(b, IROp::MOV_V, 2, kY, {{in, kReadXIntoY}}, x);
             x->SetFlagBit(kFlagGroupedWithNext);
             p.Use(b, {{x, kReadX}});
             // y takes its x channel from the earlier write and its y channel from its own, so
             // this read is right only if both pieces end up in one register.
             p.Use(b, {{y, kReadXy}});
         }},
        // y's whole value is read after the group that also writes z.
        {"prior still read",
         [&](Block* b, IRInst* in) {
             // After the group, y must still show the input's z while the second write shows the
             // doubled one. Both are read later, so one register cannot serve both readers.
             IRInst* y = p.Partial(b, IROp::ADD_V, 1, kY, {{in, kReadY}, {in, kReadY}}, in);
             IRInst* z = p.Partial(b, IROp::ADD_V, 2, kZ, {{in, kReadZ}, {in, kReadZ}}, y);
             y->SetFlagBit(kFlagGroupedWithNext);
             p.Use(b, {{y}});
             p.Use(b, {{z}});
         }},
    };
    for (const Case& c : cases) {
        Rebuild();
        Block* b = Body();
        c.build(b, p.Mov(b, 0, p.Literal(1.5f)));
        // Must run before Allocate(), as the operands no longer carry temp numbers afterwards.
        const std::string before = RunText(eval::Reading::SSA);
        Allocate();
        MaterialiseRegisters();
        EXPECT_EQ(RunText(eval::Reading::Allocated), before) << c.name;
        if (HasFailure()) {
            ADD_FAILURE() << c.name << ": the program:\n" << AllocatedDump();
            return;
        }
    }
}

TEST_F(RegisterAllocatorTest, RedundantMovesAfterAllocation) {
    Block* b = Body();
    IRInst* undefined = p.Inst(b, IROp::IR_UNDEFINED, 0, kXyzw, {});
    IRInst* a = p.Inst(b, IROp::ADD_V, 1, kXyzw, {});
    IRInst* fromUndefined = p.Mov(b, 2, undefined);
    IRInst* copy = p.Mov(b, 3, a);
    copy->SetFlagBit(kFlagAllocatorCopy); // kept: not coalesced
    IRInst* sum = p.Inst(b, IROp::ADD_V, 4, kXyzw, {{copy}, {fromUndefined}});
    // Reading a after its copy keeps both live, so the flagged copy may or may not land in the
    // same register as its source.
    p.Use(b, {{sum}, {a}});
    Allocate();
    // A move from an undefined value carries nothing, so it is redundant whichever registers the
    // two sides received.
    EXPECT_TRUE(target.IsCoalescableMove(fromUndefined, graph));
    // For a real value the answer depends on the colouring. Both outcomes are accepted, as long as
    // the target's answer matches the registers.
    EXPECT_EQ(target.IsCoalescableMove(copy, graph), RegOf(copy) == RegOf(a));
    EXPECT_FALSE(target.IsCoalescableMove(sum, graph));
}

TEST_F(RegisterAllocatorTest, ThePostAllocationPassIsTheTargets) {
    Body();
    graph->RunTargetPostAllocation();
    EXPECT_EQ(target.postAllocationPasses, 1);
}

// The allocator's steps one at a time.
class AllocatorStepsTest : public AllocFixture {
protected:
    // Repeats the set-up up to node numbering and stops there. The tables come first because the
    // graph is created from the register and node counts read after that call, and it must be
    // attached before the numbering runs.
    InterferenceGraph* Number(bool afterSpill = false) {
        compiler.tempCounter = static_cast<uint32_t>(p.highestTemp + 1);
        graph->SetupTempTables();
        ig = InterferenceGraph::Create(graph, &compiler, graph->usedRegisterCount, graph->nodeCount);
        graph->interference = ig;
        NumberAllocationNodes(graph, ig, afterSpill, &compiler);
        return ig;
    }
    IRInst* Memory() {
        IRInst* m = IRInst::Create(IROp::MEM_INIT, &compiler);
        m->dstCount = 1;
        m->ops[0].type = kRegTypeSMB;
        m->ops[0].number = 0;
        graph->entry->AppendInst(m);
        return m;
    }
    // Builds a load or store by hand. A store's result is a new memory value and it reads value,
    // address and memory in that order; a load reads memory and address and writes a temp. temp is
    // ignored for stores.
    IRInst* MemoryOp(Block* b, IROp op, IRInst* memory, IRInst* address, IRInst* value, int32_t temp) {
        IRInst* i = IRInst::Create(op, &compiler);
        i->dstCount = 1;
        if (op == IROp::STORE) {
            i->ops[0].type = kRegTypeSMB;
            i->ops[0].number = 0;
            i->SetOperandDef(1, value, &compiler);
            // The address operand is retyped after it is bound, so that the access counts as one
            // to a constant address.
            i->SetOperandDef(2, address, &compiler)->type = kRegTypeK;
            i->SetOperandDef(3, memory, &compiler);
            i->srcCount = 3;
        } else {
            i->ops[0].type = kRegTypeR;
            i->ops[0].number = temp;
            i->SetOperandDef(1, memory, &compiler);
            i->SetOperandDef(2, address, &compiler)->type = kRegTypeK;
            i->srcCount = 2;
            // Loads are not made through p, so the highest temp has to be raised here. Otherwise
            // Number would set a counter that is too small for them.
            if (temp > p.highestTemp) p.highestTemp = temp;
        }
        b->AppendInst(i);
        return i;
    }
    std::vector<IRInst*> Order(Block* b) {
        std::vector<IRInst*> v;
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) v.push_back(i);
        return v;
    }

    InterferenceGraph* ig = nullptr;
};

TEST_F(AllocatorStepsTest, FixedRegistersAreNumberedFirstClassByClassThenTheTemps) {
    target.classes = 2;
    target.extra = 2; // class 1: registers 4 and 5
    Rebuild();
    Block* b = Body();
    IRInst* r5 = p.Fixed(b, IROp::IR_LOAD_INTERP, 5, kXyzw, {});
    IRInst* r1 = p.Fixed(b, IROp::IR_LOAD_INTERP, 1, kXyzw, {});
    IRInst* r1Again = p.Fixed(b, IROp::ADD_V, 1, kX, {{r1, kReadX}, {r1, kReadX}});
    IRInst* r3 = p.Fixed(b, IROp::IR_LOAD_INTERP, 3, kXyzw, {});
    IRInst* t0 = p.Inst(b, IROp::ADD_V, 0, kXyzw, {{r5}, {r1}});
    IRInst* t1 = p.Inst(b, IROp::ADD_V, 1, kXyzw, {{t0}, {r3}});
    IRInst* wide = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{t1}, {r1Again}});
    wide->ops[0].type = kRegTypeRt; // class 1
    p.Use(b, {{wide}});
    Number();
    // Four fixed writes give three registers, since both writers of R1 share a node. The temps
    // follow at 3 plus their own number: 3, 4 and 5.
    ASSERT_EQ(graph->usedRegisterCount, 3);
    EXPECT_EQ(ig->fixedPerClass[0], 2);
    EXPECT_EQ(ig->fixedPerClass[1], 1);
    EXPECT_EQ(ig->tempsPerClass[0], 2);
    EXPECT_EQ(ig->tempsPerClass[1], 1);
    struct Expected {
        IRInst* inst;
        int32_t node, cls, reg;
    };
    // Class 0 in the order met (R1, R3), then class 1 behind them.
    for (const Expected& e :
         {Expected{r1, 0, 0, 1}, Expected{r1Again, 0, 0, 1}, Expected{r3, 1, 0, 3}, Expected{r5, 2, 1, 5},
          Expected{t0, 3, 0, -1}, Expected{t1, 4, 0, -1}, Expected{wide, 5, 1, -1}}) {
        EXPECT_EQ(e.inst->ops[0].number, e.node) << "%" << e.inst->Id();
        EXPECT_EQ(graph->nodeClass[e.node], e.cls) << "%" << e.inst->Id();
        // A temp has no register at this point, which the table shows as -1.
        EXPECT_EQ(graph->nodeRegister[e.node], e.reg) << "%" << e.inst->Id();
    }
}

TEST_F(AllocatorStepsTest, AFixedRegisterThatIsNotInUseIsFatalInsteadOfSharingATempsNode) {
    Block* b = Body();
    IRInst* fixed = p.Fixed(b, IROp::IR_LOAD_INTERP, 2, kXyzw, {});
    // Leaves the instruction fixed to a register that the graph no longer lists as used, so
    // numbering finds no node to give it.
    graph->ReleaseRegister(2);
    IRInst* t = p.Inst(b, IROp::ADD_V, 0, kXyzw, {{fixed}, {fixed}});
    p.Use(b, {{t}});
    uint32_t code = 0;
    try {
        Number();
    } catch (const FatalError& e) {
        code = e.code;
    }
    EXPECT_EQ(code, kErrorRegisterAllocation);
}

TEST_F(AllocatorStepsTest, AfterASpillTempsKeepTheirNodes) {
    Block* b = Body();
    IRInst* t = p.Inst(b, IROp::ADD_V, 3, kXyzw, {});
    p.Use(b, {{t}});
    // With afterSpill set, temp numbers are taken as node numbers unchanged, so temp 3 must still
    // be node 3, with a class recorded for it.
    Number(true);
    EXPECT_EQ(t->ops[0].number, 3);
    EXPECT_EQ(graph->nodeClass[3], 0);
}

TEST_F(AllocatorStepsTest, WhenTheFixedRegistersFillTheClassTheThresholdHalvesAndReleasesTheUpperOnes) {
    struct Case {
        bool allFixed; // R3's writer is fixed too: the fixed registers fill the class
        bool spilled;
        int32_t threshold;
    };
    // The threshold starts at the number of fixed registers. Four of four halves to 2; three with
    // a spill made stays 3; three with nothing spilled halves, rounding down, to 1.
    for (const Case& c : {Case{true, true, 2}, Case{false, true, 3}, Case{false, false, 1}}) {
        SCOPED_TRACE(std::to_string(c.allFixed) + std::to_string(c.spilled));
        Rebuild();
        Block* b = Body();
        IRInst* r0 = p.Fixed(b, IROp::ADD_V, 0, kXyzw, {});
        IRInst* r1 = p.Fixed(b, IROp::ADD_V, 1, kXyzw, {});
        IRInst* r2 = p.Fixed(b, IROp::IR_LOAD_INTERP, 2, kXyzw, {});
        IRInst* r3 = c.allFixed ? p.Fixed(b, IROp::ADD_V, 3, kXyzw, {}) : p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
        p.Use(b, {{r0}, {r1}, {r2}, {r3}});
        Number();
        int32_t threshold = ig->fixedPerClass[0];
        // A changed threshold is the sign that registers were released, so the expectation follows
        // from the case table.
        const bool release = c.threshold != threshold;
        RewriteAfterFailedRound(graph, ig, c.spilled, &threshold);
        EXPECT_EQ(threshold, c.threshold);
        // A fixed register at or above the threshold becomes a temp when
        // released; the others (and inputs) take their physical numbers.
        for (auto [inst, node, reg] : {std::tuple{r0, 0, 0}, std::tuple{r1, 1, 1}, std::tuple{r3, 3, 3}}) {
            if (!c.allFixed && inst == r3) continue;
            // The node equals the register number here, as the fixed registers run from 0 without
            // gaps. At threshold 2 only R3 of the three is released; at threshold 1 it is R1.
            const bool released = release && node >= c.threshold;
            EXPECT_EQ(!inst->TestFlagBit(kFlagGivenRegister), released) << "R" << reg;
            if (released)
                EXPECT_GE(inst->ops[0].number, graph->usedRegisterCount) << "R" << reg;
            else
                EXPECT_EQ(inst->ops[0].number, reg) << "R" << reg;
        }
        // The input sits at or above the threshold in both releasing cases and still keeps its
        // place, because its register is set from outside the program.
        EXPECT_EQ(r2->ops[0].number, 2);
        EXPECT_TRUE(r2->TestFlagBit(kFlagGivenRegister));
    }
}

TEST_F(AllocatorStepsTest, ValuesOfConstantsAreMarkedRecomputableOnSpillingTargets) {
    for (bool spills : {false, true}) {
        SCOPED_TRACE(spills);
        target.spills = spills;
        Rebuild();
        Block* b = Body();
        IRInst* literal = p.Literal(1.0f);
        IRInst* fromConstant = p.Mov(b, 0, literal);
        fromConstant->GetOperand(1)->type = kRegTypeK;
        // One source is a constant and the other a temp, so recomputing this value would need that
        // temp to be live still. It must stay unmarked on both kinds of target.
        IRInst* mixed = p.Inst(b, IROp::ADD_V, 1, kXyzw, {{literal}, {fromConstant}});
        mixed->GetOperand(1)->type = kRegTypeK;
        IRInst* memory = Memory();
        IRInst* load = MemoryOp(b, IROp::LOAD, memory, literal, nullptr, 2);
        p.Use(b, {{mixed}, {load}});
        MarkRematerialisableValues(graph);
        EXPECT_EQ(fromConstant->TestFlagBit(kFlagRematerialisable), spills);
        EXPECT_FALSE(mixed->TestFlagBit(kFlagRematerialisable));
        EXPECT_EQ(load->TestFlagBit(kFlagRematerialisable), spills);
    }
}

TEST_F(AllocatorStepsTest, ValuesThatMayNotBeSpilledAgainMarkTheirNodes) {
    Block* b = Body();
    IRInst* marked = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    marked->SetFlagBit(kFlagNoSpill);
    IRInst* memory = Memory();
    IRInst* literal = p.Literal(0.0f);
    IRInst* alone = MemoryOp(b, IROp::LOAD, memory, literal, nullptr, 1);
    alone->SetFlagBit(kFlagUngroupedLoad);
    IRInst* plain = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{marked}, {alone}});
    IRInst* overflow = p.Inst(b, IROp::ADD_V, 3, kXyzw, {});
    overflow->SetFlagBit(kFlagNoSpill);
    overflow->SetFlagBit(kFlagPseudo16); // no real group member
    p.Use(b, {{plain}, {overflow}});
    Number();
    MarkNoRespillNodes(ig);
    EXPECT_EQ(ig->NodeAt(0)->noRespill, 1);
    // The marking step sets this flag itself: the test gave the load only kFlagUngroupedLoad. No
    // register is fixed here, so node numbers equal temp numbers.
    EXPECT_TRUE(alone->TestFlagBit(kFlagNoSpill));
    EXPECT_EQ(ig->NodeAt(1)->noRespill, 1);
    EXPECT_EQ(ig->NodeAt(2)->noRespill, 0);
    // The second flag outweighs kFlagNoSpill, so this node remains available for spilling.
    EXPECT_EQ(ig->NodeAt(3)->noRespill, 0);
}

TEST_F(AllocatorStepsTest, MemoryAccessesAreOrderedForSpillCode) {
    for (bool spills : {true, false}) {
        SCOPED_TRACE(spills);
        target.spills = spills;
        Rebuild();
        Block* b = Body();
        IRInst* memory = Memory();
        IRInst* literal = p.Literal(0.0f);
        // A load followed by a store of another value goes behind it (and
        // the walk goes on behind the load).
        IRInst* v1 = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
        IRInst* load1 = MemoryOp(b, IROp::LOAD, memory, literal, nullptr, 1);
        IRInst* store1 = MemoryOp(b, IROp::STORE, memory, literal, v1, 0);
        // A store to a constant address goes right behind its value.
        IRInst* v2 = p.Inst(b, IROp::ADD_V, 2, kXyzw, {});
        IRInst* other = p.Inst(b, IROp::MUL_V, 3, kXyzw, {});
        IRInst* store2 = MemoryOp(b, IROp::STORE, memory, literal, v2, 0);
        ReorderMemoryAccessesForSpill(&compiler);
        // Without the spilling flag nothing moves.
        const std::vector<IRInst*> expected = spills ? std::vector<IRInst*>{v1, store1, load1, v2, store2, other}
                                                     : std::vector<IRInst*>{v1, load1, store1, v2, other, store2};
        const std::vector<IRInst*> order = Order(b);
        // The order is indexed up to the expected length below, so a shorter block must end the
        // test here.
        ASSERT_GE(order.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(order[k], expected[k]) << k;
    }
}

TEST_F(AllocatorStepsTest, ARegisterWrittenThroughAnIndexStaysTakenUpToTheNextRealInstruction) {
    Block* b = Body();
    IRInst* relative = p.Inst(b, IROp::MOV_V, 0, kXyzw, {});
    relative->ops[0].type = kRegTypeORI; // written through the index register
    relative->valueNumber = 2;           // base register R2
    IRInst* next = p.Inst(b, IROp::ADD_V, 1, kXyzw, {{relative}, {relative}});
    IRInst* after = p.Inst(b, IROp::MUL_V, 2, kXyzw, {{next}, {next}});
    p.Use(b, {{after}});
    // Taken before the call, since the step adds a source to this very instruction.
    const uint32_t sources = next->SourceCount();
    AnchorRelativeRegisters(graph);
    ASSERT_EQ(next->SourceCount(), sources + 1);
    IRInst* pseudo = next->GetParm(next->SourceCount());
    ASSERT_NE(pseudo, nullptr);
    EXPECT_EQ(pseudo->Opcode(), Op(IROp::IR_LOAD_TEMP));
    EXPECT_EQ(pseudo->ops[0].number, 2);
    EXPECT_TRUE(pseudo->TestFlagBit(kFlagGivenRegister));
    EXPECT_TRUE(pseudo->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(b->FirstInst(), pseudo);
    EXPECT_FALSE(graph->IsRegisterFree(2));
    // Only the first real group after the write takes it.
    EXPECT_EQ(after->SourceCount(), 2u);
}

class BurstAllocationTest : public AllocFixture {
protected:
    // n color exports of as many computed values, to registers 0 .. n - 1.
    std::vector<IRInst*> ColorExports(int32_t n) {
        Block* b = Body();
        // Temp 100 lies clear of the values' numbers, which reach 15 at most. Each export reads it
        // too, so it stays live to the end of the burst.
        IRInst* where = p.Inst(b, IROp::ADD_V, 100, kXyzw, {});
        std::vector<IRInst*> values, exports;
        for (int32_t r = 0; r < n; ++r) values.push_back(p.Inst(b, IROp::ADD_V, r, kXyzw, {{where}, {where}}));
        for (int32_t r = 0; r < n; ++r) {
            IRInst* e = p.Use(b, {{values[r]}, {where}});
            e->ops[0].number = r;
            exports.push_back(e);
        }
        return exports;
    }
};

TEST_F(BurstAllocationTest, TheTempsOfAColorExportBurstGetConsecutiveRegisters) {
    for (int32_t width : {4, 16}) {
        SCOPED_TRACE(width);
        // The burst needs width registers in a row and the shared operand one more, which leaves a
        // single register to spare.
        target.gprs = width + 2;
        target.features.insert(108);
        Rebuild();
        std::vector<IRInst*> exports = ColorExports(width);
        Allocate(); // checks the group too
        ASSERT_EQ(graph->allocationGroups->Size(), 1u);
        // The starting register is left to the allocator; what matters is that export k sits
        // exactly k registers after the first.
        const int32_t first = RegOf(exports[0]);
        for (int32_t k = 0; k < width; ++k) EXPECT_EQ(RegOf(exports[k]), first + k);
    }
}

} // namespace
} // namespace sc
