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
    char* mem = static_cast<char*>(owner->Malloc(total));
    Chunk* chunk = reinterpret_cast<Chunk*>(mem);
    chunk->next = chunks;
    chunk->totalSize = static_cast<uint32_t>(total);
    chunks = chunk;
    bump = mem + kChunkHeader;
    lastAllocation = bump;
    end = mem + total;
}

void* Arena::Malloc(size_t n) {
    size_t r = 0;
    if (!RoundUp(n, &r)) owner->Error(kErrorOutOfMemory);
    if (bump == nullptr || r > static_cast<size_t>(end - bump)) NewChunk(r);
    lastAllocation = bump;
    bump += r;
    return lastAllocation;
}

void* Arena::Calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) owner->Error(kErrorOutOfMemory);
    // Nothing to clear: every byte Malloc hands out is zero (chunks come
    // zero-filled and Free clears what it takes back).
    return Malloc(count * size);
}

void Arena::Free(void* p) {
    if (reclaim == 0 || p == nullptr || p != lastAllocation) return;
    char* start = static_cast<char*>(p);
    std::memset(start, 0, static_cast<size_t>(bump - start));
    bump = start;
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
}

void Arena::ReleaseKeepingChunk() {
    Chunk* kept = chunks;
    // With a bump pointer the chunk at the head is the one it runs in:
    // own-chunk blocks are linked behind it.
    if (bump == nullptr || kept->totalSize != kMinPayload + kChunkHeader) {
        ReleaseAll();
        return;
    }
    char* start = reinterpret_cast<char*>(kept) + kChunkHeader;
    std::memset(start, 0, static_cast<size_t>(bump - start));
    chunks = kept->next;
    kept->next = nullptr;
    ReleaseAll();
    chunks = kept;
    bump = start;
    lastAllocation = start;
    end = reinterpret_cast<char*>(kept) + kept->totalSize;
}

void* ArenaNewWithHeader(size_t size, Arena* arena) {
    if (size > SIZE_MAX - kArenaHeaderSize) arena->Owner()->Error(kErrorOutOfMemory);
    char* block = static_cast<char*>(arena->Malloc(size + kArenaHeaderSize));
    *reinterpret_cast<Arena**>(block) = arena;
    return block + kArenaHeaderSize;
}

} // namespace sc
