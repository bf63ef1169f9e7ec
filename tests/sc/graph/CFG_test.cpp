/*
 * Tests the shader compiler's control-flow graph and the small tables and containers around it. A
 * typical test sets fields of `target`, calls Build() to get `graph`, grows it with a GraphBuilder
 * or loose instructions from Make(), runs one graph operation and then reads the public fields it
 * should have changed. Order matters: the register counts shape the bit sets while Build() runs,
 * whereas the register map, the fetch switch and the total register count are taken from `target`
 * at the time of the call. Tests that hang a local interface on the shared compiler must unhook it
 * before they return. The plain TEST cases at the tables and containers need no graph, and make
 * their own arenas where they need them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/core/HashTable.h"
#include "sc/core/RegTypes.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"

namespace sc {
namespace {

using graph_test::Blocks;
using graph_test::DumpGraph;
using graph_test::DumpShape;
using graph_test::FatalCodeOf;
using graph_test::GraphBuilder;
using graph_test::GraphFixture;
using graph_test::Insts;

class Graph : public GraphFixture {};

TEST_F(Graph, BuildFromILLaysDownTheRegisterStateAndTheTwoEnds) {
    // The four counts differ so that each class bound below shows which terms went into it: 40, 40
    // + 3 = 43, 43 + 5 = 48 and 48 + 2 = 50. The last sum is also the size of the two register
    // sets.
    target.gprs = 40;
    target.extra = 3;
    target.clauseTemps = 5;
    target.reserved = 2;
    target.literalRecords = 12;
    Build(kGraphKindVertex);
    EXPECT_EQ(graph->freeRegisters->BitCount(), 50u);
    EXPECT_EQ(graph->allocatableRegisters->BitCount(), 50u);
    // A set bit means a free register, so a search for one clear bit that finds nothing proves
    // that the whole set is free.
    EXPECT_EQ(graph->freeRegisters->FindClearRun(1), -1); // all free
    EXPECT_EQ(graph->thirdRegisterSet->BitCount(), 32u);
    // This set starts the other way round from the two above, with no bit set.
    EXPECT_EQ(graph->thirdRegisterSet->FindFirstSet(), -1);
    const std::vector<int32_t> bounds(graph->classBounds, graph->classBounds + 4);
    EXPECT_EQ(bounds, (std::vector<int32_t>{40, 43, 48, 50}));
    // Right after building, the bounds and their initial copy must agree.
    EXPECT_EQ(std::vector<int32_t>(graph->initialClassBounds, graph->initialClassBounds + 4), bounds);
    EXPECT_EQ(graph->resourceCount, 12u);
    const std::vector<Block*> blocks = Blocks(graph);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], graph->entry);
    EXPECT_EQ(blocks[1], graph->exit);
    EXPECT_EQ(graph->entry->graph, graph);
    EXPECT_EQ(graph->regTable->flag, 1u); // the vertex-shader flag
    // The whole call list is compared, so an extra call or a swapped order also fails. The number
    // is the shader kind, 0 for vertex.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"PrepareTables", "BeginShaderType 0"}));
}

TEST_F(Graph, FewRegistersStillGiveThirtyTwoBitSets) {
    // The counts sum to 3 + 2 = 5. The sets still get 32 bits, which is a minimum and not rounding
    // to whole words, since the sum of 50 in the test before stays 50.
    target.gprs = 3;
    target.extra = 0;
    target.clauseTemps = 0;
    target.reserved = 2;
    Build();
    EXPECT_EQ(graph->freeRegisters->BitCount(), 32u);
    EXPECT_EQ(graph->allocatableRegisters->BitCount(), 32u);
    EXPECT_EQ(target.calls.back(), "BeginShaderType 1");
}

TEST_F(Graph, ShaderKindOfTheFlags) {
    struct Case {
        uint32_t flags, kind;
    };
    // The last row has no kind flag at all and shares kind 2 with geometry, so a result of 2 does
    // not prove that the geometry flag is set.
    const Case cases[] = {
        {kGraphKindVertex, 0}, {kGraphKindPixel, 1}, {kGraphGeometry, 2}, {kGraphKindCompute, 3}, {0, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(ShaderKindOfGraphFlags(c.flags), c.kind) << std::hex << c.flags;
}

TEST_F(Graph, BlockIdsReuseTheLowestAndGrowPastAFullSet) {
    Build();
    std::vector<Block*> made;
    const uint32_t bits = graph->blockIds->BitCount();
    // The loop below runs until no clear bit is left. Make takes an id by itself, without the
    // block being inserted in the graph. ENTRY and EXIT already hold ids 0 and 1, so made[i] has
    // id i + 2.
    ASSERT_EQ(bits, 1024u);
    while (graph->blockIds->FindClearRun(1) >= 0) made.push_back(Block::Make<Block>(&compiler));
    // Full and without room in its last word: a set of 1024 more bits keeps
    // every old bit and hands out the old bit count next.
    Block* next = Block::Make<Block>(&compiler);
    EXPECT_EQ(next->id, bits);
    EXPECT_EQ(graph->blockIds->BitCount(), 2048u);
    // The bound is inclusive on purpose: bit 1024, the one just handed out from the grown part,
    // must be set along with all the old ones.
    for (uint32_t i = 0; i <= bits; ++i) EXPECT_TRUE(graph->blockIds->Test(i)) << i;
    // Releasing frees the id in the set but leaves the number in the block, so made[5]->id can
    // still be compared afterwards. Here id 7 is freed and handed out again, although higher ids
    // are free too.
    graph->ReleaseBlockId(made[5]->id);
    EXPECT_EQ(Block::Make<Block>(&compiler)->id, made[5]->id);
    // Released out of order: the lowest first, then the next, then a new one.
    graph->ReleaseBlockId(made[700]->id);
    // Ids 702 and 5 are now free, so the next three blocks get 5, 702 and then 1025, the first id
    // never used.
    graph->ReleaseBlockId(made[3]->id);
    EXPECT_EQ(Block::Make<Block>(&compiler)->id, made[3]->id);
    EXPECT_EQ(Block::Make<Block>(&compiler)->id, made[700]->id);
    EXPECT_EQ(Block::Make<Block>(&compiler)->id, bits + 1);
}

TEST_F(Graph, InsertingBlocksDropsTheCachedOrders) {
    Build();
    // The edge lets a search from ENTRY reach EXIT, which gives the order its length of 2.
    Block::AddEdge(graph->entry, graph->exit);
    Block** order = graph->GetDfsOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(graph->orderLength, 2u);
    EXPECT_EQ(graph->GetDfsOrder(), order); // cached
    // Fills the second cache as well, so that the null check on it after the insertion means
    // something.
    graph->GetReverseDfsOrder();
    Block* b = Block::Make<Block>(&compiler);
    // The array behind `order` must not be used after this call, because the graph has dropped it.
    graph->InsertBlockAfter(graph->entry, b);
    EXPECT_EQ(graph->dfsOrder, nullptr);
    EXPECT_EQ(graph->reverseDfsOrder, nullptr);
    EXPECT_EQ(b->graph, graph);
}

TEST_F(Graph, SearchOrderIsPreorderAndItsReverse) {
    Build();
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    g.Else();
    g.EndIf();
    g.End();
    Block** order = graph->GetDfsOrder();
    std::string seen;
    // The order arrays count from 1: slots 1 to orderLength are valid, and searchNumber equals the
    // slot.
    for (uint32_t i = 1; i <= graph->orderLength; ++i) seen += std::string(order[i]->GetName()) + " ";
    // The search follows the first branch through the footer all the way to EXIT before it comes
    // back for the second branch. The else block is therefore last, in slot 8, behind EXIT in slot
    // 7.
    EXPECT_EQ(seen, "ENTRY SIMPLE IF_HEADER SIMPLE IF_FOOTER SIMPLE EXIT SIMPLE ");
    for (uint32_t i = 1; i <= graph->orderLength; ++i) EXPECT_EQ(order[i]->searchNumber, i);
    Block** reverse = graph->GetReverseDfsOrder();
    // With 8 blocks, reverse[1] is order[8] and reverse[8] is order[1].
    for (uint32_t i = 1; i <= graph->orderLength; ++i) EXPECT_EQ(reverse[i], order[graph->orderLength - i + 1]);
    EXPECT_EQ(order[4], h->firstBranch);
}

TEST_F(Graph, LevelOrderBucketsFromTheHighestLevelEachFromItsLastBlock) {
    Build();
    std::vector<Block*> extra;
    for (int i = 0; i < 3; ++i) {
        extra.push_back(Block::Make<Block>(&compiler));
        // Inserting each block in front of EXIT keeps them in the order made: ENTRY, extra[0],
        // extra[1], extra[2], EXIT.
        graph->InsertBlockBefore(graph->exit, extra.back());
    }
    // All at level 4: reverse block-list order.
    for (Block* b : Blocks(graph)) b->level = 4;
    Block** order = graph->OrderBlocksByLevel();
    const std::vector<Block*> all = Blocks(graph);
    ASSERT_EQ(graph->levelOrderLength, all.size());
    // Slots count from 1 here too. With five blocks, order[1] is all[4], which is EXIT, and
    // order[5] is all[0], which is ENTRY.
    for (uint32_t i = 1; i <= all.size(); ++i) EXPECT_EQ(order[i], all[all.size() - i]);
    // Mixed levels: the highest bucket first.
    extra[1]->level = 9;
    // Levels changed by hand take effect at the next call. Level 9 moves extra[1] to slot 1, level
    // 0 moves extra[2] to the last slot, and the three blocks left at 4 fall between them.
    extra[2]->level = 0;
    order = graph->OrderBlocksByLevel();
    EXPECT_EQ(order[1], extra[1]);
    EXPECT_EQ(order[all.size()], extra[2]);
}

// Levels by the rules: ENTRY 4; deeper loop +2; a post-loop footer its
// header's; after an if header -1; into an if footer +1.
TEST_F(Graph, FrequencyLevelsOfAnIfInsideALoop) {
    Build();
    GraphBuilder g(graph);
    // Current() moves on as the builder works, so each block is caught right after the call that
    // makes it current.
    Block* before = g.Current();
    LoopHeaderBlock* loop = g.Loop();
    Block* body = g.Current();
    IfHeaderBlock* h = g.If();
    Block* thenBlock = g.Current();
    g.Else();
    Block* elseBlock = g.Current();
    IfFooterBlock* f = g.EndIf();
    Block* afterIf = g.Current();
    g.EndLoop();
    Block* afterLoop = g.Current();
    g.End();
    graph->ComputeFrequencyLevels();
    struct Case {
        const char* what;
        Block* block;
        int32_t level;
    };
    // Followed through: the loop body gets 4 + 2 = 6, both branches 6 - 1 = 5, and the if footer 5
    // + 1 = 6 again. The loop header stays outside its own loop at 4, and the post footer returns
    // to that value.
    const Case cases[] = {
        {"entry", graph->entry, 4},
        {"before", before, 4},
        {"loop header", loop, 4},
        {"body", body, 6},
        {"if header", h, 6},
        {"then", thenBlock, 5},
        {"else", elseBlock, 5},
        {"footer", f, 6},
        {"after if", afterIf, 6},
        {"loop footer", loop->footer, 6},
        {"post footer", loop->postFooter, 4},
        {"after loop", afterLoop, 4},
        {"exit", graph->exit, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.block->level, c.level) << c.what;
}

TEST_F(Graph, FrequencyLevelsStayWithinTheBuckets) {
    Build();
    GraphBuilder g(graph);
    // Without a limit, 12 nested loops would reach 4 + 12 * 2 = 28.
    for (int i = 0; i < 12; ++i) g.Loop();
    Block* deep = g.Current();
    IfHeaderBlock* h = nullptr;
    for (int i = 0; i < 30; ++i) h = g.If();
    Block* shallow = g.Current();
    // The ifs were opened inside the loops, so they have to be closed before them.
    for (int i = 0; i < 30; ++i) g.EndIf();
    for (int i = 0; i < 12; ++i) g.EndLoop();
    g.End();
    graph->ComputeFrequencyLevels();
    EXPECT_EQ(deep->level, kMaxFrequencyLevel);
    // Each if header lowers the level by one, down to 0 and no further.
    EXPECT_EQ(h->level, 0);
    EXPECT_EQ(shallow->level, 0);
    for (Block* b : Blocks(graph)) EXPECT_LE(b->level, kMaxFrequencyLevel);
}

TEST_F(Graph, RenamingFlagsSpreadToEveryPredecessor) {
    Build();
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    g.Else();
    Block* second = g.Current();
    g.EndIf();
    g.End();
    // The two flags start in different blocks so that their paths can be told apart. B climbs from
    // the else branch to the header and ENTRY, while A climbs from EXIT through the footer into
    // both branches. The first branch must not gain B, because the else block is not among its
    // successors.
    second->flags |= kBlockRenamedB;
    graph->exit->flags |= kBlockRenamedA; // EXIT itself takes nothing
    graph->PropagateFlagsToPredecessors();
    EXPECT_EQ(h->flags & 0x3u, 0x3u);
    EXPECT_EQ(graph->entry->flags & 0x3u, 0x3u);
    EXPECT_EQ(h->firstBranch->flags & 0x3u, kBlockRenamedA); // reaches EXIT only through the footer
    EXPECT_EQ(second->flags & 0x3u, 0x3u);
}

TEST_F(Graph, RootListsAndLiterals) {
    Build();
    IRInst* a = Make(IROp::MOV_V);
    IRInst* b = Make(IROp::MOV_V);
    // Sizes are taken relative to this count, so the test does not depend on what Build() may have
    // put in the list.
    const uint32_t before = graph->roots->Size();
    graph->AddRootInst(a);
    graph->AddRootInst(b);
    graph->AddRootInst(a);
    graph->RemoveRootInst(a); // every occurrence
    ASSERT_EQ(graph->roots->Size(), before + 1);
    EXPECT_EQ(graph->roots->PtrAt<IRInst>(before), b);
    graph->AddListBInst(a);
    EXPECT_EQ(graph->listB->PtrAt<IRInst>(0), a);
    IRInst* lit = Make(IROp::IR_LOAD_CONST); // its descriptor registers it
    EXPECT_EQ(graph->literals->PtrAt<IRInst>(graph->literals->Size() - 1), lit);
}

TEST_F(Graph, AppendIntoABreakOrContinueBlockDropsTheInstruction) {
    Build();
    GraphBuilder g(graph);
    g.Loop();
    BreakBlock* k = g.Break();
    IRInst* mov = Make(IROp::MOV_V);
    // The arguments are operand index, register number and register type, whereas Find on the
    // register table takes the type first and then the number. Naming a register here does not
    // enter it in the table; appending the instruction does.
    mov->SetOperandRegister(0, 3, 0);
    graph->AppendInst(mov, k);
    EXPECT_FALSE(k->HasInstructions());
    EXPECT_EQ(mov->block, nullptr);
    EXPECT_EQ(graph->regTable->Find(0, 3, 0), nullptr); // not bound either
}

TEST_F(Graph, AppendBindsDestinationAndSources) {
    Build();
    GraphBuilder g(graph);
    IRInst* mov = Make(IROp::MOV_V);
    mov->SetOperandRegister(0, 7, 0);
    mov->SetOperandRegister(1, 2, 2); // C2
    graph->AppendInst(mov, g.Current());
    VRegInfo* r7 = graph->regTable->Find(0, 7, 0);
    VRegInfo* c2 = graph->regTable->Find(2, 2, 0);
    ASSERT_NE(r7, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(mov->ops[0].reg, r7);
    EXPECT_EQ(mov->ops[1].reg, c2);
    // The newest definition is at the end of the list, so the last entry is the one checked.
    EXPECT_EQ(r7->defs->PtrAt<IRInst>(r7->defs->Size() - 1), mov);
    EXPECT_EQ(c2->uses->PtrAt<IRInst>(0), mov);

    // Writing an export register writes its temporary, and the export
    // gains the channels written.
    IRInst* toExport = Make(IROp::MOV_V);
    toExport->SetOperandRegister(0, 0, 10);   // EC 0
    toExport->SetDestSwizzleWord(0x01010000); // x and y
    toExport->SetOperandRegister(1, 7, 0);
    graph->AppendInst(toExport, g.Current());
    auto* ec = static_cast<ExportVReg*>(graph->regTable->Find(10, 0, 0));
    ASSERT_NE(ec, nullptr);
    // The operand no longer names the export register after the append. It is redirected to the
    // temporary linked to it, while the export instruction hangs on the register object as
    // `linked`.
    EXPECT_EQ(toExport->ops[0].reg, ec->linkedTemp);
    EXPECT_EQ(ec->linked->GetDestSwizzleWord(), 0x01010000u);
    EXPECT_EQ(graph->colorExport0, ec->linked);

    // Every read of the sprite coordinate is an input register of its own.
    const int32_t counter = compiler.descendingTempCounter;
    IRInst* sprite1 = Make(IROp::MOV_V);
    sprite1->SetOperandRegister(0, 8, 0);
    sprite1->SetOperandRegister(1, 0, 31);
    graph->AppendInst(sprite1, g.Current());
    IRInst* sprite2 = Make(IROp::MOV_V);
    sprite2->SetOperandRegister(0, 9, 0);
    sprite2->SetOperandRegister(1, 0, 31);
    graph->AppendInst(sprite2, g.Current());
    EXPECT_EQ(sprite1->ops[1].number, counter - 1);
    EXPECT_EQ(sprite2->ops[1].number, counter - 2);
    EXPECT_NE(sprite1->ops[1].reg, sprite2->ops[1].reg);
}

TEST_F(Graph, GeometryWritesOfARingInputPlaceItsRingInstructionBehind) {
    Build(kGraphGeometry);
    GraphBuilder g(graph);
    IRInst* mov = Make(IROp::MOV_V);
    mov->SetOperandRegister(0, 2, 23); // IN 2
    mov->SetOperandRegister(1, 5, 0);
    graph->AppendInst(mov, g.Current());
    auto* in = static_cast<InputVReg*>(graph->regTable->Find(23, 2, 0));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(in->linked, nullptr);
    EXPECT_EQ(in->linked->Opcode(), Op(IROp::EXPORT_RING));
    EXPECT_EQ(mov->ops[0].reg, in->linkedTemp);
    // The append puts two instructions in the block. The MOV comes first, now writing the linked
    // temporary, and the ring instruction follows it directly.
    EXPECT_EQ(Insts(g.Current()), (std::vector<IRInst*>{mov, in->linked}));
    EXPECT_EQ(in->linked->block, g.Current());
}

TEST_F(Graph, FetchHelperScalesTheCoordinatesByTheResource) {
    target.fetchHelper = true;
    Build();
    GraphBuilder g(graph);
    IRInst* fetch = Make(IROp::FETCHTEXTUREMAP);
    ASSERT_EQ(fetch->OpClass(), 37);
    fetch->SetAreaWord(1, 5); // resource 5
    fetch->SetOperandRegister(0, 4, 0);
    fetch->SetOperandRegister(1, 3, 0); // coordinates R3
    // Predicts the temporary's number before the append takes it from the descending counter.
    const int32_t temp = compiler.descendingTempCounter - 1;
    graph->AppendInst(fetch, g.Current());
    // One append yields three instructions: MUL writes the temporary from the literal and R3, MOV
    // then writes z and w of the same temporary from R3, and the fetch reads the temporary. MOV
    // has to follow MUL so that its z and w are the ones that last, leaving scaled values in x and
    // y at most.
    const std::vector<IRInst*> insts = Insts(g.Current());
    ASSERT_EQ(insts.size(), 3u);
    const IRInst* mul = insts[0];
    const IRInst* mov = insts[1];
    EXPECT_EQ(mul->Opcode(), Op(IROp::MUL_V));
    EXPECT_EQ(mul->ops[0].number, temp);
    EXPECT_EQ(mul->ops[0].type, 0u);
    const IRInst* literal = mul->ops[1].reg->FirstDef();
    ASSERT_NE(literal, nullptr);
    // x kind 6, y z w kind 7, each the resource number, read in that order.
    for (uint32_t c = 0; c < 4; ++c) {
        // The literal's components are looked up through the multiply's swizzle, so the test does
        // not care in which slot each constant was placed.
        const uint32_t comp = mul->GetSwizzle(1, c);
        EXPECT_EQ(literal->LiteralKind(comp), c == 0 ? 6u : 7u) << c;
        EXPECT_EQ(literal->LiteralValue(comp), 5u) << c;
    }
    EXPECT_EQ(mul->ops[2].type, 0u);
    EXPECT_EQ(mul->ops[2].number, 3);
    EXPECT_EQ(mov->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(mov->ops[0].number, temp);
    EXPECT_EQ(mov->GetDestSwizzleWord(), 0x00000101u); // z and w only
    EXPECT_EQ(mov->ops[1].number, 3);
    EXPECT_EQ(insts[2], fetch);
    EXPECT_EQ(fetch->ops[1].number, temp);
    EXPECT_EQ(fetch->ops[1].reg, mul->ops[0].reg);

    // Without the target's request the fetch goes in alone.
    target.fetchHelper = false;
    Block* other = g.NewSimple();
    IRInst* plain = Make(IROp::FETCHTEXTUREMAP);
    plain->SetOperandRegister(1, 3, 0);
    graph->AppendInst(plain, other);
    EXPECT_EQ(Insts(other).size(), 1u);
}

TEST_F(Graph, MapILRegisterTypeReadsTheTargetsPairs) {
    Build();
    // The map is a flat list of pairs, with the IL type at 2 * i and the register type at 2 * i +
    // 1. A second value of -1 leaves that IL type unmapped.
    target.ilMap.assign(52 * 2, -1);
    for (int32_t i = 0; i < 52; ++i) target.ilMap[2 * i] = i;
    target.ilMap[2 * 4 + 1] = 0;   // IL type 4 -> R
    target.ilMap[2 * 51 + 1] = 13; // IL type 51 -> K
    EXPECT_EQ(graph->MapILRegisterType(4), 0u);
    EXPECT_EQ(graph->MapILRegisterType(51), 13u);
    // IL type 5 is in the list but has no register type. This, a type past the end and an empty
    // map all end in the same fatal code. That the code equals the register type 13 mapped above
    // is chance; the two are unrelated.
    EXPECT_EQ(FatalCodeOf([&] { graph->MapILRegisterType(5); }), 13u);
    EXPECT_EQ(FatalCodeOf([&] { graph->MapILRegisterType(52); }), 13u); // past the pairs
    target.ilMap.clear();
    EXPECT_EQ(FatalCodeOf([&] { graph->MapILRegisterType(4); }), 13u); // no map at all
}

TEST_F(Graph, RegisterBases) {
    struct Case {
        const char* what;
        uint32_t kind;
        bool outputValid;
        int32_t outMin, outMax;
        int32_t inMin;
        int32_t defMin, defMax;
        uint32_t code;
        int32_t want;
    };
    // The largest int serves as the minimum of a range that holds nothing yet. With a maximum of
    // -1 the range is empty, as is 0 to -1 for the outputs.
    const int32_t none = 0x7FFFFFFF;
    // Some rows worked out: a vertex shader starts values at 79, less the input minimum 10, giving
    // 69. Outputs 0 to 99 push the start up to 100, giving 90. A pixel shader with input minimum 5
    // would come to -5 and gets 0. An output minimum of -4 gives a base of 4, while a positive
    // minimum gives 0. A code from none of the three groups gives 0.
    const Case cases[] = {
        // clang-format off
        {"values, pixel, nothing",         kGraphKindPixel,  false, 0, -1, none, 0x7FFFFFFF, -1, 769, 0},
        {"values, vertex at 79 over 10",   kGraphKindVertex, false, 0, -1, 10,   0x7FFFFFFF, -1, 770, 69},
        {"values, outputs to 99 over 10",  kGraphKindVertex, true,  0, 99, 10,   0x7FFFFFFF, -1, 769, 90},
        {"values, pixel first value 3",    kGraphKindPixel,  false, 0, -1, 0,    0x7FFFFFFF, -1, 769, 3},
        {"values below the inputs",        kGraphKindPixel,  false, 0, -1, 5,    0x7FFFFFFF, -1, 769, 0},
        {"outputs from -4",                kGraphKindVertex, true,  -4, 9, none, 0x7FFFFFFF, -1, 257, 4},
        {"outputs from 2: positive",       kGraphKindVertex, true,  2, 9,  none, 0x7FFFFFFF, -1, 258, 0},
        {"outputs, not valid",             kGraphKindVertex, false, -4, 9, none, 0x7FFFFFFF, -1, 257, 0},
        {"outputs, pixel first value",     kGraphKindPixel,  true,  -1, 9, none, 0x7FFFFFFF, -1, 257, 3},
        {"vertex, pixel shader",           kGraphKindPixel,  true,  0, 9,  0,    0, 5,           513, 0},
        {"vertex, outputs and defines",    kGraphKindVertex, true,  0, 9,  2,    3, 6,           513, 12},
        {"vertex, first vertex value 20",  kGraphKindVertex, false, 0, -1, 0,    0x7FFFFFFF, -1, 514, 20},
        {"vertex, geometry: no floor",     kGraphGeometry,   false, 0, -1, 0,    0x7FFFFFFF, -1, 514, 0},
        {"other code",                     kGraphKindVertex, true,  0, 9,  0,    0, 5,           100, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Each row needs a graph free of the previous row's state. The pointer is cleared before
        // the arenas go, and new arenas must exist before Build() runs again.
        graph = nullptr;
        compiler.ReleaseArenas();
        compiler.CreateArenas();
        // The row's name is also input: the words "first value" or "first vertex value" in it
        // switch these settings on. Rewording a row can therefore change its result.
        target.firstPixelValue = std::string(c.what).find("first value") != std::string::npos ? 3 : 0;
        target.firstVertexValue = std::string(c.what).find("first vertex value") != std::string::npos ? 20 : 0;
        Build(c.kind);
        if (c.outputValid) graph->rangeFlags |= kRangeWorkingOutputValid;
        graph->workingOutputRange = IndexRange{c.outMin, c.outMax};
        graph->workingInputRange.min = c.inMin;
        graph->defineRange = IndexRange{c.defMin, c.defMax};
        EXPECT_EQ(graph->GetRegisterBase(c.code), c.want) << c.what;
    }
}

TEST_F(Graph, RegisterDefinesAreMadeOnceInDecreasingOrder) {
    target.firstVertexValue = 0;
    Build(kGraphKindVertex);
    graph->defineRange = IndexRange{2, 4};
    graph->workingInputRange.min = 0;
    graph->EmitRegisterDefines();
    // The second call must add nothing, which the count of three below confirms.
    graph->EmitRegisterDefines();
    std::vector<IRInst*> defines;
    for (IRInst* i : Insts(graph->entry))
        if (i->Opcode() == Op(IROp::IR_REG_DEFINE)) defines.push_back(i);
    ASSERT_EQ(defines.size(), 3u);
    EXPECT_EQ(Insts(graph->entry).front(), defines[0]);
    const int32_t base = graph->GetRegisterBase(kRegBaseValueA); // 79 for a vertex shader
    EXPECT_EQ(base, 79);
    for (uint32_t k = 0; k < 3; ++k) {
        // The range 2 to 4 is walked downwards, so the defines stand at the very front of ENTRY
        // with indices 4, 3, 2 and register numbers 79 + 4 = 83, 82 and 81.
        const uint32_t index = 4 - k;
        EXPECT_EQ(defines[k]->AreaWord(0), index);
        EXPECT_EQ(defines[k]->ops[0].number, base + static_cast<int32_t>(index));
        EXPECT_TRUE(defines[k]->TestFlagBit(kFlagGivenRegister));
        // The lookup goes by the define's index, not by its register number.
        EXPECT_EQ(graph->FindRegisterDefine(static_cast<int32_t>(index)), defines[k]);
    }
    EXPECT_EQ(graph->FindRegisterDefine(5), nullptr);
}

// The usage lookups, typed cell by cell.
TEST(GraphUsageTables, EveryCell) {
    const uint32_t tableB[30] = {6, 6, 6, 6, 6, 6,  6, 6,  6, 6, 6, 6, 6, 1, 0,
                                 6, 4, 6, 7, 8, 10, 9, 10, 5, 5, 6, 6, 6, 6, 0};
    for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(UsageTableB(i), tableB[i]) << i;
    const uint32_t tableA[22] = {0, 1, 2, 3, 4, 5, 6, 14, 15, 16, 6, 6, 17, 6, 6, 6, 6, 12, 13, 6, 18, 0};
    for (uint32_t i = 0; i < 22; ++i) EXPECT_EQ(UsageTableA(i), tableA[i]) << i;
    const uint32_t exportKinds[19] = {0, 1, 2, 3, 4, 5, 6, 2, 2, 6, 6, 0, 17, 18, 7, 8, 9, 12, 20};
    // The mapping cannot be turned back into a usage: usages 2, 7 and 8 share kind 2, for example.
    for (uint32_t u = 0; u < 19; ++u) EXPECT_EQ(MapUsageToExportKind(u), exportKinds[u]) << u;
    // Past the tables: the generic usage and export kind 0.
    EXPECT_EQ(UsageTableB(30), 6u);
    EXPECT_EQ(UsageTableA(1000), 6u);
    EXPECT_EQ(MapUsageToExportKind(19), 0u);
}

TEST(GraphUsageTables, UsageCodesOfRegisterTypes) {
    // Starts with 0 everywhere, so a type that is not named below, such as type 1, is expected to
    // have usage 0. The single assignments must come after the lists of sixes to keep their
    // values.
    std::vector<uint32_t> want(90, 0);
    for (uint32_t t : {0u, 2u, 3u, 4u, 5u, 8u, 9u, 10u, 16u, 17u, 18u, 21u, 23u, 24u, 34u, 41u, 42u, 60u}) want[t] = 6;
    for (uint32_t t = 61; t <= 89; ++t) want[t] = 6;
    want[6] = 0;              // EP
    want[7] = 1;              // ES
    want[27] = 4;             // INFOG
    want[39] = want[40] = 5;  // PRIMC, PRIMT
    want[25] = 7;             // INC0
    want[26] = 8;             // INC1
    want[30] = 9;             // FACE
    want[31] = want[38] = 10; // SPRITE, WP
    for (uint32_t t = 0; t < 90; ++t) EXPECT_EQ(LookupUsageCode(t), want[t]) << GetRegTypeRow(t).name;
}

TEST(GraphContainerHelpers, IntegerKeysAndArrayEnds) {
    EXPECT_EQ(CompareInts(3, 3), 0);
    EXPECT_EQ(CompareInts(2, 3), -1);
    EXPECT_EQ(CompareInts(0xFFFFFFFFu, 1), 1); // unsigned
    EXPECT_EQ(HashIntMod100019(100020), 1u);
    // -100020 is -1 * 100019 - 1, and the remainder takes the sign of the dividend, so this hash
    // can be negative.
    EXPECT_EQ(static_cast<int32_t>(HashIntMod100019(static_cast<uint32_t>(-100020))), -1); // signed remainder
    test::TestAllocator alloc;
    Compiler c(&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc);
    c.CreateArenas();
    GrowArray* a = GrowArray::Create(c.irArena);
    EXPECT_EQ(a->Top(), nullptr);
    // Popping an empty array returns 0, which looks the same as a stored 0. Size() or a null Top()
    // tells the two cases apart.
    EXPECT_EQ(a->Pop(), 0u);
    a->PushBackWord(4);
    a->PushBackWord(9);
    EXPECT_EQ(*a->Top(), 9u);
    // With two words stored, index 2 is the first one past the end.
    EXPECT_EQ(a->AtOrNull(2), nullptr);
    EXPECT_EQ(*a->AtOrNull(0), 4u);
    EXPECT_EQ(a->Pop(), 9u);
    EXPECT_EQ(a->Size(), 1u);
    // The array was created in this compiler's arena, so the arenas are released after its last
    // use.
    c.ReleaseArenas();
}

TEST(GraphRegisterTable, AliasNumbers) {
    test::TestAllocator alloc;
    Compiler c(&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc);
    c.CreateArenas();
    VRegTable t(&c);
    t.Init(0);
    EXPECT_EQ(t.NoteAliasNumber(3), 0);
    EXPECT_EQ(t.NoteAliasNumber(3), 0);
    EXPECT_EQ(t.NoteAliasNumber(5), 1);
    // The result is a slot number, not a sign that the number was stored. There are two slots, and
    // a third distinct number also gets 1 while slot 1 goes on holding 5.
    EXPECT_EQ(t.NoteAliasNumber(7), 1); // the second is kept once
    EXPECT_EQ(t.aliasNumbers[0], 3);
    EXPECT_EQ(t.aliasNumbers[1], 5);
    c.ReleaseArenas();
}

TEST_F(Graph, SmallOperations) {
    Build();
    GraphBuilder g(graph);
    EXPECT_FALSE(graph->HasBranches());
    g.If();
    g.EndIf();
    g.End();
    EXPECT_TRUE(graph->HasBranches());
    graph->CleanUpBlocks();
    EXPECT_EQ(target.calls.back(), "CleanUpBlocks");
    target.gprs = 10;
    target.extra = 1;
    target.clauseTemps = 2;
    target.reserved = 3;
    // The sum 10 + 1 + 2 + 3 is formed from the target's present counts, not from those in force
    // when the graph was built.
    EXPECT_EQ(graph->TotalRegisterCount(), 16);

    // Indexed outputs: the working range is a copy made on first use.
    graph->outputIndexRange = IndexRange{4, 9};
    graph->rangeRegType = 41;
    uint32_t type = 0;
    int32_t min = 0, max = 0;
    // The return value reflects the range flag, not whether the outputs were filled: this call
    // returns false and still writes all three.
    EXPECT_FALSE(graph->GetIndexedOutputRange(&type, &min, &max));
    EXPECT_EQ(type, 41u);
    EXPECT_EQ(min, 4);
    EXPECT_EQ(max, 9);
    graph->outputIndexRange = IndexRange{0, 1}; // the copy stays
    graph->rangeFlags |= kRangeIndexedB;
    EXPECT_TRUE(graph->GetIndexedOutputRange(&type, &min, &max));
    EXPECT_EQ(min, 4);

    // Linked programs offset their register numbers by the target's words.
    EXPECT_EQ(graph->LinkedRegisterOffset1(5), 5);
    EXPECT_FALSE(graph->OutputListActive());
    compiler.programCount = 2;
    EXPECT_TRUE(graph->OutputListActive());
    EXPECT_EQ(graph->LinkedRegisterOffset1(5), 1005);
    EXPECT_EQ(graph->LinkedRegisterOffset2(5), 2005);
    graph->flags |= kGraphLinkedModeB;
    EXPECT_EQ(graph->LinkedRegisterOffset3(5), 3007);
    // The linked mode flag switches the output list off even though two programs are still
    // present.
    EXPECT_FALSE(graph->OutputListActive());
    compiler.programCount = 1;

    // Claims and releases.
    graph->ClaimRegister(3);
    EXPECT_FALSE(graph->freeRegisters->Test(3));
    EXPECT_TRUE(graph->freeRegisters->Test(4));
    EXPECT_NE(graph->flags & kGraphRegisterStateChanged, 0u);
    // The two sets have opposite senses. A claimed register has its bit cleared in freeRegisters,
    // while an indexed temporary in use has its bit set here, and releasing it clears the bit.
    graph->indexedTempIds->Set(2);
    IRInst* memInit = Make(IROp::MEM_INIT);
    // The release takes the id from the destination operand, so number 2 must match the bit set
    // above.
    memInit->ops[0].number = 2;
    memInit->ops[0].type = kRegTypeSMB;
    graph->ReleaseIndexedTemp(memInit);
    EXPECT_FALSE(graph->indexedTempIds->Test(2));
}

TEST_F(Graph, NoteTempRegisterRaisesTheHighestAndMarksItUsed) {
    Build();
    ShaderInfo block(ShaderInfoKind::Pixel);
    SCInterface iface{};
    // All outputs point to the same block, so the write lands there whichever output is chosen.
    for (ShaderInfo*& o : iface.outputs) o = &block;
    compiler.sc = &iface;
    graph->NoteTempRegister(5);
    // A lower number after a higher one must mark its own bit without pulling the highest back
    // down.
    graph->NoteTempRegister(2);
    graph->NoteTempRegister(200); // raised, but past the 128-bit map
    EXPECT_EQ(graph->highestTempRegister, 200);
    EXPECT_EQ(block.Word(5), 1u << 5 | 1u << 2);
    // The compiler belongs to the fixture and outlives the local interface, so the pointer has to
    // be cleared before that goes out of scope.
    compiler.sc = nullptr;
}

TEST_F(Graph, DetachSourcesLeavesDefinitionsAndEmptiesTheRegisterTable) {
    Build();
    GraphBuilder g(graph);
    IRInst* a = g.Move(1, 2);
    IRInst* phi = Make(IROp::IR_PHI_NODE);
    phi->srcCount = 1;
    phi->SetOperandRegister(1, 1, 0);
    g.Current()->AppendInst(phi);
    // The definition link is set by hand to show that detaching clears the source's register,
    // number and type but keeps this link.
    a->ops[1].def = phi;
    VRegInfo* dest = a->ops[0].reg;
    ASSERT_NE(dest, nullptr);
    ASSERT_TRUE(dest->IsTemp());
    graph->DetachSources();
    EXPECT_EQ(a->ops[1].reg, nullptr);
    EXPECT_EQ(a->ops[1].number, -1);
    EXPECT_EQ(a->ops[1].type, kRegTypeNone);
    EXPECT_EQ(a->ops[1].def, phi);
    EXPECT_EQ(phi->ops[1].number, 1); // phis keep theirs
    EXPECT_NE(graph->flags & kGraphSourcesDetached, 0u);
    EXPECT_EQ(graph->regTable->Find(0, 2, 0), nullptr);
    EXPECT_NE(graph->regTable->FindOrCreate(0, 2, 0), nullptr); // still usable
    // Destinations keep their register objects, and those stay what they
    // were: forgotten by the table, not destroyed.
    EXPECT_EQ(a->ops[0].reg, dest);
    EXPECT_TRUE(dest->IsTemp());
    EXPECT_EQ(dest->type, 0u);
    EXPECT_EQ(dest->number, 1);
    EXPECT_EQ(dest->FirstDef(), a);
    EXPECT_EQ(graph->regTable->Find(0, 1, 0), nullptr);
    // The table makes a new object for the same type and number. After detaching, register objects
    // held by old destinations must not be matched by pointer against those from the table.
    EXPECT_NE(graph->regTable->FindOrCreate(0, 1, 0), dest);
}

TEST_F(Graph, ResourceUsageIsRecordedForResourceReaders) {
    Build();
    ShaderInfo block(ShaderInfoKind::Pixel);
    SCInterface iface{};
    for (ShaderInfo*& o : iface.outputs) o = &block;
    compiler.sc = &iface;
    IRInst* fetch = Make(IROp::FETCHTEXTUREMAP);
    // Resource 33 lies past the first 32 bits: 33 / 32 = 1 selects the second word and 33 % 32 = 1
    // the bit. A mix-up of word and bit positions would not show with a resource below 32 alone.
    fetch->SetAreaWord(1, 33);
    fetch->Sampler()->resourceKind = 1;
    fetch->SetDestSwizzleWord(0x01000100); // x and z
    graph->RecordResourceUsage(fetch);
    EXPECT_EQ(block.Word(siw::Fetch4ResourceUsage + 1), 1u << 1); // kind 1, resource 33
    // Half works with a byte offset: four bytes for each word before the table, then two bytes per
    // resource, 33 * 2 = 66.
    EXPECT_EQ(block.Half(siw::NumFetchesPerTexResource * 4 + 66), 1u);
    // Each channel has four words of resource bits, so x starts at 0, y at 4 and z at 8. The
    // channel y is not written and its word stays 0.
    EXPECT_EQ(block.Word(siw::DstChannelUsesPerResource + 0 + 1), 1u << 1);
    EXPECT_EQ(block.Word(siw::DstChannelUsesPerResource + 4 + 1), 0u);
    EXPECT_EQ(block.Word(siw::DstChannelUsesPerResource + 8 + 1), 1u << 1);
    graph->RecordResourceUsage(Make(IROp::MOV_V)); // no resource reader: nothing
    EXPECT_EQ(block.Half(siw::NumFetchesPerTexResource * 4 + 66), 1u);
    compiler.sc = nullptr;
}

TEST_F(Graph, TheDumpShowsBlocksAndInstructions) {
    Build();
    GraphBuilder g(graph);
    IRInst* mov = g.Move(1, 2);
    mov->SetDestSwizzleWord(0x01010000);
    // Read from the lowest byte up, 2, 1, 0 and 4 print as z, y, x and an underscore.
    mov->SetSwizzleWord(1, 0x04000102);
    mov->SetNeg(1, true);
    mov->SetAbs(1, true);
    mov->clamp = 1;
    mov->outputScale = -1;
    IRInst* lit = Make(IROp::IR_LOAD_CONST);
    lit->SetOperandRegister(0, -3, kRegTypeK);
    // The arguments are component, kind and value. Kind 2 prints the bits as a float, here 1, and
    // kind 3 as an integer; components left unset print as a dash.
    lit->SetLiteral(0, 2, 0x3F800000u);
    lit->SetLiteral(1, 3, 7);
    g.Current()->AppendInst(lit);
    g.End();
    const std::string dump = DumpGraph(graph);
    // Instruction ids are taken from the objects because they depend on how many were made before.
    // The minus stands outside the bars, since negation applies to the absolute value.
    const std::string movLine = "  %" + std::to_string(mov->Id()) + " MOV_V R[1].xy__, -|R[2].zyx_| clamp scale=-1\n";
    const std::string litLine =
        "  %" + std::to_string(lit->Id()) + " IR_LOAD_CONST K[-3].xyzw lit(f:1 i:7 - -) area=[. 0xffffffff]\n";
    // Blocks appear in list order, not by id: EXIT got id 1 when the graph was built, but stays
    // last behind the later block 2.
    const std::string blocks =
        "B0 ENTRY depth=0 flags=0x0 succ=[B2] pred=[]\nB2 SIMPLE depth=0 flags=0x0 succ=[B1] "
        "pred=[B0]\n" +
        movLine + litLine + "B1 EXIT depth=0 flags=0x0 succ=[] pred=[B2]\n";
    EXPECT_EQ(dump, blocks);
}

TEST_F(Graph, DestroyReleasesTheListsAndTheRegisterTable) {
    Build();
    GraphBuilder g(graph);
    g.Move(1, 2);
    // Fills the order cache first, so that finding it null after Destroy() shows it was released.
    graph->GetDfsOrder();
    graph->Destroy();
    EXPECT_EQ(graph->regTable, nullptr);
    EXPECT_EQ(graph->roots, nullptr);
    EXPECT_EQ(graph->dfsOrder, nullptr);
    EXPECT_TRUE(graph->blocks.IsEmpty());
    EXPECT_EQ(graph->entry, nullptr);
    graph = nullptr; // destroyed once
}

} // namespace
} // namespace sc
