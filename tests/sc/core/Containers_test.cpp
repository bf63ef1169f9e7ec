#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "CoreTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/DList.h"
#include "sc/core/GrowArray.h"
#include "sc/core/HashTable.h"

namespace sc {
namespace {

using test::TestAllocator;

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

class ArenaTest : public ::testing::Test {
protected:
    TestAllocator alloc;
    Compiler compiler{&TestAllocator::Alloc, &TestAllocator::Release, &alloc};
    Arena arena{&compiler};
    ~ArenaTest() override { arena.ReleaseAll(); }
};

TEST_F(ArenaTest, MallocZeroDoesNotMove) {
    void* a = arena.Malloc(0);
    void* b = arena.Malloc(0);
    EXPECT_EQ(a, b);
    void* c = arena.Malloc(4);
    EXPECT_EQ(a, c);
    EXPECT_NE(arena.Malloc(0), c);
}

TEST_F(ArenaTest, ChunksHaveMinimumPayloadAndLargeRequestsGetTheirOwn) {
    arena.Malloc(16);
    ASSERT_EQ(alloc.sizes.size(), 1u);
    EXPECT_EQ(alloc.sizes[0], Arena::kMinPayload + Arena::kChunkHeader);
    arena.Malloc(100000);
    ASSERT_EQ(alloc.sizes.size(), 2u);
    EXPECT_EQ(alloc.sizes[1], 100000 + Arena::kChunkHeader);
}

TEST_F(ArenaTest, RequestNotFittingStartsNewChunkAndAbandonsRemainder) {
    char* first = static_cast<char*>(arena.Malloc(Arena::kMinPayload - 64));
    char* big = static_cast<char*>(arena.Malloc(128)); // does not fit the 64 left
    EXPECT_EQ(alloc.calls, 2u);
    char* small = static_cast<char*>(arena.Malloc(8)); // would have fit the old chunk
    EXPECT_EQ(small, big + 128);
    EXPECT_FALSE(small > first && small < first + Arena::kMinPayload);
}

TEST_F(ArenaTest, FreeReclaimsOnlyLastAllocationWithFlagOn) {
    char* a = static_cast<char*>(arena.Malloc(32));
    std::memset(a, 0xAB, 32);
    arena.Free(a); // flag off: nothing
    EXPECT_EQ(static_cast<unsigned char>(a[0]), 0xAB);
    EXPECT_NE(arena.Malloc(8), a);

    arena.reclaim = 1;
    char* b = static_cast<char*>(arena.Malloc(32));
    char* c = static_cast<char*>(arena.Malloc(32));
    std::memset(b, 0xCD, 32);
    std::memset(c, 0xEF, 32);
    arena.Free(b); // not the last allocation
    EXPECT_EQ(static_cast<unsigned char>(b[0]), 0xCD);
    arena.Free(c);
    EXPECT_EQ(arena.Malloc(16), c);
}

// Malloc promises nothing about contents; Calloc clears whatever may have
// been used before: bytes Free took back and the used part of the chunk
// ReleaseKeepingChunk kept. Past that, a chunk still reads as the client
// gave it.
TEST_F(ArenaTest, CallocReadsZeroWhereverTheBytesWereUsedBefore) {
    arena.reclaim = 1;
    auto* a = static_cast<unsigned char*>(arena.Calloc(10, 8));
    EXPECT_TRUE(AllZero(a, 80));
    std::memset(a, 0xFF, 80);
    arena.Free(a);
    // Larger than the freed block: its dirty part and clean bytes behind it.
    auto* again = static_cast<unsigned char*>(arena.Calloc(30, 4));
    EXPECT_EQ(again, a);
    EXPECT_TRUE(AllZero(again, 120));
    std::memset(again, 0xFF, 120);
    arena.Free(again);
    auto* m = static_cast<unsigned char*>(arena.Malloc(40)); // dirties nothing new
    std::memset(m, 0xEE, 40);
    auto* behind = static_cast<unsigned char*>(arena.Calloc(1, 200)); // 80 dirty bytes, then clean ones
    EXPECT_EQ(behind, m + 40);
    EXPECT_TRUE(AllZero(behind, 200));
    std::memset(behind, 0xFF, 200);
    // The rest of the first chunk, then a second chunk.
    const size_t rest = Arena::kMinPayload - 240;
    auto* tail = static_cast<unsigned char*>(arena.Calloc(1, rest));
    EXPECT_TRUE(AllZero(tail, rest));
    std::memset(tail, 0xFF, rest);
    auto* next = static_cast<unsigned char*>(arena.Calloc(4, 100));
    EXPECT_EQ(alloc.calls, 2u);
    EXPECT_TRUE(AllZero(next, 400));
    auto* own = static_cast<unsigned char*>(arena.MallocOwnChunk(5000));
    EXPECT_TRUE(AllZero(own, 5000));
    std::memset(own, 0xFF, 5000);

    // The current chunk is kept (the first and the own chunk go back); it
    // reads zero again over what it held, then a new chunk follows.
    arena.ReleaseKeepingChunk();
    EXPECT_EQ(alloc.live.size(), 1u);
    for (int i = 0; i < 2; ++i) {
        auto* whole = static_cast<unsigned char*>(arena.Calloc(1, Arena::kMinPayload));
        EXPECT_TRUE(AllZero(whole, Arena::kMinPayload)) << i;
        std::memset(whole, 0xFF, Arena::kMinPayload);
    }
    EXPECT_EQ(alloc.calls, 4u);
}

// The kept chunk reads zero through Calloc however far it was used.
TEST_F(ArenaTest, TheKeptChunkReadsZeroPastEveryUsedLength) {
    const size_t used[] = {8, 1000, Arena::kMinPayload / 2, Arena::kMinPayload - 8, Arena::kMinPayload};
    for (size_t n : used) {
        arena.ReleaseAll();
        auto* p = static_cast<unsigned char*>(arena.Malloc(n));
        std::memset(p, 0xFF, n);
        arena.ReleaseKeepingChunk();
        auto* first = static_cast<unsigned char*>(arena.Calloc(1, 16));
        EXPECT_EQ(first, p) << n;
        auto* rest = static_cast<unsigned char*>(arena.Calloc(1, Arena::kMinPayload - 16));
        EXPECT_TRUE(AllZero(first, 16)) << n;
        EXPECT_TRUE(AllZero(rest, Arena::kMinPayload - 16)) << n;
    }
}

TEST_F(ArenaTest, ReleaseAllReturnsEveryChunk) {
    for (int i = 0; i < 5; ++i) arena.Malloc(Arena::kMinPayload);
    EXPECT_EQ(alloc.live.size(), 5u);
    arena.ReleaseAll();
    EXPECT_TRUE(alloc.live.empty());
    EXPECT_EQ(arena.chunks, nullptr);
    EXPECT_EQ(arena.bump, nullptr);
    EXPECT_EQ(arena.lastAllocation, nullptr);
    EXPECT_NE(arena.Malloc(4), nullptr); // usable again
}

TEST_F(ArenaTest, ReleaseKeepingChunkKeepsMinimumChunksAndFreesTheRest) {
    // Empty: nothing to keep.
    arena.ReleaseKeepingChunk();
    EXPECT_EQ(arena.chunks, nullptr);
    EXPECT_EQ(alloc.calls, 0u);

    arena.Malloc(Arena::kMinPayload - 16);                    // chunk 1, nearly full
    arena.MallocOwnChunk(64);                                 // own blocks behind it
    arena.MallocOwnChunk(Arena::kMinPayload);                 // (this one of a chunk's size)
    auto* b = static_cast<unsigned char*>(arena.Malloc(400)); // chunk 2, the current one
    std::memset(b, 0xFF, 400);
    ASSERT_EQ(alloc.calls, 4u);
    arena.ReleaseKeepingChunk();
    // Chunk 2 stays current; chunk 1 and both own blocks went back.
    EXPECT_EQ(alloc.live.size(), 1u);
    auto* again = static_cast<unsigned char*>(arena.Malloc(400));
    EXPECT_EQ(again, b);
    EXPECT_EQ(alloc.calls, 4u);
    // The kept chunk fills up to its end; then the client is asked again.
    arena.Malloc(Arena::kMinPayload - 400);
    EXPECT_EQ(alloc.calls, 4u);
    arena.Malloc(8);
    EXPECT_EQ(alloc.calls, 5u);

    // A chunk larger than the minimum is not kept.
    arena.ReleaseAll();
    EXPECT_TRUE(alloc.live.empty());
    arena.Malloc(100000);
    arena.ReleaseKeepingChunk();
    EXPECT_EQ(alloc.live.size(), 0u);
    EXPECT_EQ(arena.chunks, nullptr);
    EXPECT_EQ(arena.bump, nullptr);
}

TEST_F(ArenaTest, OwnChunkBlocksLeaveBumpAllocationAloneAndGoBackOneByOne) {
    char* before = static_cast<char*>(arena.Malloc(16));
    auto* own1 = static_cast<unsigned char*>(arena.MallocOwnChunk(300));
    auto* own2 = static_cast<unsigned char*>(arena.MallocOwnChunk(40000));
    auto* own3 = static_cast<unsigned char*>(arena.MallocOwnChunk(8));
    char* after = static_cast<char*>(arena.Malloc(16));
    // Bump allocation goes on in the chunk it was in.
    EXPECT_EQ(after, before + 16);
    EXPECT_EQ(alloc.live.size(), 4u);
    for (size_t i = 0; i < 40000; ++i) ASSERT_EQ(own2[i], 0) << i;
    std::memset(own1, 0x11, 300);
    std::memset(own2, 0x22, 40000);
    std::memset(own3, 0x33, 8);
    // The middle of the chunk list, then its first and last own chunk.
    arena.FreeOwnChunk(own2);
    EXPECT_EQ(alloc.live.size(), 3u);
    arena.FreeOwnChunk(own3);
    arena.FreeOwnChunk(own1);
    EXPECT_EQ(alloc.live.size(), 1u);
    arena.FreeOwnChunk(nullptr);
    arena.FreeOwnChunk(own1); // no longer in the list: nothing
    EXPECT_EQ(alloc.live.size(), 1u);
    EXPECT_EQ(arena.Malloc(16), after + 16);
}

TEST_F(ArenaTest, OwnChunkBlocksInAnEmptyArenaAreReleasedWithTheRest) {
    arena.MallocOwnChunk(64);
    auto* kept = static_cast<unsigned char*>(arena.MallocOwnChunk(64));
    EXPECT_EQ(arena.bump, nullptr);
    // The next bump allocation opens a chunk of its own in front of them.
    char* bumped = static_cast<char*>(arena.Malloc(32));
    EXPECT_EQ(alloc.live.size(), 3u);
    EXPECT_EQ(alloc.sizes.back(), Arena::kMinPayload + Arena::kChunkHeader);
    EXPECT_EQ(arena.Malloc(8), bumped + 32);
    arena.FreeOwnChunk(kept);
    EXPECT_EQ(alloc.live.size(), 2u);
    // Owners abandoned by a fatal error leave their blocks to ReleaseAll.
    arena.ReleaseAll();
    EXPECT_TRUE(alloc.live.empty());
}

TEST_F(ArenaTest, ImpossibleRequestsAreFatalOutOfMemory) {
    // Sizes near the limits would wrap or be compared as negative numbers;
    // each must end in fatal error 2 and never in a short block.
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 3, size_t{UINT32_MAX}, size_t{UINT32_MAX} - Arena::kChunkHeader + 1};
    for (size_t n : sizes) {
        compiler.errorCode = 0;
        try {
            arena.Malloc(n);
            ADD_FAILURE() << "no error for " << n;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code, 2u);
            EXPECT_EQ(compiler.errorCode, 2u);
        }
    }
    EXPECT_THROW(arena.Calloc(SIZE_MAX / 2, 4), FatalError);
}

