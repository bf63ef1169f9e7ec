// The records of the scheduler's dependence graph: their constructed values,
// register-group membership and the last use of a node's result.

#include "sc/sched/SchedGraph.h"

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"

namespace sc {

// The block's graph holds a node per lowered instruction and a few edges per
// node: their records stay packed (64-bit hosts).
static_assert(sizeof(SchedEdge) <= 32, "SchedEdge grew past 32 bytes");
static_assert(sizeof(SchedNode) <= 136, "SchedNode grew past 136 bytes");
// Pool records follow each other in a run: each keeps the arena granule.
static_assert(sizeof(SchedEdge) % Arena::kGranule == 0 && sizeof(SchedNode) % Arena::kGranule == 0,
              "graph records must keep their pool runs aligned");

char* ArenaRuns::Next(Arena* a, size_t size, size_t* length) {
    if (a != arena) {
        runs.clear();
        used = 0;
        arena = a;
    }
    while (used < runs.size()) {
        const Run& r = runs[used++];
        if (r.length < size) continue;
        *length = r.length;
        return r.first;
    }
    const size_t room = a->bump != nullptr ? static_cast<size_t>(a->end - a->bump) : 0;
    const size_t run = room >= size ? room : (Arena::kMinPayload > size ? Arena::kMinPayload : size);
    char* first = static_cast<char*>(a->Malloc(run));
    runs.push_back({first, run});
    used = runs.size();
    *length = run;
    return first;
}

void ArenaRuns::Rewind() {
#if !defined(NDEBUG) || defined(TEVCL_ARENA_FILL)
    for (size_t i = 0; i < used; ++i) std::memset(runs[i].first, 0xA5, runs[i].length);
#endif
    used = 0;
}

void ArenaRuns::Reset() {
    runs.clear();
    used = 0;
    arena = nullptr;
}

void* SchedRecordPool::TakeRun(Arena* a, size_t size) {
    size_t length = 0;
    next = runs.Next(a, size, &length);
    end = next + length;
    arena = a;
    void* record = next;
    next += size;
    return record;
}

bool EdgeList::Remove(const SchedEdge* e) {
    for (uint32_t i = 0; i < size; ++i) {
        if (data[i] != e) continue;
        std::memmove(data + i, data + i + 1, static_cast<size_t>(size - i - 1) * sizeof(SchedEdge*));
        --size;
        return true;
    }
    return false;
}

void EdgeList::Grow(Arena* arena, SchedEdge* e) {
    // Doubling in 64 bits: a size no 32-bit capacity can hold is an
    // allocation failure instead of a wrapped capacity.
    const uint64_t cap = capacity == 0 ? 2 : static_cast<uint64_t>(capacity) * 2;
    if (cap > UINT32_MAX) arena->Owner()->Error(kErrorOutOfMemory);
    SchedEdge** fresh = static_cast<SchedEdge**>(arena->Malloc(static_cast<size_t>(cap) * sizeof(SchedEdge*)));
    if (size != 0) std::memcpy(fresh, data, static_cast<size_t>(size) * sizeof(SchedEdge*));
    // A stage's words or an arena block: the arena takes back only its own
    // last allocation, which the old storage cannot be (fresh came after).
    arena->Free(data);
    data = fresh;
    capacity = static_cast<uint32_t>(cap);
    data[size++] = e;
}

void EdgeArrayStage::Begin(EdgeList* array) {
    if (array->data != nullptr) return;
    array->data = words;
    array->capacity = kWords;
}

void EdgeArrayStage::End(EdgeList* array, SchedRecordPool* pool, Arena* arena) {
    // Growing past the stage copied the array out; the stage was never an
    // arena block, so the arena took nothing back.
    if (array->data != words) return;
    const uint32_t n = array->size;
    SchedEdge** own = nullptr;
    if (n != 0) {
        // Growing later copies it out: a pool block is never the arena's
        // last allocation when Grow offers it back (its copy came after).
        own = static_cast<SchedEdge**>(pool->Take(arena, static_cast<size_t>(n) * sizeof(SchedEdge*)));
        std::memcpy(own, words, static_cast<size_t>(n) * sizeof(SchedEdge*));
    }
    array->data = own;
    array->capacity = n;
}

void* EdgeBurst::TakeRun(Arena* a) {
    if (next != runFirst) done.push_back({runFirst, static_cast<uint32_t>(next - runFirst)});
    size_t length = 0;
    runFirst = next = reinterpret_cast<SchedEdge*>(runs.Next(a, sizeof(SchedEdge), &length));
    end = runFirst + length / sizeof(SchedEdge);
    arena = a;
    return next++;
}

void EdgeBurst::LinkSuccessors(SchedRecordPool* pool) {
    if (next != runFirst) done.push_back({runFirst, static_cast<uint32_t>(next - runFirst)});
    runFirst = next;
    // Counting first: an array with no storage holds its count in its size
    // until the second walk gives it its words. Nothing reads the arrays
    // between the walks, and only a counted array has a size without data.
    size_t words = 0;
    for (const Run& r : done)
        for (uint32_t i = 0; i < r.count; ++i) {
            EdgeList* succs = r.first[i].from->Succs();
            if (succs->data != nullptr) continue;
            ++succs->size;
            ++words;
        }
    // One block holds every counted array. An array that later outgrows
    // its part copies itself out; the arena's Free then never takes the
    // block back (the copy is its last allocation).
    SchedEdge** part = words != 0 ? static_cast<SchedEdge**>(pool->Take(arena, words * sizeof(SchedEdge*))) : nullptr;
    for (const Run& r : done)
        for (uint32_t i = 0; i < r.count; ++i) {
            SchedEdge* e = r.first + i;
            EdgeList* succs = e->from->Succs();
            if (succs->data == nullptr) {
                succs->data = part;
                succs->capacity = succs->size;
                succs->size = 0;
                part += succs->capacity;
            }
            succs->PushBack(arena, e);
        }
    done.clear();
}

void EdgeBurst::Rewind() {
    done.clear();
    runFirst = next = end = nullptr;
    runs.Rewind();
}

void EdgeBurst::Reset() {
    done.clear();
    runFirst = next = end = nullptr;
    arena = nullptr;
    runs.Reset();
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
    return ArenaNew<SchedNode>(arena, inst, position);
}

SchedNode* SchedNode::Create(SchedRecordPool* pool, Arena* arena, IRInst* inst, int32_t position) {
    SchedNode* node = new (pool->Take(arena, sizeof(SchedNode))) SchedNode(inst, position);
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
