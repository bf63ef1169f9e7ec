#pragma once
// Growable array of pointer-sized words (numbers or pointers). Capacity
// starts at 2 and doubles; touching an element past the end extends the
// array with zeros. The first two words are taken from the arena only when
// the first element is: most arrays of blocks and scheduler nodes stay
// empty, and a large kernel makes a hundred thousand of them.

#include <cstddef>
#include <cstdint>

namespace sc {

class Arena;

using Word = uintptr_t;

class GrowArray {
public:
    // Earlier element, moving element; > 0 moves the latter down.
    using Compare = int (*)(Word earlier, Word moving);
    static constexpr uint32_t kFirstCapacity = 2;

    explicit GrowArray(Arena* arena);
    // A new growable array as an arena object.
    static GrowArray* Create(Arena* arena);
    // A new array and room for its first words (at least one) in one
    // block, without an arena header: for arrays that get an element at
    // once and are never freed as arena objects (a hash table's buckets, an
    // instruction's value records). Words it outgrows stay in the block.
    static GrowArray* CreateWithRoom(Arena* arena, uint32_t words = kFirstCapacity);

    // Element i, extending the array with zeros to reach it. Inline for
    // the common cases: an element that is there already, and an append
    // with room left (value numbering adds its numbers so, one by one).
    Word* At(uint32_t i) {
        if (i < size) return data + i;
        if (i == size && i < capacity) {
            data[size++] = 0;
            return data + i;
        }
        return Extend(i);
    }
    // At for an element past the end.
    Word* Extend(uint32_t i);
    Word* Grow(uint32_t i);
    // Storage for at least n elements, taken at once: an array whose final
    // size is known skips the doubling steps, whose storage the arena
    // abandons. The size and the elements are kept.
    void Reserve(uint32_t n);
    // Inline for the common case of room left: the scheduler and the
    // allocator append per edge.
    void PushBackWord(Word w) {
        if (size < capacity)
            data[size++] = w;
        else
            *Grow(size) = w;
    }
    // Appends a copy of *value and answers the new element. The value is
    // read before the array grows, so it may be an element of this array.
    Word* PushBackFrom(const Word* value);
    Word* InsertAt(uint32_t i);
    void RemoveAt(uint32_t i) { RemoveRange(i, 1); }
    // Removes n elements from i on (those that exist); the rest keep their
    // order.
    void RemoveRange(uint32_t i, uint32_t n);
    bool Remove(Word w);
    bool Contains(const Word& w) const;
    void Sort(Compare compare);

    // The last element (null when empty); removing and returning it (0 when
    // empty); element i when it exists (null otherwise).
    Word* Top() { return size > 0 ? data + size - 1 : nullptr; }
    Word Pop() { return size > 0 ? data[--size] : 0; }
    Word* AtOrNull(uint32_t i) { return i < size ? data + i : nullptr; }
    // Reads element i without extending; 0 past the end.
    Word Get(uint32_t i) const { return i < size ? data[i] : 0; }
    uint32_t Size() const { return size; }
    uint32_t Capacity() const { return capacity != 0 ? capacity : kFirstCapacity; }

    template <typename T>
    T* PtrAt(uint32_t i) const {
        return reinterpret_cast<T*>(Get(i));
    }
    void PushBackPtr(const void* p) { PushBackWord(reinterpret_cast<Word>(p)); }

    uint32_t capacity; // words of data; 0 (and data null) before the first element
    uint32_t size;
    Word* data;
    Arena* arena;
};

} // namespace sc
