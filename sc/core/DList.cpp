/*
 * Splices nodes in and out through their own pointers, without the list object; list walks stop at
 * the end sentinel, known by its null next.
 */
#include "sc/core/DList.h"

#include "sc/core/Arena.h"

namespace sc {

void DListNode::Delete(uint32_t flag) {
    this->~DListNode();
    if ((flag & 1u) != 0) ArenaDeleteBlock(this);
}

void DListNode::InsertBefore(DListNode* other) {
    DListNode* p = other->prev;
    prev = p;
    next = other;
    if (p != nullptr) p->next = this;
    other->prev = this;
}

void DListNode::InsertAfter(DListNode* other) {
    DListNode* n = other->next;
    prev = other;
    next = n;
    if (n != nullptr) n->prev = this;
    other->next = this;
}

DListNode* DListNode::Unlink() {
    DListNode* p = prev;
    DListNode* n = next;
    if (p != nullptr) p->next = n;
    if (n != nullptr) n->prev = p;
    // Only the neighbours were changed: this node still holds its old prev and next.
    return n;
}

void DListNode::UnlinkAndDelete() {
    Unlink();
    Delete(1);
}

void DList::Init() {
    front.prev = nullptr;
    front.next = &endNode;
    endNode.prev = &front;
    endNode.next = nullptr;
}

uint32_t DList::Count() const {
    uint32_t n = 0;
    for (const DListNode* p = front.next; p != nullptr && p->next != nullptr; p = p->next) ++n;
    return n;
}

void DList::DeleteAll() {
    DListNode* p = front.next;
    while (p != nullptr && p->next != nullptr) {
        // Read before Delete, which may give back the memory holding it.
        DListNode* n = p->next;
        p->Delete(1);
        p = n;
    }
    // The loop unlinks nothing, so the sentinels may still point at deleted nodes until this
    // reset.
    Init();
}

} // namespace sc
