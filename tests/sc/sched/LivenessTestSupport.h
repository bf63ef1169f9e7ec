#pragma once
// Shared pieces of the channel-liveness tests: instructions over allocation
// node numbers (each writes the node its destination carries) and the text
// of a liveness set.

#include <cstdint>
#include <iterator>
#include <string>

#include "sc/core/BitSet.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/LiveSet.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc::liveness_test {

// Destination masks and source selectors (byte 0 = x).
constexpr uint32_t kAll = 0x00000000;
constexpr uint32_t kX = 0x01010100;
constexpr uint32_t kY = 0x01010001;
constexpr uint32_t kZ = 0x01000101;
constexpr uint32_t kW = 0x00010101;
constexpr uint32_t kXY = 0x01010000;
constexpr uint32_t kXYZ = 0x01000000;
constexpr uint32_t kReadXYZW = 0x03020100;
constexpr uint32_t kReadXYZ = 0x04020100;
constexpr uint32_t kReadWZYX = 0x00010203;
constexpr uint32_t kReadYYYY = 0x01010101;
constexpr uint32_t kReadX = 0x04040400;

// An instruction writing allocation node `node` through `mask`, reading
// nothing, at the end of b.
inline IRInst* WriteNode(Compiler* c, Block* b, int32_t node, uint32_t mask = kAll, IROp op = IROp::MOV_V) {
    IRInst* i = IRInst::Create(op, c);
    i->dstCount = 1;
    i->SetOperandRegister(0, node, kRegTypeR);
    i->SetDestSwizzleWord(mask);
    i->srcCount = 0;
    b->AppendInst(i);
    return i;
}
// The same, reading def through the selector.
inline IRInst* ReadNode(Compiler* c, Block* b, int32_t node, IRInst* def, uint32_t selector, uint32_t mask = kAll,
                        IROp op = IROp::MOV_V) {
    IRInst* i = WriteNode(c, b, node, mask, op);
    i->srcCount = 1;
    i->SetOperandDef(1, def, c);
    i->SetSwizzleWord(1, selector);
    return i;
}
// A write of some channels over prior's value.
inline IRInst* PartialWriteNode(Compiler* c, Block* b, int32_t node, uint32_t mask, IRInst* prior) {
    IRInst* i = WriteNode(c, b, node, mask);
    i->SetPriorValueParm(prior, false, c);
    return i;
}

// "n<node>.<channels>" for every node with a bit set; "none" without a set.
inline std::string Bits(const BitSet* set) {
    if (set == nullptr) return "none";
    std::string s;
    for (uint32_t n = 0; n * 4 < set->BitCount(); ++n) {
        std::string ch;
        for (uint32_t c = 0; c < 4; ++c)
            if (TestChannelBit(*set, n, c)) ch += "xyzw"[c];
        if (ch.empty()) continue;
        if (!s.empty()) s += " ";
        s += "n" + std::to_string(n) + "." + ch;
    }
    return s;
}

// The same for a kept live-out set, read node by node through Test (the
// readers' own walk is what the allocator uses; this checks the two agree).
inline std::string Bits(const PackedLiveSet* set) {
    if (set == nullptr) return "none";
    std::string s;
    uint32_t last = 0;
    set->ForEachNode([&](uint32_t n, uint32_t) { last = n + 1; });
    for (uint32_t n = 0; n < last; ++n) {
        std::string ch;
        for (uint32_t c = 0; c < 4; ++c)
            if (set->Test(n, c)) ch += "xyzw"[c];
        if (ch.empty()) continue;
        if (!s.empty()) s += " ";
        s += "n" + std::to_string(n) + "." + ch;
    }
    std::string walked;
    set->ForEachNode([&](uint32_t n, uint32_t channels) {
        std::string ch;
        for (uint32_t c = 0; c < 4; ++c)
            if ((channels >> c & 1) != 0) ch += "xyzw"[c];
        if (!walked.empty()) walked += " ";
        walked += "n" + std::to_string(n) + "." + ch;
    });
    return s == walked ? s : "walk " + walked + " != test " + s;
}

