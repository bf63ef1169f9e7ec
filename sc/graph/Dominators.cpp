// Dominators and dominance frontiers of the program graph.

#include "sc/graph/Dominators.h"

#include "sc/core/Arena.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

// Computes the immediate dominators, dominator-tree children and dominance frontiers of the blocks
// reachable from the entry and stores them in the blocks. Compute runs Search first, since later
// steps index the shared arrays by the preorder numbers it assigns. A descending pass then finds
// semidominators, with Compress shortening paths, and an ascending pass settles the dominators.
// ComputeFrontiers comes last because it reads the finished dominator array and tree. Unreachable
// blocks get no number and are passed over.
template <typename T>
T* NewArray(Arena* arena, uint32_t n) {
    return static_cast<T*>(arena->Calloc(n, sizeof(T)));
}

} // namespace

DominatorInfo::DominatorInfo(CFG* g) : graph(g), compiler(g->compiler), arena(g->ScratchArena()) {
    blockCount = g->BlockCount();
    // Numbers start at 1, which leaves slot 0 as the null value: ancestor 0 means not linked yet
    // and idom 0 means no dominator. The zeroed arrays also give empty buckets.
    const uint32_t n = blockCount + 1;
    parent = NewArray<int32_t>(arena, n);
    semi = NewArray<int32_t>(arena, n);
    idom = NewArray<int32_t>(arena, n);
    ancestor = NewArray<int32_t>(arena, n);
    label = NewArray<int32_t>(arena, n);
    bucket = NewArray<BucketNode*>(arena, n);
    vertex = NewArray<Block*>(arena, n);
    chain = NewArray<int32_t>(arena, n);
}

DominatorInfo::~DominatorInfo() {
    // Compute walks the buckets without emptying them, so their nodes are still owned here and
    // must go before the bucket array.
    for (uint32_t s = 0; s <= blockCount; ++s) {
        for (BucketNode* node = bucket[s]; node != nullptr;) {
            BucketNode* next = node->next;
            arena->Free(node);
            node = next;
        }
    }
    arena->Free(chain);
    arena->Free(vertex);
    arena->Free(bucket);
    arena->Free(label);
    arena->Free(ancestor);
    arena->Free(idom);
    arena->Free(semi);
    arena->Free(parent);
}

// A search number may be left over from another numbering, so the current epoch, the range and the
// vertex slot must agree before it is used as an index.
bool DominatorInfo::Numbered(const Block* b) const {
    return b != nullptr && b->visitMark == static_cast<int32_t>(epoch) && b->searchNumber >= 1 &&
           b->searchNumber <= numbered && vertex[b->searchNumber] == b;
}

void DominatorInfo::Search(Block* root) {
    epoch = graph->NewVisitEpoch();
    numbered = 0;
    if (root == nullptr || blockCount == 0) return;
    // The root is marked like every block it reaches: a root on a cycle
    // would otherwise be numbered a second time, past the arrays' end.
    root->visitMark = static_cast<int32_t>(epoch);
    root->searchNumber = 1;
    parent[1] = 0;
    vertex[1] = root;
    semi[1] = 1;
    label[1] = 1;
    numbered = 1;
    // The stack holds the path from the root to the current block, so the
    // search comes back to every block whose later successors are still
    // unnumbered; it holds at most one entry per numbered block.
    Block** stack = NewArray<Block*>(arena, blockCount + 1);
    uint32_t depth = 0;
    Block* current = root;
    for (;;) {
        Block* s = current->FindUnmarkedSucc(static_cast<int32_t>(epoch));
        if (s == nullptr) {
            if (depth == 0) break;
            current = stack[--depth];
            continue;
        }
        // Every block of the list is numbered: what is left is no block of
        // this graph.
        if (numbered == blockCount) break;
        stack[depth++] = current;
        const uint32_t k = ++numbered;
        s->searchNumber = k;
        parent[k] = static_cast<int32_t>(current->searchNumber);
        vertex[k] = s;
        s->visitMark = static_cast<int32_t>(epoch);
        semi[k] = static_cast<int32_t>(k);
        label[k] = static_cast<int32_t>(k);
        current = s;
    }
    arena->Free(stack);
}

