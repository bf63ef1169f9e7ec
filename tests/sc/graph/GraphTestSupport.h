#pragma once
// Shared pieces of the program-graph tests and of every later pass test:
//
// - GraphTarget: a settable target (register counts, IL register map, the
//   fetch-helper answer, recorded calls);
// - GraphFixture: a compiler on a counting client allocator with a program
//   graph built the way BuildFromIL builds it (ENTRY and EXIT, register
//   table, register sets);
// - GraphBuilder: makes structured regions the way the IL translation does
//   (if/else/endif, loop/break/continue/endloop, calls and subroutines), so
//   tests get realistic graphs in a few lines;
// - DumpGraph: the deterministic text form of a graph, the golden form of
//   pass tests.
//
// Dump format, one block per line in block-list order, then its
// instructions indented (sentinels omitted):
//
//   B<id> <KIND> depth=<d> flags=0x<hex> succ=[B.. ] pred=[B.. ][ partner=B<id>][ level=<n>]
//     %<id> <OPCODE>[ <dest>][, <source>]...[ clamp][ scale=<n>][ lit(...)][ area=[...]]
//
// An operand is <TYPE>[<number>] followed by '.' and four channel letters,
// and '@%<id>' when it names a defining instruction. Destination channels:
// x y z w written, '_' not written, a digit for the special writes 2 and 3.
// Source channels: the component read (x y z w), '_' for none. Modifiers:
// '-' before a negated source, '|...|' around an absolute one. A literal
// load shows its components as kind:value ('f' float, 'i' integer, 's'
// stored, 'k<n>' other kinds, '-' unknown); area words are printed up to the
// last non-zero one, in hexadecimal.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpcodeTable.h"
#include "sc/core/RegTypes.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "tests/sc/core/CoreTestSupport.h"

namespace sc::graph_test {

// The code of the fatal error f raises; 0 when it returns.
template <typename F>
uint32_t FatalCodeOf(F&& f) {
    try {
        f();
    } catch (const FatalError& e) {
        return e.code;
    }
    return 0;
}

// A test target whose register counts, IL register map and fetch-helper
// answer are settable, and which records the per-shader calls.
class GraphTarget : public test::TestTarget {
public:
    // Constant slots from 0, within the integer-constant limit.
    GraphTarget() { nextConst = 0; }
    int32_t GetGprCount(Compiler*) override { return gprs; }
    int32_t GetExtraRegCount(Compiler*) override { return extra; }
    int32_t GetClauseTempCount(Compiler*) override { return clauseTemps; }
    int32_t GetReservedRegCount(Compiler*) override { return reserved; }
    uint32_t GetFirstPixelValueRegister() const override { return firstPixelValue; }
    uint32_t GetFirstVertexValueRegister() const override { return firstVertexValue; }
    uint32_t LiteralRecordCapacity() const override { return literalRecords; }
    uint32_t RegisterClassCount() const override { return classCount; }
    const int32_t* ILRegisterMap() const override { return ilMap.empty() ? nullptr : ilMap.data(); }
    bool NeedsFetchHelper(const IRInst*, const uint32_t*) const override { return fetchHelper; }
    void PrepareTables(Compiler*) override { calls.push_back("PrepareTables"); }
    int32_t BeginShaderType(uint32_t kind, Compiler*) override {
        calls.push_back("BeginShaderType " + std::to_string(kind));
        return 0;
    }
    void CleanUpBlocks(CFGBase*, Compiler*) override { calls.push_back("CleanUpBlocks"); }
    uint32_t GetTargetInfoWord291(uint32_t program, Compiler*) const override { return 1000 + program; }
    uint32_t GetTargetInfoWord292(uint32_t program, Compiler*) const override { return 2000 + program; }
    uint32_t GetTargetInfoWord293(uint32_t program, Compiler*) const override { return 3000 + program; }

