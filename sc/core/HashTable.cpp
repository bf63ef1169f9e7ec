#include "sc/core/HashTable.h"

#include <new>

#include "sc/core/Arena.h"

namespace sc {

namespace {

// A bucket's array, without the arena header of an arena object: the table
// alone gives buckets back (FreeBuckets, HashMap::Clear), and a large kernel
// fills a hundred thousand of them. A bucket is made for an element, so its
// first words come in the same block: one allocation instead of two.
GrowArray* NewBucket(Arena* arena, uint32_t room) { return GrowArray::CreateWithRoom(arena, room); }

void FreeBucket(Arena* arena, GrowArray* bucket) {
    arena->Free(bucket->data);
    arena->Free(bucket);
}

} // namespace

HashTable::HashTable(Arena* a, EqualFn eq, HashFn h, uint32_t minimum, bool deferBuckets)
    : bucketCount(2), insertions(0), buckets(nullptr), equal(eq), hash(h), arena(a),
      bucketRoom(GrowArray::kFirstCapacity) {
    // The smallest power of two not below the request, never below 2.
    while (bucketCount < minimum && bucketCount < (1u << 31)) bucketCount <<= 1;
    if (!deferBuckets) AllocBuckets();
}

HashTable* HashTable::Create(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum) {
    return ArenaNew<HashTable>(arena, arena, equal, hash, minimum);
}

HashTable* HashTable::CreateDeferred(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum) {
    return ArenaNew<HashTable>(arena, arena, equal, hash, minimum, true);
}

void HashTable::AllocBuckets() { buckets = static_cast<GrowArray**>(arena->Calloc(bucketCount, sizeof(GrowArray*))); }

GrowArray* HashTable::BucketFor(uint32_t h, bool create) {
    if (buckets == nullptr) {
        if (!create) return nullptr;
        AllocBuckets();
    }
    uint32_t b = h & (bucketCount - 1);
    if (buckets[b] == nullptr && create) buckets[b] = NewBucket(arena, bucketRoom);
    return buckets[b];
}

uint32_t HashTable::Insert(Word element) { return InsertHashed(element, hash(element)); }

uint32_t HashTable::InsertHashed(Word element, uint32_t h) {
    GrowArray* bucket = BucketFor(h, true);
    // The front is the last word.
    bucket->PushBackWord(element);
    if (bucket->Size() > bucketCount) RehashWith(false);
    return ++insertions;
}

Word HashTable::Find(Word key, bool* found) const {
    if (buckets == nullptr) {
        if (found != nullptr) *found = false;
        return 0;
    }
    return FindHashed(key, hash(key), found);
}

Word HashTable::FindHashed(Word key, uint32_t h, bool* found) const {
    bool any = false;
    const Word e = FindHashedIf(
        h, [&](Word element) { return equal(element, key) == 0; }, &any);
    if (found != nullptr) *found = any;
    return e;
}

void HashTable::Remove(Word key) {
    if (buckets == nullptr) return;
    GrowArray* bucket = buckets[hash(key) & (bucketCount - 1)];
    if (bucket == nullptr) return;
    for (uint32_t i = bucket->Size(); i-- > 0;) {
        if (equal(bucket->data[i], key) == 0) {
            bucket->RemoveAt(i);
            return;
        }
    }
}

void HashTable::Rehash() { RehashWith(false); }

void HashTable::RehashWith(bool nodes) {
    if (bucketCount >= (1u << 31)) return;
    uint32_t oldCount = bucketCount;
    GrowArray** old = buckets;
    bucketCount = oldCount * 2;
    // Without bucket storage (deferred or freed) nothing moves: the doubled
    // array is made on the next insertion.
    if (old == nullptr) return;
    AllocBuckets();
    for (uint32_t b = 0; b < oldCount; ++b) {
        GrowArray* src = old[b];
        if (src == nullptr || src->Size() == 0) continue;
        buckets[b] = NewBucket(arena, bucketRoom);
        buckets[b + oldCount] = NewBucket(arena, bucketRoom);
        // Front to back, each put in front: elements that stay together end
        // up in the reverse of their old order. (Fronts are last words.)
        for (uint32_t i = src->Size(); i-- > 0;) {
            Word e = src->data[i];
            Word k = nodes ? reinterpret_cast<HashMap::Node*>(e)->key : e;
            buckets[hash(k) & (bucketCount - 1)]->PushBackWord(e);
        }
    }
}

void HashTable::FreeBuckets() {
    if (buckets == nullptr) return;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        if (buckets[b] != nullptr) FreeBucket(arena, buckets[b]);
    }
    arena->Free(buckets);
    // The table can be filled again; its buckets are made anew on demand.
    buckets = nullptr;
}

void HashTable::Iterator::Begin(const HashTable* t) {
    table = t;
    bucketIndex = -1;
    bucket = nullptr;
    position = -1;
    current = 0;
    atEnd = false;
    Next();
}

void HashTable::Iterator::Next() {
    if (table == nullptr || atEnd) return;
    if (position < 0) {
        for (;;) {
            ++bucketIndex;
            if (table->buckets == nullptr || bucketIndex >= static_cast<int64_t>(table->bucketCount)) {
                current = 0;
                bucket = nullptr;
                atEnd = true;
                return;
            }
            GrowArray* b = table->buckets[bucketIndex];
            if (b != nullptr && b->Size() > 0) {
                bucket = b;
                position = 0;
                break;
            }
        }
    }
    // Each bucket from its back (the first word) to its front.
    current = bucket->data[position];
    if (++position >= static_cast<int64_t>(bucket->Size())) position = -1;
}

HashMap* HashMap::Create(Arena* arena, EqualFn equal, HashFn hash, uint32_t minimum) {
    return ArenaNew<HashMap>(arena, arena, equal, hash, minimum);
}

uint32_t HashMap::Insert(Word key, Word value) {
    GrowArray* bucket = BucketFor(hash(key), true);
    Node* node = ArenaNew<Node>(arena, Node{key, value});
    for (uint32_t i = bucket->Size(); i-- > 0;) {
        Node* n = reinterpret_cast<Node*>(bucket->data[i]);
        if (equal(n->key, key) == 0 && n->value == value) {
            ArenaDeleteBlock(node);
            return insertions;
        }
    }
    bucket->PushBackWord(reinterpret_cast<Word>(node));
    if (bucket->Size() > bucketCount) RehashWith(true);
    return ++insertions;
}

Word HashMap::Lookup(Word key, bool* found) const {
    if (found != nullptr) *found = false;
    if (buckets == nullptr) return 0;
    GrowArray* bucket = buckets[hash(key) & (bucketCount - 1)];
    if (bucket == nullptr) return 0;
    for (uint32_t i = bucket->Size(); i-- > 0;) {
        Node* n = reinterpret_cast<Node*>(bucket->data[i]);
        if (equal(n->key, key) == 0) {
            if (found != nullptr) *found = true;
            return n->value;
        }
    }
    return 0;
}

void HashMap::Clear() {
    if (buckets == nullptr) return;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        GrowArray* bucket = buckets[b];
        if (bucket == nullptr) continue;
        for (uint32_t i = 0; i < bucket->Size(); ++i) ArenaDeleteBlock(reinterpret_cast<Node*>(bucket->data[i]));
        FreeBucket(arena, bucket);
        buckets[b] = nullptr;
    }
}

int CompareInts(Word a, Word b) {
    const uint32_t x = static_cast<uint32_t>(a);
    const uint32_t y = static_cast<uint32_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

uint32_t HashIntMod100019(Word w) { return static_cast<uint32_t>(static_cast<int32_t>(w) % 100019); }

} // namespace sc
