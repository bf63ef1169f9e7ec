#include <gtest/gtest.h>

#include <cstdlib>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/sched/LiveSet.h"

namespace sc {
namespace {

void* Alloc(void*, uint32_t size) { return std::calloc(1, size); }
void Release(void*, void* p) { std::free(p); }

class LiveSetTest : public ::testing::Test {
protected:
    Compiler compiler{&Alloc, &Release, nullptr};
    Arena arena{&compiler};
    ~LiveSetTest() override { arena.ReleaseAll(); }
};

TEST_F(LiveSetTest, ChannelBitsAreFourPerRegister) {
    BitSet* s = BitSet::Create(40, &arena);
    s->Set(3 * 4 + 2);
    EXPECT_TRUE(TestChannelBit(*s, 3, 2));
    EXPECT_FALSE(TestChannelBit(*s, 3, 1));
    EXPECT_FALSE(TestChannelBit(*s, 2, 2));
    EXPECT_FALSE(TestChannelBit(*s, 0x40000000u, 0)); // far past the set
}

TEST_F(LiveSetTest, UpdateLiveSetReportsChange) {
    BitSet* out = BitSet::Create(64, &arena);
    BitSet* in = BitSet::Create(64, &arena);
    BitSet* kill = BitSet::Create(64, &arena);
    out->Set(1);
    out->Set(40);
    kill->Set(40);
    EXPECT_TRUE(UpdateLiveSet(*out, *in, *kill));
    EXPECT_TRUE(in->Test(1));
    EXPECT_FALSE(in->Test(40));
    EXPECT_FALSE(UpdateLiveSet(*out, *in, *kill)); // nothing new
    in->Set(50);
    EXPECT_FALSE(UpdateLiveSet(*out, *in, *kill)); // in keeps its own bits
    EXPECT_TRUE(in->Test(50));
}

} // namespace
} // namespace sc