    int32_t gprs = 8, extra = 2, clauseTemps = 4, reserved = 2;
    uint32_t firstPixelValue = 0, firstVertexValue = 0;
    uint32_t literalRecords = 16;
    uint32_t classCount = 4;
    std::vector<int32_t> ilMap;
    bool fetchHelper = false;
    std::vector<std::string> calls;
};

// A compiler with arenas, a test target (the graph target unless a pass's
// tests need more of it), and a program graph of the given kind built by
// BuildFromIL.
template <typename Target>
class GraphFixtureOf : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOpInfoForTests();
        compiler.target = &target;
        compiler.CreateArenas();
    }
    void TearDown() override {
        if (graph != nullptr) graph->Destroy();
        compiler.cfg = nullptr;
        compiler.ReleaseArenas();
        // Everything the graph made came from the arenas.
        EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " client blocks left";
    }

    // Makes the program graph (pixel unless asked otherwise).
    CFG* Build(uint32_t kindFlag = kGraphKindPixel) {
        graph = ArenaNew<CFG>(compiler.irArena, &compiler);
        compiler.cfg = graph;
        graph->flags |= kindFlag;
        graph->BuildFromIL(nullptr);
        return graph;
    }

    IRInst* Make(IROp op) { return IRInst::Create(op, &compiler); }

    test::TestAllocator alloc;
    Target target;
    Compiler compiler{&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc};
    CFG* graph = nullptr;
};

class GraphFixture : public GraphFixtureOf<GraphTarget> {};

// Builds structured regions the way the IL translation lays them out. The
// current block takes new instructions; blocks are placed in the block list
// in the order made, before EXIT.
class GraphBuilder {
public:
    explicit GraphBuilder(CFG* g) : graph_(g), c_(g->compiler) {
        current_ = NewSimple();
        Block::AddEdge(graph_->entry, current_);
    }

    Block* Current() const { return current_; }
    int32_t Depth() const { return depth_; }

    // An instruction in the current block (IL-style: no operands set).
    IRInst* Inst(IROp op) {
        IRInst* i = IRInst::Create(op, c_);
        current_->AppendInst(i);
        return i;
    }
    // A move of a temporary into another, bound through the register table.
    IRInst* Move(int32_t dst, int32_t src) {
        IRInst* i = IRInst::Create(IROp::MOV_V, c_);
        i->SetOperandRegister(0, dst, 0);
        i->SetOperandRegister(1, src, 0);
        graph_->AppendInst(i, current_);
        return i;
    }

    // An if; with sForm, one whose condition tests a boolean constant.
    IfHeaderBlock* If(IRInst* condition = nullptr, bool sForm = false) {
        Block* link = openIfs_.empty() ? nullptr : openIfs_.back();
        IfHeaderBlock* h = sForm ? Block::Make<IfHeaderSBlock>(c_, condition, link)
                                 : Block::Make<IfHeaderBlock>(c_, condition, link, static_cast<Block*>(nullptr));
        h->loopDepth = depth_;
        Place(h);
        Block::AddEdge(current_, h);
        h->firstBranch->loopDepth = depth_;
        Place(h->firstBranch);
        current_ = h->firstBranch;
        openIfs_.push_back(h);
        return h;
    }
    void Else() {
        IfHeaderBlock* h = openIfs_.back();
        h->secondBranch = NewSimple();
        Block::AddEdge(h, h->secondBranch);
        current_ = h->secondBranch;
    }
    IfFooterBlock* EndIf() {
        IfHeaderBlock* h = openIfs_.back();
        openIfs_.pop_back();
        IfFooterBlock* f = h->footer;
        if (h->secondBranch == nullptr) {
            h->secondBranch = NewSimple();
            Block::AddEdge(h, h->secondBranch);
        }
        f->loopDepth = depth_;
        Place(f);
        Block* firstEnd = h->WalkFirstBranch();
        if (firstEnd != nullptr && !firstEnd->IsBreak() && !firstEnd->IsContinue()) Block::AddEdge(firstEnd, f);
        Block* secondEnd = h->WalkSecondBranch();
        if (secondEnd != nullptr && !secondEnd->IsBreak() && !secondEnd->IsContinue()) Block::AddEdge(secondEnd, f);
        current_ = NewSimple();
        if (f->HasPreds()) Block::AddEdge(f, current_);
        return f;
    }

