#pragma once
// Bump allocator over large chunks obtained from the compiler's client
// allocation. The client hands out zero-filled memory, but chunks are
// recycled between phases without going back to it, so Malloc promises
// nothing about the contents: what must start zero is asked for through
// Calloc (or MallocOwnChunk), which clears only bytes that may have been
// used before. Debug builds (and TEVCL_ARENA_FILL) fill what Malloc hands
// out with a pattern, so a caller that relies on zero shows up in tests.

#include <cstddef>
#include <cstdint>
#include <new>

namespace sc {

class Compiler;

class Arena {
public:
    static constexpr uint32_t kMinPayload = 12248;
    // Allocations are rounded to the host's pointer alignment so that arena
    // objects holding pointers are properly aligned on 64-bit hosts.
    static constexpr size_t kGranule = alignof(void*);

    struct Chunk {
        Chunk* next;        // the chunk obtained before this one
        uint32_t totalSize; // bytes including this header
    };
    static constexpr size_t kChunkHeader = (sizeof(Chunk) + kGranule - 1) / kGranule * kGranule;

    explicit Arena(Compiler* owner) : owner(owner) {}

    void* Malloc(size_t n);
    void* Calloc(size_t count, size_t size);
    // Takes back the last allocation (with reclaim on); its bytes are left
    // as they are.
    void Free(void* p);
    // Gives every chunk back to the client.
    void ReleaseAll();
    // Empties the arena for the next phase, keeping only the chunk bump
    // allocation is in when it has the minimum size. Every other chunk goes
    // back to the client at once: chunks held for later phases would sit
    // beside the blocks those phases ask the client for and raise the peak.
    void ReleaseKeepingChunk();
    void NewChunk(size_t n);
    // A zeroed block in a chunk of its own, linked behind the current chunk
    // so that bump allocation goes on where it was. For a table that grows
    // by copying: its old block is never the arena's last allocation, but a
    // chunk of its own can go back to the client at once (ReleaseAll still
    // frees it when the block's owner is abandoned by a fatal error).
    void* MallocOwnChunk(size_t n);
    // Gives a block of MallocOwnChunk back to the client with its chunk.
    void FreeOwnChunk(void* p);

    Compiler* Owner() const { return owner; }

    Compiler* owner;
    Chunk* chunks = nullptr;
    char* bump = nullptr;
    char* end = nullptr;
    char* lastAllocation = nullptr;
    // In the current chunk every byte from here to `end` reads zero.
    char* clean = nullptr;
    uint8_t reclaim = 0;

private:
    // Bump-allocates r bytes (a multiple of the granule); *dirty: how many
    // of them, from the start, may be non-zero.
    char* Take(size_t r, size_t* dirty);
};

// Arena objects carry their arena in the word in front of them.
constexpr size_t kArenaHeaderSize = sizeof(Arena*);

void* ArenaNewWithHeader(size_t size, Arena* arena);

inline Arena* ArenaOf(const void* object) {
    Arena* const* slot = reinterpret_cast<Arena* const*>(static_cast<const char*>(object) - kArenaHeaderSize);
    return *slot;
}

// Offers an arena object's block (header included) back to its arena.
inline void ArenaDeleteBlock(void* object) {
    if (object != nullptr) ArenaOf(object)->Free(static_cast<char*>(object) - kArenaHeaderSize);
}

// Constructs T as an arena object.
template <typename T, typename... Args>
T* ArenaNew(Arena* arena, Args&&... args) {
    void* mem = ArenaNewWithHeader(sizeof(T), arena);
    return new (mem) T(static_cast<Args&&>(args)...);
}

} // namespace sc