TEST_F(ArenaTest, LargeRequestAsksForItsWholeSize) {
    // 2 GiB reads as negative when compared signed; it must still be asked
    // for in full, and the client's refusal is fatal error 2.
    alloc.maxSize = 1u << 20;
    EXPECT_THROW(arena.Malloc(0x80000000u), FatalError);
    ASSERT_EQ(alloc.refused.size(), 1u);
    EXPECT_EQ(alloc.refused[0], 0x80000000u + Arena::kChunkHeader);
    EXPECT_EQ(compiler.errorCode, 2u);
}

TEST_F(ArenaTest, ClientRefusalIsFatalOutOfMemory) {
    alloc.failAt = 1;
    try {
        arena.Malloc(8);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(e.code, 2u);
    }
}

TEST_F(ArenaTest, ArenaObjectsKnowTheirArena) {
    void* obj = ArenaNewWithHeader(24, &arena);
    EXPECT_EQ(ArenaOf(obj), &arena);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(obj) % alignof(void*), 0u);
}

class GrowArrayTest : public ArenaTest {};

TEST_F(GrowArrayTest, NewArrayAndAtPastEnd) {
    GrowArray* a = GrowArray::Create(&arena);
    EXPECT_EQ(a->Capacity(), 2u);
    EXPECT_EQ(a->Size(), 0u);
    a->At(5);
    EXPECT_EQ(a->Capacity(), 8u);
    EXPECT_EQ(a->Size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(a->Get(i), 0u);
}

// The arena hands out used bytes again; the slots an array makes live by
// reaching past its end must read zero all the same, on its first storage
// and on every growth.
TEST_F(GrowArrayTest, SlotsPastTheEndReadZeroOverUsedArenaBytes) {
    arena.reclaim = 1;
    const struct {
        uint32_t first, second; // indexes reached, in this order
    } cases[] = {{0, 1}, {1, 7}, {5, 40}, {0, 100}, {3, 3}};
    for (const auto& c : cases)
        for (GrowArray* (*make)(Arena*) :
             {+[](Arena* a) { return GrowArray::Create(a); }, +[](Arena* a) { return GrowArray::CreateWithRoom(a, 1); },
              +[](Arena* a) { return GrowArray::CreateWithRoom(a, 3); }}) {
            // Dirty the bytes the array's record and storage will take.
            void* used = arena.Malloc(4096);
            std::memset(used, 0xFF, 4096);
            arena.Free(used);
            GrowArray* a = make(&arena);
            *a->At(c.first) = 7;
            for (uint32_t i = 0; i < c.first; ++i) EXPECT_EQ(a->Get(i), 0u) << c.first << " " << i;
            *a->At(c.second) = 9;
            for (uint32_t i = 0; i < c.second; ++i)
                EXPECT_EQ(a->Get(i), i == c.first ? 7u : 0u) << c.first << "," << c.second << " " << i;
            EXPECT_EQ(a->Get(c.second), 9u);
            EXPECT_EQ(a->Size(), c.second + 1);
        }
}

TEST_F(GrowArrayTest, StorageIsTakenAtTheFirstElementAndGrowsFromTwo) {
    arena.Malloc(8); // opens the chunk
    char* before = arena.bump;
    GrowArray* a = GrowArray::Create(&arena);
    char* afterCreate = arena.bump;
    // An array never written takes nothing beyond its own record.
    EXPECT_EQ(static_cast<size_t>(afterCreate - before), kArenaHeaderSize + sizeof(GrowArray));
    EXPECT_EQ(a->Capacity(), 2u);
    EXPECT_EQ(a->Get(0), 0u);
    EXPECT_EQ(a->AtOrNull(0), nullptr);
    EXPECT_EQ(a->Top(), nullptr);
    EXPECT_EQ(a->Pop(), 0u);
    EXPECT_FALSE(a->Contains(0));
    EXPECT_FALSE(a->Remove(0));
    a->RemoveAt(0);
    a->Sort(nullptr); // nothing to compare
    EXPECT_EQ(arena.bump, afterCreate);

    // Capacities 2, 4, 8 as elements are added, the first two words taken
    // with the first element.
    const uint32_t expected[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i) {
        a->PushBackWord(100 + i);
        EXPECT_EQ(a->Capacity(), expected[i]) << "after element " << i;
        if (i == 0) EXPECT_EQ(arena.bump, afterCreate + 2 * sizeof(Word));
    }
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(a->Get(i), 100 + i);

    // The other ways in make the storage too.
    GrowArray* b = GrowArray::Create(&arena);
    *b->InsertAt(0) = 5;
    EXPECT_EQ(b->Size(), 1u);
    EXPECT_EQ(b->Get(0), 5u);
    GrowArray* c = GrowArray::Create(&arena);
    EXPECT_EQ(*c->At(3), 0u);
    EXPECT_EQ(c->Capacity(), 4u);
    EXPECT_EQ(c->Size(), 4u);
    GrowArray* d = GrowArray::Create(&arena);
    const Word nine = 9;
    EXPECT_EQ(*d->PushBackFrom(&nine), 9u);
    EXPECT_EQ(d->Capacity(), 2u);
}

// Reserve takes exactly the storage asked for, once, keeps what the array
// holds, and growth past it doubles from the reserved capacity.
// Made with room for its first words, an array is one block without an
// arena header: those elements take nothing more, and growing past them
// doubles from the room and keeps what it holds. No room is room for one.
TEST_F(GrowArrayTest, ArrayWithRoomIsOneBlock) {
    const struct {
        uint32_t room, words;             // asked, given
        std::vector<uint32_t> capacities; // after each element past the room
    } cases[] = {{3, 3, {6, 6, 6, 12}}, {2, 2, {4, 4, 8, 8}}, {0, 1, {2, 4, 4, 8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        arena.Malloc(8); // opens the chunk
        char* before = arena.bump;
        GrowArray* a = GrowArray::CreateWithRoom(&arena, c.room);
        char* after = arena.bump;
        EXPECT_EQ(static_cast<size_t>(after - before), sizeof(GrowArray) + c.words * sizeof(Word));
        EXPECT_EQ(a->Size(), 0u);
        EXPECT_EQ(a->Get(0), 0u);
        EXPECT_EQ(a->Pop(), 0u);
        a->PushBackWord(1);
        if (c.words > 1) *a->At(c.words - 1) = c.words;
        EXPECT_EQ(arena.bump, after);
        for (uint32_t i = 0; i < c.capacities.size(); ++i) {
            a->PushBackWord(100 + i);
            EXPECT_EQ(a->Capacity(), c.capacities[i]) << i;
        }
        EXPECT_EQ(a->Get(0), 1u);
        for (uint32_t i = 1; i + 1 < c.words; ++i) EXPECT_EQ(a->Get(i), 0u) << i;
        if (c.words > 1) EXPECT_EQ(a->Get(c.words - 1), c.words);
        for (uint32_t i = 0; i < c.capacities.size(); ++i) EXPECT_EQ(a->Get(c.words + i), 100 + i) << i;
    }
}

TEST_F(GrowArrayTest, ReserveTakesTheAskedStorageOnceAndKeepsTheElements) {
    arena.Malloc(8); // opens the chunk
    GrowArray* a = GrowArray::Create(&arena);
    char* before = arena.bump;
    a->Reserve(5);
    EXPECT_EQ(arena.bump, before + 5 * sizeof(Word));
    EXPECT_EQ(a->Capacity(), 5u);
    EXPECT_EQ(a->Size(), 0u);
    for (uint32_t i = 0; i < 5; ++i) a->PushBackWord(10 + i);
    EXPECT_EQ(arena.bump, before + 5 * sizeof(Word)); // no storage taken while within it
    a->Reserve(3);                                    // smaller: nothing happens
    a->Reserve(5);
    EXPECT_EQ(a->Capacity(), 5u);
    EXPECT_EQ(arena.bump, before + 5 * sizeof(Word));
    a->PushBackWord(15);
    EXPECT_EQ(a->Capacity(), 10u);
    a->Reserve(12);
    EXPECT_EQ(a->Capacity(), 12u);
    EXPECT_EQ(a->Size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(a->Get(i), 10 + i);
    EXPECT_EQ(a->Get(6), 0u);
}

TEST_F(GrowArrayTest, AtSizeAppendsZeroAndExtensionClearsStaleSlots) {
    GrowArray* a = GrowArray::Create(&arena);
    a->PushBackWord(7);
    a->PushBackWord(8);
    a->RemoveAt(1); // slot 1 keeps a stale 8 behind the end
    EXPECT_EQ(*a->At(1), 0u);
    EXPECT_EQ(a->Size(), 2u);
    // Past the end by more than one: every slot on the way reads zero.
    a->PushBackWord(9);
    a->PushBackWord(10);
    a->RemoveRange(2, 2);
    EXPECT_EQ(*a->At(3), 0u);
    EXPECT_EQ(a->Size(), 4u);
    EXPECT_EQ(a->Get(0), 7u);
    EXPECT_EQ(a->Get(2), 0u);
    // At the size with no room left: the array grows and keeps its words.
    do a->PushBackWord(5);
    while (a->Size() < a->Capacity());
    const uint32_t full = a->Size();
    EXPECT_EQ(*a->At(full), 0u);
    EXPECT_EQ(a->Size(), full + 1);
    EXPECT_EQ(a->Get(0), 7u);
    EXPECT_EQ(a->Get(full - 1), 5u);
}

TEST_F(GrowArrayTest, InsertRemoveContains) {
    GrowArray* a = GrowArray::Create(&arena);
    for (Word w : {1, 2, 3}) a->PushBackWord(w);
    *a->InsertAt(0) = 9;
    *a->InsertAt(2) = 8;
    std::vector<Word> got(a->data, a->data + a->Size());
    EXPECT_EQ(got, (std::vector<Word>{9, 1, 8, 2, 3}));
    EXPECT_TRUE(a->Remove(8));
    EXPECT_FALSE(a->Remove(42));
    a->RemoveAt(99);
    EXPECT_EQ(a->Size(), 4u);
    EXPECT_TRUE(a->Contains(3));
    EXPECT_FALSE(a->Contains(8));
    *a->InsertAt(6) = 5; // beyond the end: the gap reads as zeros
    EXPECT_EQ(a->Size(), 7u);
    EXPECT_EQ(a->Get(4), 0u);
    EXPECT_EQ(a->Get(5), 0u);
    EXPECT_EQ(a->Get(6), 5u);
}

// A range leaves whole when it lies inside, as far as the end when it runs
// past it, and not at all from the end on; the rest keep their order.
TEST_F(GrowArrayTest, RemoveRangeTakesWhatExistsOfTheRange) {
    struct Case {
        uint32_t at, count;
        std::vector<Word> left;
    };
    const Case cases[] = {
        {0, 3, {4, 5, 6}},          {2, 3, {1, 2, 6}},          {4, 3, {1, 2, 3, 4}}, {5, 1, {1, 2, 3, 4, 5}},
        {6, 3, {1, 2, 3, 4, 5, 6}}, {1, 0, {1, 2, 3, 4, 5, 6}}, {0, 9, {}},
    };
    for (const Case& c : cases) {
        GrowArray* a = GrowArray::Create(&arena);
        for (Word w : {1, 2, 3, 4, 5, 6}) a->PushBackWord(w);
        a->RemoveRange(c.at, c.count);
        EXPECT_EQ(std::vector<Word>(a->data, a->data + a->Size()), c.left) << c.at << " " << c.count;
    }
}

TEST_F(GrowArrayTest, PushBackFromAppendsACopyAndAnswersTheNewElement) {
    GrowArray* a = GrowArray::Create(&arena);
    const Word seven = 7;
    Word* first = a->PushBackFrom(&seven);
    EXPECT_EQ(first, a->data);
    EXPECT_EQ(*first, 7u);
    // Copies of its own elements, across the growth from 2 to 4 and 4 to 8:
    // the value is taken before the data moves.
    for (uint32_t i = 1; i < 6; ++i) {
        Word* added = a->PushBackFrom(a->data + (i - 1));
        EXPECT_EQ(added, a->data + i);
        *added += 1;
    }
    std::vector<Word> got(a->data, a->data + a->Size());
    EXPECT_EQ(got, (std::vector<Word>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(a->Capacity(), 8u);
}

TEST_F(GrowArrayTest, HugeIndexIsFatalNotEndless) {
    GrowArray* a = GrowArray::Create(&arena);
    EXPECT_THROW(a->At(0x80000001u), FatalError);
}

std::vector<std::pair<Word, Word>> gCompared;
int ByKey(Word a, Word b) {
    gCompared.emplace_back(a, b);
    return static_cast<int>(a >> 8) - static_cast<int>(b >> 8);
}

TEST_F(GrowArrayTest, SortUsesShellGapSequence) {
    // Size 5: the first term of 1, 4, 13 not below 5 is 13, so the first gap is 4.
    GrowArray* a = GrowArray::Create(&arena);
    for (Word w : {0x500, 0x401, 0x302, 0x203, 0x104}) a->PushBackWord(w);
    gCompared.clear();
    a->Sort(&ByKey);
    ASSERT_FALSE(gCompared.empty());
    EXPECT_EQ(gCompared[0], (std::pair<Word, Word>{0x500, 0x104}));
    std::vector<Word> got(a->data, a->data + 5);
    EXPECT_EQ(got, (std::vector<Word>{0x104, 0x203, 0x302, 0x401, 0x500}));
}

TEST_F(GrowArrayTest, SortOfEqualKeysFollowsTheProcedureNotStability) {
    // Keys (high byte) 1 1 0 0 0: the gap-4 pass moves the last 0 to the
    // front and the first 1 to the end, past its equal neighbour, so the
    // result is not what a stable sort gives.
    GrowArray* a = GrowArray::Create(&arena);
    for (Word w : {0x100, 0x101, 0x002, 0x003, 0x004}) a->PushBackWord(w);
    a->Sort(&ByKey);
    std::vector<Word> got(a->data, a->data + 5);
    EXPECT_EQ(got, (std::vector<Word>{0x004, 0x002, 0x003, 0x101, 0x100}));
    std::vector<Word> stable = {0x100, 0x101, 0x002, 0x003, 0x004};
    std::stable_sort(stable.begin(), stable.end(), [](Word x, Word y) { return (x >> 8) < (y >> 8); });
    EXPECT_NE(got, stable);
    // Size 1 has gap 0 and is left alone.
    GrowArray* one = GrowArray::Create(&arena);
    one->PushBackWord(3);
    gCompared.clear();
    one->Sort(&ByKey);
    EXPECT_TRUE(gCompared.empty());
}

uint32_t LowHash(Word k) { return static_cast<uint32_t>(k & 0xFF); }
int SameLow16(Word stored, Word key) { return (stored & 0xFFFF) == (key & 0xFFFF) ? 0 : 1; }

class HashTableTest : public ArenaTest {};

TEST_F(HashTableTest, BucketCountIsPowerOfTwoAtLeastTwo) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {16, 16}, {17, 32}};
    for (auto [ask, want] : cases) {
        HashTable* t = HashTable::Create(&arena, &SameLow16, &LowHash, ask);
        EXPECT_EQ(t->BucketCount(), want) << ask;
    }
}

TEST_F(HashTableTest, ThirdElementInOneBucketRehashesAndReversesOrder) {
    HashTable* t = HashTable::Create(&arena, &SameLow16, &LowHash, 2);
    // Equal under the equality function (same low 16 bits), distinct words.
    EXPECT_EQ(t->Insert(0x10000), 1u);
    EXPECT_EQ(t->Insert(0x20000), 2u);
    EXPECT_EQ(t->Find(0), 0x20000u); // front insertion: newest first
    EXPECT_EQ(t->BucketCount(), 2u);
    EXPECT_EQ(t->Insert(0x30000), 3u);
    EXPECT_EQ(t->BucketCount(), 4u);
    // The rehash moved them last to first: the oldest is now found first.
    EXPECT_EQ(t->Find(0), 0x10000u);
    ASSERT_NE(t->Bucket(2), nullptr); // sibling bucket created though empty
    EXPECT_EQ(t->Bucket(2)->Size(), 0u);
}

TEST_F(HashTableTest, FindRemoveAndCounter) {
    HashTable* t = HashTable::Create(&arena, &SameLow16, &LowHash, 8);
    t->Insert(5);
    t->Insert(0x10005);
    t->Insert(6);
    bool found = true;
    EXPECT_EQ(t->Find(7, &found), 0u);
    EXPECT_FALSE(found);
    t->Remove(5); // removes the front one (0x10005)
    EXPECT_EQ(t->Find(5), 5u);
    t->Remove(99);
    EXPECT_EQ(t->InsertionCount(), 3u);
    EXPECT_EQ(t->Insert(9), 4u);
}

TEST_F(HashTableTest, IterationOrderAfterRehash) {
    HashTable* t = HashTable::Create(&arena, &SameLow16, &LowHash, 2);
    // Distinct keys: hash = low byte.
    for (Word w : {1, 3, 5, 7, 2, 4}) t->Insert(w);
    ASSERT_GT(t->BucketCount(), 2u);
    std::vector<Word> visited;
    HashTable::Iterator it;
    for (it.Begin(t); !it.AtEnd(); it.Next()) visited.push_back(it.Current());
    // Expected: buckets ascending, each from its back to its front (the
    // storage keeps the front last).
    std::vector<Word> expect;
    for (uint32_t b = 0; b < t->BucketCount(); ++b) {
        GrowArray* g = t->Bucket(b);
        if (g == nullptr) continue;
        for (uint32_t i = 0; i < g->Size(); ++i) expect.push_back(g->data[i]);
    }
    EXPECT_EQ(visited, expect);
    std::vector<Word> sorted = visited;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<Word>{1, 2, 3, 4, 5, 7}));
    // With 4 buckets after one rehash the order is fully determined:
    EXPECT_EQ(t->BucketCount(), 4u);
    EXPECT_EQ(visited, (std::vector<Word>{4, 5, 1, 2, 3, 7}));
}

// One bucket under a growing table: the newest equal element answers, a
// removal takes the one Find gives and keeps the others' order, a bucket
// that outgrows the count doubles the table and reverses what stays
// together, and iteration walks each bucket oldest first. The words share
// their low 16 bits (equal keys) and their low byte (one bucket). The same
// for buckets made with room for more words: capacities decide no order.
TEST_F(HashTableTest, OneBucketFrontOrderThroughRemovalAndGrowth) {
    struct Step {
        char op; // 'i' insert, 'r' remove key 0
        Word word;
        Word find;              // what Find(0) gives afterwards (0: none)
        uint32_t buckets;       // bucket count afterwards
        std::vector<Word> walk; // iteration afterwards
    };
    const Step steps[] = {
        {'r', 0, 0, 2, {}},
        {'i', 0x10000, 0x10000, 2, {0x10000}},
        {'r', 0, 0, 2, {}},
        {'i', 0x10000, 0x10000, 2, {0x10000}},
        {'i', 0x20000, 0x20000, 2, {0x10000, 0x20000}},
        {'r', 0, 0x10000, 2, {0x10000}},
        {'i', 0x20000, 0x20000, 2, {0x10000, 0x20000}},
        // Third in a bucket of a 2-bucket table: doubled, order reversed.
        {'i', 0x30000, 0x10000, 4, {0x30000, 0x20000, 0x10000}},
        // Four fit in a bucket of a 4-bucket table.
        {'i', 0x40000, 0x40000, 4, {0x30000, 0x20000, 0x10000, 0x40000}},
        {'r', 0, 0x10000, 4, {0x30000, 0x20000, 0x10000}},
        {'r', 0, 0x20000, 4, {0x30000, 0x20000}},
        {'i', 0x50000, 0x50000, 4, {0x30000, 0x20000, 0x50000}},
        {'i', 0x60000, 0x60000, 4, {0x30000, 0x20000, 0x50000, 0x60000}},
        // The fifth doubles it again: 8 buckets, reversed once more.
        {'i', 0x70000, 0x30000, 8, {0x70000, 0x60000, 0x50000, 0x20000, 0x30000}},
        {'r', 0, 0x20000, 8, {0x70000, 0x60000, 0x50000, 0x20000}},
    };
    for (const uint32_t room : {GrowArray::kFirstCapacity, 8u}) {
        SCOPED_TRACE(room);
        HashTable* t = HashTable::Create(&arena, &SameLow16, &LowHash, 2);
        t->bucketRoom = room;
        for (size_t i = 0; i < std::size(steps); ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE(i);
            if (s.op == 'i')
                t->Insert(s.word);
            else
                t->Remove(0);
            bool found = false;
            EXPECT_EQ(t->Find(0, &found), s.find);
            EXPECT_EQ(found, s.find != 0);
            EXPECT_EQ(t->BucketCount(), s.buckets);
            std::vector<Word> walk;
            HashTable::Iterator it;
            for (it.Begin(t); !it.AtEnd(); it.Next()) walk.push_back(it.Current());
            EXPECT_EQ(walk, s.walk);
            if (const GrowArray* g = t->Bucket(0); g != nullptr && g->Size() <= room) EXPECT_GE(g->Capacity(), room);
        }
    }
}

// The map keeps the same front: the newest pair of a key answers, a pair
// already there is not added again wherever it lies in the bucket, and a
// doubling reverses the pairs of one bucket.
TEST_F(HashTableTest, HashMapFrontOrderThroughGrowth) {
    HashMap* m = HashMap::Create(&arena, &SameLow16, &LowHash, 2);
    EXPECT_EQ(m->Insert(0x10, 1), 1u);
    EXPECT_EQ(m->Insert(0x10010, 2), 2u);
    EXPECT_EQ(m->Lookup(0x10), 2u);
    EXPECT_EQ(m->Insert(0x10, 1), 2u);    // the older pair, behind the front
    EXPECT_EQ(m->Insert(0x10010, 2), 2u); // the front pair
    EXPECT_EQ(m->BucketCount(), 2u);
    EXPECT_EQ(m->Insert(0x20010, 3), 3u); // third in the bucket: doubled
    EXPECT_EQ(m->BucketCount(), 4u);
    EXPECT_EQ(m->Lookup(0x10), 1u);
    EXPECT_EQ(m->Insert(0x30010, 4), 4u);
    EXPECT_EQ(m->Lookup(0x10), 4u);
    std::vector<Word> values;
    HashTable::Iterator it;
    for (it.Begin(m); !it.AtEnd(); it.Next()) values.push_back(reinterpret_cast<HashMap::Node*>(it.Current())->value);
    EXPECT_EQ(values, (std::vector<Word>{3, 2, 1, 4}));
}

// A bucket's first words lie in its own block, right behind its header and
// before the next bucket made: buckets made back to back keep their
// elements apart while they fill those words and grow past them in turns,
// and storage given back by Clear is filled again cleanly.
TEST_F(HashTableTest, BucketsMadeBackToBackGrowApart) {
    HashMap* m = HashMap::Create(&arena, &SameLow16, &LowHash, 16);
    auto bucketWords = [&](uint32_t b) {
        std::vector<Word> v;
        if (const GrowArray* g = m->Bucket(b))
            for (uint32_t i = 0; i < g->Size(); ++i) v.push_back(reinterpret_cast<HashMap::Node*>(g->data[i])->value);
        return v;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Keys 1 and 2 pick buckets 1 and 2; each new key shadows the last.
        for (Word n = 0; n < 5; ++n) {
            m->Insert(1 + (n << 16), 100 + n);
            m->Insert(2 + (n << 16), 200 + n);
        }
        EXPECT_EQ(m->BucketCount(), 16u);
        EXPECT_EQ(bucketWords(1), (std::vector<Word>{100, 101, 102, 103, 104}));
        EXPECT_EQ(bucketWords(2), (std::vector<Word>{200, 201, 202, 203, 204}));
        EXPECT_EQ(m->Lookup(1), 104u);
        EXPECT_EQ(m->Lookup(2), 204u);
        m->Clear();
        EXPECT_EQ(m->Bucket(1), nullptr);
        EXPECT_EQ(m->Lookup(1), 0u);
    }
}

TEST_F(HashTableTest, EmptyTableIterationEndsAtOnce) {
    HashTable* t = HashTable::Create(&arena, &SameLow16, &LowHash, 4);
    HashTable::Iterator it;
    it.Begin(t);
    EXPECT_TRUE(it.AtEnd());
}

// A caller that hashed already gets the table the plain calls make: the
// same buckets in the same order through growth, and the same answers,
// duplicates under the equality included.
TEST_F(HashTableTest, HashedInsertAndFindMatchThePlainCalls) {
    HashTable* plain = HashTable::Create(&arena, &SameLow16, &LowHash, 2);
    HashTable* hashed = HashTable::Create(&arena, &SameLow16, &LowHash, 2);
    bool found = true;
    EXPECT_EQ(hashed->FindHashed(5, LowHash(5), &found), 0u);
    EXPECT_FALSE(found);
    const Word words[] = {1, 3, 0x10001, 5, 7, 2, 0x20001, 4, 0x10003, 9, 11, 0x30001};
    for (Word w : words) EXPECT_EQ(hashed->InsertHashed(w, LowHash(w)), plain->Insert(w));
    ASSERT_EQ(hashed->BucketCount(), plain->BucketCount());
    ASSERT_GT(plain->BucketCount(), 2u); // grown at least once
    auto order = [](const HashTable* t) {
        std::vector<Word> v;
        HashTable::Iterator it;
        for (it.Begin(t); !it.AtEnd(); it.Next()) v.push_back(it.Current());
        return v;
    };
    EXPECT_EQ(order(hashed), order(plain));
    for (Word key : {Word{1}, Word{3}, Word{4}, Word{6}, Word{0x40001}, Word{11}}) {
        bool a = false, b = false;
        EXPECT_EQ(hashed->FindHashed(key, LowHash(key), &a), plain->Find(key, &b)) << key;
        EXPECT_EQ(a, b) << key;
    }
}

// A table whose bucket array waits for the first insertion behaves as one
// made with it: empty, it answers nothing and holds no storage (also after a
// rehash, which doubles the count it will have); filled, it grows and
// iterates exactly like the other, and freeing the buckets starts it over.
TEST_F(HashTableTest, DeferredBucketsGiveTheTableCreateMakes) {
    auto order = [](const HashTable* t) {
        std::vector<Word> v;
        HashTable::Iterator it;
        for (it.Begin(t); !it.AtEnd(); it.Next()) v.push_back(it.Current());
        return v;
    };
    for (const uint32_t ask : {0u, 2u, 5u}) {
        SCOPED_TRACE(ask);
        HashTable* now = HashTable::Create(&arena, &SameLow16, &LowHash, ask);
        HashTable* later = HashTable::CreateDeferred(&arena, &SameLow16, &LowHash, ask);
        EXPECT_EQ(later->buckets, nullptr);
        EXPECT_EQ(later->BucketCount(), now->BucketCount());
        EXPECT_EQ(later->Bucket(0), nullptr);
        bool found = true;
        EXPECT_EQ(later->Find(1, &found), 0u);
        EXPECT_FALSE(found);
        EXPECT_EQ(later->FindHashed(1, LowHash(1), &found), 0u);
        later->Remove(1);
        EXPECT_TRUE(order(later).empty());
        EXPECT_EQ(later->buckets, nullptr);
        if (ask == 5) {
            now->Rehash();
            later->Rehash();
            EXPECT_EQ(later->buckets, nullptr);
            EXPECT_EQ(later->BucketCount(), now->BucketCount());
        }
        const Word words[] = {1, 3, 0x10001, 5, 7, 2, 0x20001, 4, 0x10003, 9, 11, 0x30001, 0x10001};
        for (Word w : words) EXPECT_EQ(later->Insert(w), now->Insert(w));
        EXPECT_NE(later->buckets, nullptr);
        EXPECT_EQ(later->BucketCount(), now->BucketCount());
        EXPECT_EQ(order(later), order(now));
        for (Word key : {Word{1}, Word{4}, Word{6}, Word{0x30001}}) {
            bool a = false, b = false;
            EXPECT_EQ(later->Find(key, &a), now->Find(key, &b)) << key;
            EXPECT_EQ(a, b) << key;
        }
        later->FreeBuckets();
        now->FreeBuckets();
        EXPECT_EQ(later->Insert(6), now->Insert(6));
        EXPECT_EQ(order(later), order(now));
    }
}

TEST_F(HashTableTest, HashMapDuplicatesAndShadowing) {
    HashMap* m = HashMap::Create(&arena, &SameLow16, &LowHash, 4);
    EXPECT_EQ(m->Insert(10, 100), 1u);
    EXPECT_EQ(m->Insert(10, 100), 1u); // same pair: unchanged
    EXPECT_EQ(m->Bucket(10 & 3)->Size(), 1u);
    EXPECT_EQ(m->Insert(10, 200), 2u); // same key, new value: in front
    EXPECT_EQ(m->Lookup(10), 200u);
    bool found = true;
    EXPECT_EQ(m->Lookup(11, &found), 0u);
    EXPECT_FALSE(found);
    m->Clear();
    EXPECT_EQ(m->Lookup(10), 0u);
    EXPECT_EQ(m->BucketCount(), 4u);
    EXPECT_EQ(m->Insert(10, 300), 3u); // counter not reset
    EXPECT_EQ(m->Lookup(10), 300u);
}

TEST_F(HashTableTest, HashMapRehashHashesKeys) {
    HashMap* m = HashMap::Create(&arena, &SameLow16, &LowHash, 2);
    for (Word k = 0; k < 16; ++k) m->Insert(k * 2, k + 1000);
    for (Word k = 0; k < 16; ++k) EXPECT_EQ(m->Lookup(k * 2), k + 1000);
    EXPECT_GT(m->BucketCount(), 2u);
}

struct Item : DListNode {
    explicit Item(int v) : value(v) {}
    int value;
};

class DListTest : public ArenaTest {};

TEST_F(DListTest, AppendPrependCountUnlink) {
    DList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0u);
    Item* a = ArenaNew<Item>(&arena, 1);
    Item* b = ArenaNew<Item>(&arena, 2);
    Item* c = ArenaNew<Item>(&arena, 3);
    list.Append(b);
    list.Prepend(a);
    list.Append(c);
    EXPECT_EQ(list.Count(), 3u);
    std::vector<int> fwd, back;
    for (DListNode* p = list.First(); p->next != nullptr; p = p->next) fwd.push_back(static_cast<Item*>(p)->value);
    for (DListNode* p = list.Last(); p->prev != nullptr; p = p->prev) back.push_back(static_cast<Item*>(p)->value);
    EXPECT_EQ(fwd, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(back, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(b->Unlink(), c);
    EXPECT_EQ(b->next, c); // own links left as they were
    EXPECT_EQ(list.Count(), 2u);
    Item* d = ArenaNew<Item>(&arena, 4);
    d->InsertAfter(a);
    Item* e = ArenaNew<Item>(&arena, 5);
    e->InsertBefore(a);
    fwd.clear();
    for (DListNode* p = list.First(); p->next != nullptr; p = p->next) fwd.push_back(static_cast<Item*>(p)->value);
    EXPECT_EQ(fwd, (std::vector<int>{5, 1, 4, 3}));
}

TEST_F(DListTest, UnlinkOnlyElementLeavesEmpty) {
    DList list;
    Item* a = ArenaNew<Item>(&arena, 1);
    list.Append(a);
    a->Unlink();
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(DListTest, DeleteAllReclaimsLastBlockAndEmpties) {
    arena.reclaim = 1;
    DList list;
    Item* a = ArenaNew<Item>(&arena, 1);
    Item* b = ArenaNew<Item>(&arena, 2);
    list.Append(a);
    list.Append(b);
    char* blockB = reinterpret_cast<char*>(b) - kArenaHeaderSize;
    list.DeleteAll();
    EXPECT_TRUE(list.IsEmpty());
    // b was the last allocation: its block is back and handed out again.
    EXPECT_EQ(arena.Malloc(8), blockB);
}

class BitSetTest : public ArenaTest {};

TEST_F(BitSetTest, CreateSetClearFindFirst) {
    BitSet* s = BitSet::Create(70, &arena);
    EXPECT_EQ(s->WordCount(), 3u);
    EXPECT_EQ(s->FindFirstSet(), -1);
    s->Set(69);
    s->Set(33);
    EXPECT_EQ(s->Words()[1], 2u);
    EXPECT_EQ(s->FindFirstSet(), 33);
    s->Clear(33);
    EXPECT_EQ(s->FindFirstSet(), 69);
    s->Set(70); // past the bit count: ignored
    EXPECT_FALSE(s->Test(70));
    s->ClearAll();
    EXPECT_EQ(s->FindFirstSet(), -1);
    BitSet* empty = BitSet::Create(0, &arena);
    EXPECT_EQ(empty->WordCount(), 0u);
    EXPECT_EQ(empty->FindFirstSet(), -1);
    EXPECT_EQ(empty->FindClearRun(1), -1);
    EXPECT_EQ(empty->FindClearRun(0), 0);
}

TEST_F(BitSetTest, FindClearRun) {
    BitSet* s = BitSet::Create(5, &arena);
    s->Set(2);
    EXPECT_EQ(s->FindClearRun(3), -1);
    EXPECT_EQ(s->FindClearRun(2), 0);
    s->Set(0);
    EXPECT_EQ(s->FindClearRun(2), 3);
    EXPECT_EQ(s->FindClearRun(1), 1);
    EXPECT_EQ(s->FindClearRun(6), -1);
}

TEST_F(BitSetTest, FindLastClearStopsAtTheBitCount) {
    BitSet* s = BitSet::Create(40, &arena);
    EXPECT_EQ(s->FindLastClear(), 39);
    for (uint32_t i = 20; i < 40; ++i) s->Set(i);
    EXPECT_EQ(s->FindLastClear(), 19); // the clear bits of the last word's tail are no bits
    for (uint32_t i = 0; i < 20; ++i) s->Set(i);
    EXPECT_EQ(s->FindLastClear(), -1);
    EXPECT_EQ(BitSet::Create(0, &arena)->FindLastClear(), -1);
}

TEST_F(BitSetTest, GrowInsideLastWordOnly) {
    BitSet* full = BitSet::Create(32, &arena);
    EXPECT_FALSE(full->Grow(1));
    EXPECT_EQ(full->BitCount(), 32u);
    BitSet* s = BitSet::Create(31, &arena);
    s->Words()[0] = 0xFFFFFFFFu; // stale bit 31 beyond the count
    EXPECT_TRUE(s->Grow(1));
    EXPECT_EQ(s->BitCount(), 32u);
    EXPECT_FALSE(s->Test(31));
    EXPECT_FALSE(s->Grow(UINT32_MAX));
}

TEST_F(BitSetTest, OrWithSmallerLeavesExtraWords) {
    BitSet* big = BitSet::Create(96, &arena);
    BitSet* small = BitSet::Create(32, &arena);
    big->Set(80);
    small->Set(3);
    big->OrWith(*small);
    EXPECT_TRUE(big->Test(3));
    EXPECT_TRUE(big->Test(80));
    EXPECT_EQ(big->Words()[1], 0u);
    small->OrWith(*big); // only the shared word
    EXPECT_EQ(small->Words()[0], 8u);
}

} // namespace
} // namespace sc