    LoopHeaderBlock* Loop(int32_t regNumber = 0, bool whileLoop = false) {
        auto* l =
            Block::Make<LoopHeaderBlock>(c_, regNumber, openLoops_.empty() ? nullptr : openLoops_.back(), whileLoop);
        l->loopDepth = depth_;
        Place(l);
        Block::AddEdge(current_, l);
        openLoops_.push_back(l);
        ++depth_;
        current_ = NewSimple();
        Block::AddEdge(l, current_);
        return l;
    }
    BreakBlock* Break() {
        LoopHeaderBlock* l = openLoops_.back();
        auto* k = Block::Make<BreakBlock>(c_, static_cast<Block*>(l), l->loopWord);
        k->loopDepth = depth_;
        Place(k);
        Block::AddEdge(current_, k);
        Block::AddEdge(k, l->postFooter);
        ++l->exitCount;
        current_ = k;
        return k;
    }
    ContinueBlock* Continue() {
        LoopHeaderBlock* l = openLoops_.back();
        auto* k = Block::Make<ContinueBlock>(c_, static_cast<Block*>(l), l->loopWord);
        k->loopDepth = depth_;
        Place(k);
        Block::AddEdge(current_, k);
        Block::AddEdge(k, l->footer);
        current_ = k;
        return k;
    }
    void EndLoop() {
        LoopHeaderBlock* l = openLoops_.back();
        openLoops_.pop_back();
        LoopFooterBlock* f = l->footer;
        f->loopDepth = depth_;
        Place(f);
        if (!current_->IsBreak() && !current_->IsContinue() && current_->HasPreds()) Block::AddEdge(current_, f);
        if (f->HasPreds()) Block::AddEdge(f, l);
        --depth_;
        Block* b = NewSimple();
        Block::AddEdge(l, b);
        l->postFooter->loopDepth = depth_;
        Place(l->postFooter);
        Block::AddEdge(b, l->postFooter);
        current_ = NewSimple();
        Block::AddEdge(l->postFooter, current_);
    }
    // A block of its own kind (a barrier, say) in the flow; a new current
    // block follows it.
    Block* Then(Block* b) {
        b->loopDepth = depth_;
        Place(b);
        Block::AddEdge(current_, b);
        current_ = NewSimple();
        Block::AddEdge(b, current_);
        return b;
    }
    // Closes the program: the current block flows into EXIT.
    void End() {
        if (!current_->IsBreak() && !current_->IsContinue()) Block::AddEdge(current_, graph_->exit);
    }

    // Subroutines as the translation lays them out. A subroutine's entry
    // is made at its first call or declaration; a call is a CALL block
    // after the current block, with a new current block after it. After
    // End, Function places each subroutine behind the last block, with an
    // edge from it, and makes its body current until Return.
    SubrEntryBlock* Subroutine(uint32_t number) { return Block::Make<SubrEntryBlock>(c_, number); }
    CallBlock* Call(SubrEntryBlock* callee) {
        auto* call = Block::Make<CallBlock>(c_, callee->functionNumber);
        call->callee = callee;
        callee->AddCallSite(call);
        call->loopDepth = depth_;
        Place(call);
        Block::AddEdge(current_, call);
        current_ = NewSimple();
        Block::AddEdge(call, current_);
        return call;
    }
    Block* Function(SubrEntryBlock* entry) {
        if (last_ == nullptr)
            for (last_ = graph_->FirstBlock(); CFG::NextBlock(last_) != nullptr; last_ = CFG::NextBlock(last_)) {
            }
        Place(entry);
        Block::AddEdge(previous_, entry);
        current_ = NewSimple();
        Block::AddEdge(entry, current_);
        function_ = entry;
        return current_;
    }
    SubrExitBlock* Return() {
        auto* x = Block::Make<SubrExitBlock>(c_);
        Place(x);
        Block::AddEdge(current_, x);
        x->entry = function_;
        function_->exit = x;
        current_ = x;
        return x;
    }

    Block* NewSimple() {
        Block* b = Block::Make<Block>(c_);
        b->loopDepth = depth_;
        Place(b);
        return b;
    }
    // Before EXIT while the main program is built, then (from the first
    // Function) behind the last block; previous_ is the block placed before
    // the last one.
    void Place(Block* b) {
        if (last_ == nullptr) {
            graph_->InsertBlockBefore(graph_->exit, b);
            return;
        }
        graph_->InsertBlockAfter(last_, b);
        previous_ = last_;
        last_ = b;
    }

private:
    CFG* graph_;
    Compiler* c_;
    Block* current_ = nullptr;
    Block* last_ = nullptr;     // set by Function: where subroutines go
    Block* previous_ = nullptr; // the block placed before the last one
    SubrEntryBlock* function_ = nullptr;
    int32_t depth_ = 0;
    std::vector<IfHeaderBlock*> openIfs_;
    std::vector<LoopHeaderBlock*> openLoops_;
};

