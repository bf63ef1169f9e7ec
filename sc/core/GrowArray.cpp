#include "sc/core/GrowArray.h"

#include <cstring>
#include <new>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"

namespace sc {

GrowArray::GrowArray(Arena* a) : capacity(0), size(0), data(nullptr), arena(a) {}

GrowArray* GrowArray::Create(Arena* arena) { return ArenaNew<GrowArray>(arena, arena); }

GrowArray* GrowArray::CreateWithRoom(Arena* arena, uint32_t words) {
    if (words == 0) words = 1;
    void* mem = arena->Malloc(sizeof(GrowArray) + static_cast<size_t>(words) * sizeof(Word));
    auto* array = new (mem) GrowArray(arena);
    // Grow's Free of these words when it outgrows them is a no-op: they are
    // never the start of the arena's last allocation.
    array->data = reinterpret_cast<Word*>(static_cast<char*>(mem) + sizeof(GrowArray));
    array->capacity = words;
    return array;
}

Word* GrowArray::Extend(uint32_t i) {
    if (i >= capacity) return Grow(i);
    if (i >= size) {
        std::memset(data + size, 0, (static_cast<size_t>(i) - size + 1) * sizeof(Word));
        size = i + 1;
    }
    return data + i;
}

Word* GrowArray::Grow(uint32_t i) {
    // The first storage of a new array: nothing to copy or give back.
    if (data == nullptr && i < kFirstCapacity) {
        data = static_cast<Word*>(arena->Malloc(kFirstCapacity * sizeof(Word)));
        // Arena blocks are not zeroed: the slots up to i read zero, as with At().
        std::memset(data, 0, (static_cast<size_t>(i) + 1) * sizeof(Word));
        capacity = kFirstCapacity;
        size = i + 1;
        return data + i;
    }
    // Doubling in 64 bits: an index no 32-bit capacity can exceed is an
    // allocation failure instead of an endless doubling loop.
    uint64_t cap = capacity == 0 ? kFirstCapacity : capacity;
    while (cap <= i) cap *= 2;
    if (cap > UINT32_MAX) arena->Owner()->Error(kErrorOutOfMemory);
    Word* fresh = static_cast<Word*>(arena->Malloc(static_cast<size_t>(cap) * sizeof(Word)));
    if (size != 0) std::memcpy(fresh, data, static_cast<size_t>(size) * sizeof(Word));
    // The slots between the old end and i read zero, as with At().
    if (size < i + 1) std::memset(fresh + size, 0, (static_cast<size_t>(i) + 1 - size) * sizeof(Word));
    arena->Free(data);
    data = fresh;
    capacity = static_cast<uint32_t>(cap);
    if (size < i + 1) size = i + 1;
    return data + i;
}

void GrowArray::Reserve(uint32_t n) {
    if (n <= capacity) return;
    Word* fresh = static_cast<Word*>(arena->Malloc(static_cast<size_t>(n) * sizeof(Word)));
    if (size != 0) std::memcpy(fresh, data, static_cast<size_t>(size) * sizeof(Word));
    arena->Free(data);
    data = fresh;
    capacity = n;
}

Word* GrowArray::PushBackFrom(const Word* value) {
    const Word copy = *value;
    Word* slot = At(size);
    *slot = copy;
    return slot;
}

Word* GrowArray::InsertAt(uint32_t i) {
    if (i == UINT32_MAX) arena->Owner()->Error(kErrorOutOfMemory);
    uint32_t oldSize = size;
    uint32_t newSize = (size > i ? size : i) + 1;
    if (newSize > capacity) {
        Grow(newSize - 1);
    } else {
        // Slots between the old end and i read as zero, as with At().
        std::memset(data + oldSize, 0, (static_cast<size_t>(newSize) - oldSize) * sizeof(Word));
        size = newSize;
    }
    if (i < oldSize) std::memmove(data + i + 1, data + i, (static_cast<size_t>(oldSize) - i) * sizeof(Word));
    data[i] = 0;
    return data + i;
}

void GrowArray::RemoveRange(uint32_t i, uint32_t n) {
    if (i >= size) return;
    if (n > size - i) n = size - i;
    std::memmove(data + i, data + i + n, (static_cast<size_t>(size) - i - n) * sizeof(Word));
    size -= n;
}

bool GrowArray::Remove(Word w) {
    for (uint32_t i = 0; i < size; ++i) {
        if (data[i] == w) {
            RemoveAt(i);
            return true;
        }
    }
    return false;
}

bool GrowArray::Contains(const Word& w) const {
    for (uint32_t i = 0; i < size; ++i)
        if (data[i] == w) return true;
    return false;
}

void GrowArray::Sort(Compare compare) {
    // Shell sort with gaps 1, 4, 13, 40, ...: the order of equal elements
    // follows from this exact procedure, and it reaches the output.
    uint64_t h = 1;
    while (h < size) h = 3 * h + 1;
    for (uint64_t gap = h / 3; gap > 0; gap /= 3) {
        if (gap >= size) continue;
        for (uint64_t i = gap; i < size; ++i) {
            Word moving = data[i];
            uint64_t j = i;
            while (j >= gap && compare(data[j - gap], moving) > 0) {
                data[j] = data[j - gap];
                j -= gap;
            }
            data[j] = moving;
        }
    }
}

} // namespace sc
