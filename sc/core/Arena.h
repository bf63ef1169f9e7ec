#pragma once
// Bump allocator over large chunks obtained from the compiler's client
// allocation. Every byte handed out is zero: chunks come zero-filled from
// the client and Free() clears what it takes back.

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
    void Free(void* p);
    void ReleaseAll();
    // Empties the arena like ReleaseAll, but keeps the chunk bump
    // allocation is in when it has the minimum size: its used part is
    // cleared, so the next phase starts in it without asking the client.
    // A larger chunk is released (it may be far bigger than later phases).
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
    uint8_t reclaim = 0;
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