// ---- SSA instructions by hand. ----

// An instruction in SSA form appended to block b: its destination a
// temporary numbered by its id writing all channels, sources naming their
// definitions (read with the identity swizzle, use counts and lists kept).
inline IRInst* SsaDef(Compiler* c, Block* b, IROp op, const std::vector<IRInst*>& sources = {}) {
    IRInst* i = IRInst::Create(op, c);
    i->ops[0].type = kRegTypeR;
    i->ops[0].number = static_cast<int32_t>(i->Id());
    i->SetDestSwizzleWord(0);
    // Phis take one source per input; chain links (a ring write's or a
    // kill's previous element) come after the opcode's inputs.
    if (op == IROp::IR_PHI_NODE || i->srcCount < static_cast<int32_t>(sources.size()))
        i->srcCount = static_cast<int32_t>(sources.size());
    for (uint32_t k = 0; k < sources.size(); ++k) {
        i->SetParm(k + 1, sources[k], true, c);
        i->SetSwizzleWord(k + 1, kSwizzleIdentity);
    }
    if (op == IROp::IR_PHI_NODE)
        b->PrependInst(i);
    else
        b->AppendInst(i);
    return i;
}

// A literal load of four float values in block b.
inline IRInst* SsaFloats(Compiler* c, Block* b, float x, float y, float z, float w) {
    IRInst* i = SsaDef(c, b, IROp::IR_LOAD_CONST);
    const float v[4] = {x, y, z, w};
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &v[k], sizeof bits);
        i->SetLiteral(k, 2, bits);
    }
    return i;
}

// A literal load of one integer in every channel in block b.
inline IRInst* SsaInt(Compiler* c, Block* b, uint32_t v) {
    IRInst* i = SsaDef(c, b, IROp::IR_LOAD_CONST);
    for (uint32_t k = 0; k < 4; ++k) i->SetLiteral(k, 3, v);
    return i;
}

// ---- The text dump. ----

inline std::string RegTypeName(uint32_t type) {
    const RegTypeRow* row = FindRegTypeRow(type);
    if (row == nullptr) return "_";
    for (uint32_t t = 0; t < type; ++t)
        if (std::strcmp(GetRegTypeRow(t).name, row->name) == 0)
            return std::string(row->name) + "#" + std::to_string(type);
    return row->name;
}

inline std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

inline std::string DestChannels(uint32_t mask) {
    std::string s;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t b = mask >> (8 * c) & 0xFF;
        s += b == 0 ? "xyzw"[c] : b == 1 ? '_' : static_cast<char>('0' + (b < 10 ? b : 9));
    }
    return s;
}

inline std::string SourceChannels(uint32_t selector) {
    std::string s;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t b = selector >> (8 * c) & 0xFF;
        s += b < 4 ? "xyzw"[b] : b == 4 ? '_' : static_cast<char>('0' + (b < 10 ? b : 9));
    }
    return s;
}

inline std::string OperandText(const IROperand& o, bool dest) {
    std::string s = RegTypeName(o.type) + "[" + std::to_string(o.number) + "]." +
                    (dest ? DestChannels(o.selector) : SourceChannels(o.selector));
    if (o.def != nullptr) s += "@%" + std::to_string(o.def->Id());
    if (dest) return s;
    if ((o.modifiers & kModAbs) != 0) s = "|" + s + "|";
    if ((o.modifiers & kModNeg) != 0) s = "-" + s;
    return s;
}

inline std::string LiteralText(const IRInst* i) {
    std::string s = " lit(";
    for (uint32_t c = 0; c < 4; ++c) {
        if (c > 0) s += " ";
        const uint32_t kind = i->LiteralKind(c);
        const uint32_t value = i->LiteralValue(c);
        if (!i->LiteralKnown(c) && kind != 1) {
            s += "-";
            continue;
        }
        if (kind == 2) {
            float f;
            std::memcpy(&f, &value, sizeof f);
            char buf[32];
            std::snprintf(buf, sizeof buf, "f:%g", static_cast<double>(f));
            s += buf;
        } else if (kind == 3) {
            s += "i:" + std::to_string(static_cast<int32_t>(value));
        } else if (kind == 1) {
            s += "s:" + Hex(value);
        } else {
            s += "k" + std::to_string(kind) + ":" + Hex(value);
        }
    }
    return s + ")";
}

