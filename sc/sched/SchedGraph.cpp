// The records of the scheduler's dependence graph: their constructed values,
// register-group membership and the last use of a node's result.

#include "sc/sched/SchedGraph.h"

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/GrowArray.h"

namespace sc {

// The block's graph holds a node per lowered instruction and a few edges per
// node: their records stay packed (64-bit hosts).
static_assert(sizeof(SchedEdge) <= 32, "SchedEdge grew past 32 bytes");
static_assert(sizeof(SchedNode) <= 152, "SchedNode grew past 152 bytes");
// Pool records follow each other in a run: each keeps the arena granule.
static_assert(sizeof(SchedEdge) % Arena::kGranule == 0 && sizeof(SchedNode) % Arena::kGranule == 0,
              "graph records must keep their pool runs aligned");

void* SchedRecordPool::Take(Arena* a, size_t size) {
    if (a != arena || static_cast<size_t>(end - next) < size) {
        // The next run is what is left of the arena's current chunk when a
        // record fits there (nothing is abandoned), else a chunk's worth.
        const size_t room = a->bump != nullptr ? static_cast<size_t>(a->end - a->bump) : 0;
        const size_t run = room >= size ? room : (Arena::kMinPayload > size ? Arena::kMinPayload : size);
        next = static_cast<char*>(a->Malloc(run));
        end = next + run;
        arena = a;
    }
    void* record = next;
    next += size;
    return record;
}

void EdgeArrayStage::Begin(GrowArray* array) {
    if (array->data != nullptr) return;
    array->data = words;
    array->capacity = kWords;
}

void EdgeArrayStage::End(GrowArray* array) {
    // Growing past the stage copied the array out; the stage was never an
    // arena block, so the arena took nothing back.
    if (array->data != words) return;
    const uint32_t n = array->size;
    Word* own = nullptr;
    if (n != 0) {
        own = static_cast<Word*>(array->arena->Malloc(static_cast<size_t>(n) * sizeof(Word)));
        std::memcpy(own, words, static_cast<size_t>(n) * sizeof(Word));
    }
    array->data = own;
    array->capacity = n;
}

SchedEdge* SchedEdge::Create(Arena* arena) { return ArenaNew<SchedEdge>(arena); }

SchedEdge* SchedEdge::Create(SchedRecordPool* pool, Arena* arena) {
    return new (pool->Take(arena, sizeof(SchedEdge))) SchedEdge();
}

RegisterGroup* RegisterGroup::Create(Arena* arena) { return ArenaNew<RegisterGroup>(arena); }

void RegisterGroup::AddMember(const uint8_t flags[4]) {
    ++members;
    for (uint32_t c = 0; c < 4; ++c) {
        if (flags[c] == 0) continue;
        mask[c] = 1;
        ++count[c];
    }
}

void RegisterGroup::RemoveMember(const uint8_t flags[4]) {
    // Removing what was never added leaves the counts at 0 rather than
    // below it, so a later member still sets its channel.
    if (members > 0) --members;
    for (uint32_t c = 0; c < 4; ++c) {
        if (flags[c] == 0 || count[c] == 0) continue;
        if (--count[c] == 0) mask[c] = 0;
    }
}

SchedNode::SchedNode(IRInst* instruction, int32_t index) : inst(instruction), position(index) {}

SchedNode* SchedNode::Create(Arena* arena, IRInst* inst, int32_t position) {
    SchedNode* node = ArenaNew<SchedNode>(arena, inst, position);
    new (node->edgeArrays[0]) GrowArray(arena);
    new (node->edgeArrays[1]) GrowArray(arena);
    node->hasEdgeArrays = 1;
    return node;
}

SchedNode* SchedNode::Create(SchedRecordPool* pool, Arena* arena, IRInst* inst, int32_t position) {
    SchedNode* node = new (pool->Take(arena, sizeof(SchedNode))) SchedNode(inst, position);
    new (node->edgeArrays[0]) GrowArray(arena);
    new (node->edgeArrays[1]) GrowArray(arena);
    node->hasEdgeArrays = 1;
    node->pooled = 1;
    return node;
}

int32_t SchedNode::LastUseCycle(int32_t channel) const {
    int32_t last = issueCycle;
    if (channel < 0 || channel > 3) return last;
    for (uint32_t i = 0; i < NumSuccs(); ++i) {
        const SchedEdge* e = Succ(i);
        if (e == nullptr || e->kind != kEdgeData || e->channels[channel] == 0 || e->to == nullptr) continue;
        if (e->to->issueCycle > last) last = e->to->issueCycle;
    }
    return last;
}

void IssueGroup::Clear() {
    for (SchedNode*& s : slot) s = nullptr;
    overflow.Init();
}

} // namespace sc
