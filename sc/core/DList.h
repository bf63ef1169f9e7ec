#pragma once
// Intrusive doubly linked list with a front and an end sentinel. The node
// type is the base of instructions, blocks and scheduler nodes.

#include <cstdint>

namespace sc {

class DListNode {
public:
    DListNode() = default;
    virtual ~DListNode() = default;

    // The deleting destructor: runs the object's destructor and, with bit 0
    // of the flag, offers its block back to the arena in front of it.
    void Delete(uint32_t flag);

    void InsertBefore(DListNode* other);
    void InsertAfter(DListNode* other);
    DListNode* Unlink();
    void UnlinkAndDelete();

    DListNode* prev = nullptr;
    DListNode* next = nullptr;
};

class DList {
public:
    DList() { Init(); }

    void Init();
    bool IsEmpty() const { return front.next == &endNode; }
    uint32_t Count() const;
    void Append(DListNode* node) { node->InsertBefore(&endNode); }
    void Prepend(DListNode* node) { node->InsertAfter(&front); }
    void Clear() { Init(); }
    void DeleteAll();

    // First and last element; the sentinel on the other side when empty.
    DListNode* First() const { return front.next; }
    DListNode* Last() const { return endNode.prev; }
    const DListNode* Front() const { return &front; }
    const DListNode* End() const { return &endNode; }

    DListNode front;
    DListNode endNode;
};

} // namespace sc