// Points v straight below its forest root while label[v] keeps the vertex of smallest
// semidominator on the path, root excluded. With links 4 to 3 to 2 to 1, the chain collects 4 and
// 3; unwinding handles 3 first, so 4 then picks up an already compressed link and both end at 1.
void DominatorInfo::Compress(int32_t v) {
    uint32_t n = 0;
    for (int32_t w = v; ancestor[ancestor[w]] != 0; w = ancestor[w]) chain[n++] = w;
    while (n > 0) {
        const int32_t w = chain[--n];
        const int32_t u = ancestor[w];
        if (semi[label[u]] < semi[label[w]]) label[w] = label[u];
        ancestor[w] = ancestor[u];
    }
}

void DominatorInfo::Compute() {
    Block* entry = graph->entry;
    if (entry == nullptr) return;
    // Another pass may keep a 0-based numbering in the search-number field;
    // it is saved and restored around the computation.
    const bool save = entry->searchNumber == 0;
    if (save)
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            b->savedSearchNumber = b->searchNumber;

    Search(entry);
    graph->SetBlockOrder(vertex, numbered);

    // Descending order means higher-numbered predecessors are already linked and offer their path
    // minimum, while lower ones offer their own number. In a diamond numbered 1, 2, join 3, other
    // branch 4, semi[3] drops to 2 through block 2, then to 1 through block 4.
    for (uint32_t i = numbered; i >= 2; --i) {
        Block* w = vertex[i];
        for (uint32_t p = 0; p < w->preds->Size(); ++p) {
            const Block* v = w->GetPred(p);
            if (!Numbered(v)) continue;
            const int32_t u = static_cast<int32_t>(v->searchNumber);
            if (ancestor[u] != 0) Compress(u);
            if (semi[label[u]] < semi[i]) semi[i] = semi[label[u]];
        }
        auto* node = static_cast<BucketNode*>(arena->Malloc(sizeof(BucketNode)));
        node->vertex = static_cast<int32_t>(i);
        node->next = bucket[semi[i]];
        bucket[semi[i]] = node;
        ancestor[i] = parent[i];
        // Repeated walks for other children of the same parent give the same answers, because that
        // parent is itself still unlinked.
        for (BucketNode* b = bucket[parent[i]]; b != nullptr; b = b->next) {
            const int32_t v = b->vertex;
            if (ancestor[v] != 0) Compress(v);
            const int32_t u = label[v];
            // A differing semidominator means v shares its dominator with u, which may not be
            // known yet, so u is kept as a placeholder.
            idom[v] = semi[u] == semi[v] ? semi[v] : u;
        }
    }
    idom[1] = 0;
    // Ascending order ensures that the placeholder's own dominator is final when it is copied.
    for (uint32_t i = 2; i <= numbered; ++i)
        if (idom[i] != semi[i]) idom[i] = idom[idom[i]];
    for (uint32_t i = 1; i <= numbered; ++i) {
        Block* b = vertex[i];
        if (i == 1) {
            b->idom = nullptr;
            continue;
        }
        Block* d = vertex[idom[i]];
        b->idom = d;
        d->AddDomChild(b);
    }
    // This must precede the restore below, since the frontier tests need the search numbers.
    ComputeFrontiers();
    if (save && entry->savedSearchNumber == 0)
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            b->searchNumber = b->savedSearchNumber;
}

void DominatorInfo::ComputeFrontiers() {
    Block** reverse = graph->GetReverseDfsOrder();
    // Child frontiers are read as complete, so the order must place dominator-tree children before
    // their parents.
    for (uint32_t r = 1; r <= graph->orderLength; ++r) {
        Block* b = reverse[r];
        const int32_t number = static_cast<int32_t>(b->searchNumber);
        for (uint32_t s = 0; s < b->succs->Size(); ++s) {
            Block* succ = b->GetSucc(s);
            // In the diamond above, block 2 gains join 3 because idom[3] is 1; block 1 does not
            // inherit it. A block that branches to itself enters its own frontier.
            if (Numbered(succ) && idom[succ->searchNumber] != number) b->AddDominanceFrontier(succ);
        }
        for (uint32_t c = 0; c < b->domChildren->Size(); ++c) {
            const Block* child = b->DomChild(c);
            for (uint32_t f = 0; f < child->frontier->Size(); ++f) {
                Block* front = child->FrontierEntry(f);
                if (Numbered(front) && idom[front->searchNumber] != number) b->AddDominanceFrontier(front);
            }
        }
    }
}

void ComputeDominators(CFG* graph) {
    DominatorInfo info(graph);
    info.Compute();
}

} // namespace sc