inline std::string InstText(const IRInst* i) {
    std::string s = "%" + std::to_string(i->Id()) + " " + GetOpcodeRow(i->Opcode()).name;
    bool first = true;
    auto add = [&](const std::string& text) {
        s += first ? " " : ", ";
        s += text;
        first = false;
    };
    if (i->DestCount() > 0 || i->ops[0].type != kRegTypeNone) add(OperandText(i->ops[0], true));
    for (uint32_t k = 1; k <= i->SourceCount(); ++k)
        if (const IROperand* o = i->GetOperand(k)) add(OperandText(*o, false));
    if (i->clamp != 0) s += " clamp";
    if (i->outputScale != 0) s += " scale=" + std::to_string(i->outputScale);
    const bool literal = i->OpClass() == 32;
    uint32_t last = 0;
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) {
        if (literal && (w == 0 || w >= 3)) continue;
        if (i->AreaWord(w) != 0) last = w + 1;
    }
    if (literal) s += LiteralText(i);
    if (last > 0) {
        s += " area=[";
        for (uint32_t w = 0; w < last; ++w) {
            if (w > 0) s += " ";
            s += literal && (w == 0 || w >= 3) ? "." : Hex(i->AreaWord(w));
        }
        s += "]";
    }
    return s;
}

inline std::string BlockRefs(const GrowArray* a) {
    std::string s = "[";
    for (uint32_t i = 0; i < a->Size(); ++i) {
        if (i > 0) s += " ";
        const Block* b = a->PtrAt<Block>(i);
        s += b != nullptr ? "B" + std::to_string(b->id) : "null";
    }
    return s + "]";
}

inline std::string BlockText(const Block* b) {
    std::string s = "B" + std::to_string(b->id) + " " + b->GetName() + " depth=" + std::to_string(b->loopDepth) +
                    " flags=" + Hex(b->flags) + " succ=" + BlockRefs(b->succs) + " pred=" + BlockRefs(b->preds);
    if (const Block* p = b->Partner()) s += " partner=B" + std::to_string(p->id);
    if (b->level != 0) s += " level=" + std::to_string(b->level);
    return s;
}

// The whole graph: one line per block and instruction.
inline std::string DumpGraph(const CFG* g) {
    std::string s;
    for (const Block* b = g->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        s += BlockText(b) + "\n";
        for (const DListNode* n = b->head->next; n != nullptr && n != b->tail; n = n->next)
            s += "  " + InstText(static_cast<const IRInst*>(n)) + "\n";
    }
    return s;
}

// Only the block lines: the shape of a graph.
inline std::string DumpShape(const CFG* g) {
    std::string s;
    for (const Block* b = g->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) s += BlockText(b) + "\n";
    return s;
}

// Every block's successors list it as a predecessor as many times as it
// lists them, and the other way round; the empty answer is "reciprocal".
inline std::string EdgeProblems(const CFG* g) {
    std::string problems;
    auto count = [](const GrowArray* a, const Block* b) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < a->Size(); ++i)
            if (a->PtrAt<Block>(i) == b) ++n;
        return n;
    };
    for (const Block* b = g->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (uint32_t i = 0; i < b->succs->Size(); ++i) {
            const Block* s = b->GetSucc(i);
            if (s == nullptr || count(b->succs, s) != count(s->preds, b))
                problems += "B" + std::to_string(b->id) + "->" + (s ? "B" + std::to_string(s->id) : "null") + " ";
        }
        for (uint32_t i = 0; i < b->preds->Size(); ++i) {
            const Block* p = b->GetPred(i);
            if (p == nullptr || count(b->preds, p) != count(p->succs, b))
                problems += (p ? "B" + std::to_string(p->id) : "null") + "=>B" + std::to_string(b->id) + " ";
        }
    }
    return problems;
}

// The blocks of a graph in list order.
inline std::vector<Block*> Blocks(const CFG* g) {
    std::vector<Block*> v;
    for (Block* b = g->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) v.push_back(b);
    return v;
}

// The instructions of a block between the sentinels.
inline std::vector<IRInst*> Insts(const Block* b) {
    std::vector<IRInst*> v;
    for (DListNode* n = b->head->next; n != nullptr && n != b->tail; n = n->next) v.push_back(static_cast<IRInst*>(n));
    return v;
}

} // namespace sc::graph_test
