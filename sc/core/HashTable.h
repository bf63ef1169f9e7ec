#pragma once
// Chained hash tables with caller-supplied hash and equality functions.
// Buckets are growable arrays with insertion at the front; a bucket longer
// than the bucket count doubles the table. Iteration order follows these
// rules exactly, so it must not be changed.
//
// A bucket's array keeps its front last (the newest element is the last
// word), so that an insertion appends instead of moving the whole bucket.
// Whoever reads a bucket's words walks them from the end to see the front
// first.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class Arena;

class HashTable {
public:
    using HashFn = uint32_t (*)(Word key);
    // 0 when the stored element (or node key) equals the key.
    using EqualFn = int (*)(Word stored, Word key);

    HashTable(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum, bool deferBuckets = false);
    static HashTable* Create(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum);
    // The same table, with its bucket array made by the first insertion:
    // a table that may stay empty costs no bucket storage. The bucket count
    // is fixed here as by Create, so every order is the same.
    static HashTable* CreateDeferred(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum);

    uint32_t Insert(Word element);
    // The first element from the front of its bucket equal to the key;
    // found is false (and 0 returned) when there is none.
    Word Find(Word key, bool* found = nullptr) const;
    // The same, for a caller that has hashed the element or key already
    // (h must be what the table's hash gives for it).
    uint32_t InsertHashed(Word element, uint32_t h);
    Word FindHashed(Word key, uint32_t h, bool* found = nullptr) const;
    // FindHashed with matches(element) in place of the equality with a key
    // of hash h: for a caller whose test, inlined, reads its key once.
    template <typename Match>
    Word FindHashedIf(uint32_t h, Match&& matches, bool* found) const {
        *found = false;
        if (buckets == nullptr) return 0;
        const GrowArray* bucket = buckets[h & (bucketCount - 1)];
        if (bucket == nullptr) return 0;
        for (uint32_t i = bucket->Size(); i-- > 0;) {
            const Word e = bucket->data[i];
            if (matches(e)) {
                *found = true;
                return e;
            }
        }
        return 0;
    }
    void Remove(Word key);
    void Rehash();
    void FreeBuckets();

    uint32_t BucketCount() const { return bucketCount; }
    uint32_t InsertionCount() const { return insertions; }
    // The storage of bucket b: its front is the last word (see above).
    GrowArray* Bucket(uint32_t b) const { return buckets != nullptr && b < bucketCount ? buckets[b] : nullptr; }

    class Iterator {
    public:
        void Begin(const HashTable* t);
        void Next();
        bool AtEnd() const { return atEnd; }
        Word Current() const { return current; }

    private:
        const HashTable* table = nullptr;
        int64_t bucketIndex = -1;
        GrowArray* bucket = nullptr;
        int64_t position = -1;
        Word current = 0;
        bool atEnd = true;
    };

protected:
    GrowArray* BucketFor(uint32_t hash, bool create);
    // Doubles the buckets; keyOf maps a stored element to what is hashed.
    void RehashWith(bool nodes);
    void AllocBuckets();

public:
    uint32_t bucketCount;
    uint32_t insertions;
    GrowArray** buckets;
    EqualFn equal;
    HashFn hash;
    Arena* arena;
    // The words a new bucket has room for before it grows: a table whose
    // buckets fill up (the expression table) skips the first doublings.
    // Capacities decide no order.
    uint32_t bucketRoom;
};

// Callbacks of integer-keyed tables: three-way comparison of the low 32
// bits as unsigned numbers (-1, 0, 1; 0 is equal), and the signed remainder
// of the low 32 bits divided by 100019.
int CompareInts(Word a, Word b);
uint32_t HashIntMod100019(Word w);

// Key/value variant: elements are {key, value} arena nodes; hash and
// equality apply to the key.
class HashMap : public HashTable {
public:
    struct Node {
        Word key;
        Word value;
    };

    HashMap(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum) : HashTable(arena, equal, hash, minimum) {}
    static HashMap* Create(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum);

    uint32_t Insert(Word key, Word value);
    Word Lookup(Word key, bool* found = nullptr) const;
    void Rehash() { RehashWith(true); }
    void Clear();
};

} // namespace sc