// b1: n1 writes z, n2 writes x over it; b2: n3 writes y over that; b3
// reads all four channels of n3 into n4.
struct PartialChain {
    Block *b1, *b2, *b3;
};
inline PartialChain LayOutPartialChain(CFG* graph) {
    Compiler* c = graph->compiler;
    graph_test::GraphBuilder g(graph);
    PartialChain t{};
    t.b1 = g.Current();
    IRInst* a = WriteNode(c, t.b1, 1, kZ);
    IRInst* b = PartialWriteNode(c, t.b1, 2, kX, a);
    t.b2 = g.NewSimple();
    Block::AddEdge(t.b1, t.b2);
    IRInst* top = PartialWriteNode(c, t.b2, 3, kY, b);
    t.b3 = g.NewSimple();
    Block::AddEdge(t.b2, t.b3);
    ReadNode(c, t.b3, 4, top, kReadXYZW);
    Block::AddEdge(t.b3, graph->exit);
    return t;
}

// before: n1 := xy; a loop whose body reads n1.x and then writes the next
// trip's n1.x; after the loop n1.y is read.
struct LoopAround {
    Block *before, *body, *after;
    LoopHeaderBlock* loop;
};
inline LoopAround LayOutLoopAround(CFG* graph) {
    Compiler* c = graph->compiler;
    graph_test::GraphBuilder g(graph);
    LoopAround t{};
    t.before = g.Current();
    IRInst* v = WriteNode(c, t.before, 1, kXY);
    t.loop = g.Loop();
    t.body = g.Current();
    ReadNode(c, t.body, 2, v, kReadX);
    WriteNode(c, t.body, 1, kX);
    g.EndLoop();
    t.after = g.Current();
    ReadNode(c, t.after, 3, v, kReadYYYY);
    g.End();
    return t;
}

// main: B1 -> M1 -> B2 -> M2 -> B3 -> EXIT, M1 and M2 calls of one
// subroutine (or plain blocks without calls); the subroutine follows EXIT:
// SUBR_ENTRY -> body -> SUBR_EXIT.
struct TwoCalls {
    Block *b1, *m1, *b2, *m2, *b3, *body;
    SubrEntryBlock* subr;
    SubrExitBlock* subrExit;
};
inline TwoCalls LayOutTwoCalls(CFG* graph, bool calls) {
    Compiler* c = graph->compiler;
    TwoCalls t{};
    graph_test::GraphBuilder g(graph);
    t.b1 = g.Current();
    t.subr = Block::Make<SubrEntryBlock>(c, 1u);
    Block* middle[2];
    for (Block*& m : middle) {
        if (calls) {
            auto* call = Block::Make<CallBlock>(c, 1u);
            call->callee = t.subr;
            t.subr->AddCallSite(call);
            m = call;
        } else {
            m = Block::Make<Block>(c);
        }
    }
    t.m1 = middle[0];
    t.m2 = middle[1];
    t.b2 = Block::Make<Block>(c);
    t.b3 = Block::Make<Block>(c);
    for (Block* b : {t.m1, t.b2, t.m2, t.b3}) g.Place(b);
    t.body = Block::Make<Block>(c);
    t.subrExit = Block::Make<SubrExitBlock>(c);
    graph->InsertBlockAfter(graph->exit, t.subr);
    graph->InsertBlockAfter(t.subr, t.body);
    graph->InsertBlockAfter(t.body, t.subrExit);
    Block* chain[] = {t.b1, t.m1, t.b2, t.m2, t.b3, graph->exit, t.subr, t.body, t.subrExit};
    for (size_t i = 1; i < std::size(chain); ++i) Block::AddEdge(chain[i - 1], chain[i]);
    t.subr->exit = t.subrExit;
    t.subrExit->entry = t.subr;
    return t;
}

} // namespace sc::liveness_test
