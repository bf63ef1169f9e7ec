#pragma once
// Dominators by the method of Lengauer and Tarjan (simple linking, path
// compression without recursion) and dominance frontiers by the method of
// Cytron et al. over the dominator tree. A short-lived work object on the
// scratch arena computes them and stores the results in the blocks: search
// number, immediate dominator, dominator-tree children and frontier. The
// children and frontier arrays are appended to, so dominators are computed
// once per graph. The depth-first search alone gives the graph's search
// order (CFG::GetDfsOrder).

#include <cstdint>

namespace sc {

class Arena;
class Block;
class CFG;
class Compiler;

class DominatorInfo {
public:
    explicit DominatorInfo(CFG* graph);
    ~DominatorInfo();
    DominatorInfo(const DominatorInfo&) = delete;
    DominatorInfo& operator=(const DominatorInfo&) = delete;

    // Numbers the blocks reachable from root in depth-first preorder
    // (1-based), following successors in order.
    void Search(Block* root);
    void Compute();
    void ComputeFrontiers();

    struct BucketNode {
        int32_t vertex;
        BucketNode* next;
    };

    int32_t* parent;
    int32_t* semi;
    int32_t* idom;
    int32_t* ancestor;
    int32_t* label;
    BucketNode** bucket;
    Block** vertex;
    uint32_t blockCount;
    uint32_t numbered = 0;
    CFG* graph;
    Compiler* compiler;

private:
    void Compress(int32_t v);
    bool Numbered(const Block* b) const;
    Arena* arena;
    int32_t* chain; // Compress's work stack
    uint32_t epoch = 0;
};

// Immediate dominators, the dominator tree and the frontiers of a graph.
void ComputeDominators(CFG* graph);

} // namespace sc
