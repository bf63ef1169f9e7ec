// Writes that leave channels of a temporary unwritten, made as the IL
// translation makes them (no prior-value source): in SSA form every value
// has a register of its own, so such a write must take the channels it
// leaves alone from the earlier value. Each program runs on the reference
// evaluator before SSA construction, in SSA form and after out-of-SSA, on
// every path, and must give the same outputs.

#include <functional>

#include "sc/opt/PhiReplace.h"
#include "tests/sc/opt/SSATestSupport.h"

namespace sc {
namespace {

using eval::Reading;
using opt_test::Src;
using opt_test::Swz;

constexpr uint32_t kMaskX = 0x01010100;
constexpr uint32_t kMaskY = 0x01010001;
constexpr uint32_t kMaskZW = 0x00000101;
constexpr uint32_t kReadX = 0x00000000;
constexpr uint32_t kReadY = 0x01010101;

class PartialWriteTest : public opt_test::SSAFixture {
protected:
    IRInst* Write(IROp op, int32_t dst, std::initializer_list<Src> sources, uint32_t mask) {
        return Emit(b->Current(), op, dst, sources, 0, mask);
    }

    // The outputs of every run: before, in SSA form, after out-of-SSA.
    struct Runs {
        std::string before, ssa, allocated;
    };
    // Builds the program (which answers the IF whose branch is chosen, or
    // null), and runs it with the given options on, along either branch.
    std::vector<Runs> RunAll(const std::function<IfHeaderBlock*()>& program, std::initializer_list<uint32_t> options,
                             uint32_t loopTrips = 0) {
        std::vector<Runs> runs;
        for (uint32_t side = 0; side < 2; ++side) {
            TearDown();
            SetUp();
            for (uint32_t o : options) Enable(o);
            IfHeaderBlock* h = program();
            Finish();
            std::map<const Block*, uint32_t> choice;
            if (h != nullptr) choice[h] = side;
            std::map<const Block*, uint32_t> loops;
            if (loopTrips != 0)
                for (Block* blk : graph_test::Blocks(graph))
                    if (blk->IsLoopHeader()) loops[blk] = loopTrips;
            Runs r;
            r.before = Run(Reading::Registers, choice, loops).Text();
            BuildSSA(graph);
            r.ssa = Run(Reading::SSA, choice, loops).Text();
            PhiReplace(graph);
            r.allocated = Run(Reading::Allocated, choice, loops).Text();
            runs.push_back(r);
            if (h == nullptr) break;
        }
        return runs;
    }
};

struct Program {
    const char* name;
    // What the program outputs, along the first branch and the second.
    std::vector<std::string> outputs;
    std::function<IfHeaderBlock*()> build;
};

TEST_F(PartialWriteTest, KeptChannelsComeFromTheEarlierWrites) {
    std::vector<Program> programs = {
        {"x, y and zw written one by one",
         {"(1.000000,2.000000,3.000000,3.000000)"},
         [&]() -> IfHeaderBlock* {
             Write(IROp::MOV_V, 1, {1.0}, kMaskX);
             Write(IROp::MOV_V, 1, {2.0}, kMaskY);
             Write(IROp::MOV_V, 1, {3.0}, kMaskZW);
             Out(0, 1);
             return nullptr;
         }},
        {"two one-channel results read by channel",
         {"(15.000000,15.000000,15.000000,15.000000)"},
         [&]() -> IfHeaderBlock* {
             Write(IROp::ADD_V, 2, {1.0, 2.0}, kMaskX);
             Write(IROp::MUL_V, 2, {3.0, 4.0}, kMaskY);
             Alu(IROp::ADD_V, 3, {Swz(2, kReadX), Swz(2, kReadY)});
             Out(0, 3);
             return nullptr;
         }},
        {"one channel over a whole write, reading it",
         {"(1.000000,6.000000,1.000000,1.000000)"},
         [&]() -> IfHeaderBlock* {
             Mov(1, 1.0);
             Write(IROp::ADD_V, 1, {1, 5.0}, kMaskY);
             Out(0, 1);
             return nullptr;
         }},
        {"one channel in each branch, the other before the if",
         {"(1.000000,2.000000,0.000000,0.000000)", "(1.000000,3.000000,0.000000,0.000000)"},
         [&]() -> IfHeaderBlock* {
             Write(IROp::MOV_V, 1, {1.0}, kMaskX);
             IfHeaderBlock* h = b->If();
             Write(IROp::MOV_V, 1, {2.0}, kMaskY);
             b->Else();
             Write(IROp::MOV_V, 1, {3.0}, kMaskY);
             b->EndIf();
             Out(0, 1);
             return h;
         }},
        // No block reads r1 before writing it but for the kept channels of
        // the write after the join: x must still come through a phi.
        {"x in one branch, y after the join",
         {"(2.000000,3.000000,1.000000,1.000000)", "(1.000000,3.000000,1.000000,1.000000)"},
         [&]() -> IfHeaderBlock* {
             Mov(1, 1.0);
             IfHeaderBlock* h = b->If();
             Write(IROp::MOV_V, 1, {2.0}, kMaskX);
             b->EndIf();
             Write(IROp::MOV_V, 1, {3.0}, kMaskY);
             Out(0, 1);
             return h;
         }},
        {"channels carried around a loop",
         {"(8.000000,1.500000,5.000000,5.000000)"},
         [&]() -> IfHeaderBlock* {
             Mov(1, 1.0);
             b->Loop();
             Write(IROp::MUL_V, 1, {1, 2.0}, kMaskX);
             Write(IROp::MOV_V, 1, {5.0}, kMaskZW);
             b->EndLoop();
             Write(IROp::ADD_V, 1, {1, 0.5}, kMaskY);
             Out(0, 1);
             return nullptr;
         }},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        for (auto options : {std::initializer_list<uint32_t>{}, std::initializer_list<uint32_t>{7, 8, 9, 10, 19}}) {
            const std::vector<Runs> runs = RunAll(p.build, options, 3);
            ASSERT_EQ(runs.size(), p.outputs.size());
            for (size_t k = 0; k < runs.size(); ++k) {
                EXPECT_NE(runs[k].before.find(p.outputs[k]), std::string::npos) << runs[k].before;
                EXPECT_EQ(runs[k].ssa, runs[k].before) << "path " << k;
                EXPECT_EQ(runs[k].allocated, runs[k].before) << "path " << k;
            }
        }
    }
}

} // namespace
} // namespace sc
