#include "sc/core/Arena.h"

#include <cstring>

#include "sc/core/Compiler.h"

namespace sc {

namespace {

// Rounds n up to the allocation granule; false when that overflows.
bool RoundUp(size_t n, size_t* out) {
    if (n > SIZE_MAX - (Arena::kGranule - 1)) return false;
    *out = (n + Arena::kGranule - 1) & ~(Arena::kGranule - 1);
    return true;
}

} // namespace

void Arena::NewChunk(size_t n) {
    size_t payload = 0;
    // Sizes are unsigned and checked: a request the chunk header cannot
    // describe is an allocation failure, never a short chunk.
    if (!RoundUp(n, &payload) || payload > UINT32_MAX - kChunkHeader) owner->Error(kErrorOutOfMemory);
    if (payload < kMinPayload) payload = kMinPayload;
    size_t total = payload + kChunkHeader;
    // The client's memory comes zero-filled.
    char* mem = static_cast<char*>(owner->Malloc(total));
    Chunk* chunk = reinterpret_cast<Chunk*>(mem);
    chunk->totalSize = static_cast<uint32_t>(total);
    chunk->next = chunks;
    chunks = chunk;
    bump = mem + kChunkHeader;
    lastAllocation = bump;
    clean = bump;
    end = mem + total;
}

char* Arena::Take(size_t r, size_t* dirty) {
    if (bump == nullptr || r > static_cast<size_t>(end - bump)) NewChunk(r);
    char* p = bump;
    bump += r;
    lastAllocation = p;
    if (clean > p) {
        *dirty = static_cast<size_t>(clean - p) < r ? static_cast<size_t>(clean - p) : r;
        if (clean < bump) clean = bump;
    } else {
        *dirty = 0;
        clean = bump;
    }
    return p;
}

void* Arena::Malloc(size_t n) {
    size_t r = 0;
    if (!RoundUp(n, &r)) owner->Error(kErrorOutOfMemory);
    size_t dirty = 0;
    char* p = Take(r, &dirty);
#if !defined(NDEBUG) || defined(TEVCL_ARENA_FILL)
    // Whoever reads a Malloc block before writing it reads this pattern,
    // never the zero a fresh chunk happens to hold.
    std::memset(p, 0xA5, r);
#endif
    return p;
}

void* Arena::Calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) owner->Error(kErrorOutOfMemory);
    size_t r = 0;
    if (!RoundUp(count * size, &r)) owner->Error(kErrorOutOfMemory);
    size_t dirty = 0;
    char* p = Take(r, &dirty);
    // Only bytes handed out before (or left by a recycled chunk) are
    // cleared: the rest of the chunk is still as the client gave it.
    if (dirty != 0) std::memset(p, 0, dirty);
    return p;
}

void Arena::Free(void* p) {
    if (reclaim == 0 || p == nullptr || p != lastAllocation) return;
    // The bytes stay dirty: `clean` does not move back.
    bump = static_cast<char*>(p);
}

void* Arena::MallocOwnChunk(size_t n) {
    size_t payload = 0;
    if (!RoundUp(n, &payload) || payload > UINT32_MAX - kChunkHeader) owner->Error(kErrorOutOfMemory);
    const size_t total = payload + kChunkHeader;
    // The client's memory comes zero-filled (as NewChunk relies on too).
    char* mem = static_cast<char*>(owner->Malloc(total));
    Chunk* chunk = reinterpret_cast<Chunk*>(mem);
    chunk->totalSize = static_cast<uint32_t>(total);
    // Behind the current chunk: bump, end and the last allocation stay.
    // Without chunks it heads the list with no bump, so the next Malloc
    // opens a chunk in front of it.
    if (chunks == nullptr) {
        chunk->next = nullptr;
        chunks = chunk;
    } else {
        chunk->next = chunks->next;
        chunks->next = chunk;
    }
    return mem + kChunkHeader;
}

void Arena::FreeOwnChunk(void* p) {
    if (p == nullptr) return;
    Chunk** link = &chunks;
    while (*link != nullptr && reinterpret_cast<char*>(*link) + kChunkHeader != p) link = &(*link)->next;
    if (*link == nullptr) return;
    Chunk* chunk = *link;
    *link = chunk->next;
    owner->Free(chunk);
}

void Arena::ReleaseAll() {
    Chunk* c = chunks;
    while (c != nullptr) {
        Chunk* next = c->next;
        owner->Free(c);
        c = next;
    }
    chunks = nullptr;
    bump = nullptr;
    end = nullptr;
    lastAllocation = nullptr;
    clean = nullptr;
}

void Arena::ReleaseKeepingChunk() {
    constexpr uint32_t kMinTotal = kMinPayload + kChunkHeader;
    // With a bump pointer the chunk at the head is the one it runs in:
    // own-chunk blocks are linked behind it.
    Chunk* kept = bump != nullptr && chunks->totalSize == kMinTotal ? chunks : nullptr;
    for (Chunk* c = chunks; c != nullptr;) {
        Chunk* next = c->next;
        if (c != kept) owner->Free(c);
        c = next;
    }
    if (kept == nullptr) {
        chunks = nullptr;
        bump = nullptr;
        end = nullptr;
        lastAllocation = nullptr;
        clean = nullptr;
        return;
    }
    // Bump allocation starts over in the kept chunk; what it used stays
    // dirty (`clean` stays where it is).
    kept->next = nullptr;
    chunks = kept;
    bump = reinterpret_cast<char*>(kept) + kChunkHeader;
    lastAllocation = bump;
    end = reinterpret_cast<char*>(kept) + kept->totalSize;
}

void* ArenaNewWithHeader(size_t size, Arena* arena) {
    if (size > SIZE_MAX - kArenaHeaderSize) arena->Owner()->Error(kErrorOutOfMemory);
    char* block = static_cast<char*>(arena->Malloc(size + kArenaHeaderSize));
    *reinterpret_cast<Arena**>(block) = arena;
    return block + kArenaHeaderSize;
}

} // namespace sc
