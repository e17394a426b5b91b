// Doubly linked list of object pointers. The list owns its nodes, never the
// objects: queries append to it and the caller empties it with RemoveAll.
#pragma once

#include <cstdint>

template <class T>
struct ptrNode_T {
  T* data;
  ptrNode_T* prev;
  ptrNode_T* next;
};

// How RemoveById reads an object's id: through ptrListObjId(const T*),
// which the caller's record types provide (found by argument-dependent
// lookup). Untyped lists have no such reader here: the code that fills them
// specializes ptrListId_T<void> for what it lists, or passes a reader of its
// own as the list's second template argument.
template <class T>
struct ptrListId_T {
  static uint32_t Of(const T* obj) { return ptrListObjId(obj); }
};

template <class T = void, class IdOf = ptrListId_T<T>>
class ptrList_T {
 public:
  using Node = ptrNode_T<T>;

  // Walked directly by callers: head through the next links.
  Node* head = nullptr;
  Node* tail = nullptr;
  int count = 0;

  ptrList_T() = default;
  ~ptrList_T() { RemoveAll(); }
  ptrList_T(const ptrList_T&) = delete;
  ptrList_T& operator=(const ptrList_T&) = delete;
  ptrList_T(ptrList_T&& o) noexcept : head(o.head), tail(o.tail), count(o.count) {
    o.head = o.tail = nullptr;
    o.count = 0;
  }
  ptrList_T& operator=(ptrList_T&& o) noexcept {
    if (this != &o) {
      RemoveAll();
      head = o.head;
      tail = o.tail;
      count = o.count;
      o.head = o.tail = nullptr;
      o.count = 0;
    }
    return *this;
  }

  int GetCount() const { return count; }
  bool IsEmpty() const { return count == 0; }

  Node* AddTail(T* data) {
    Node* n = new Node{data, tail, nullptr};
    if (tail)
      tail->next = n;
    else
      head = n;
    tail = n;
    ++count;
    return n;
  }

  Node* AddHead(T* data) {
    Node* n = new Node{data, nullptr, head};
    if (head)
      head->prev = n;
    else
      tail = n;
    head = n;
    ++count;
    return n;
  }

  Node* Add(T* data, bool atHead) { return atHead ? AddHead(data) : AddTail(data); }

  T* GetHeadData() const { return head ? head->data : nullptr; }
  T* GetTailData() const { return tail ? tail->data : nullptr; }

  T* RemoveHead() {
    if (!head) return nullptr;
    T* d = head->data;
    RemoveNode(head);
    return d;
  }

  T* RemoveTail() {
    if (!tail) return nullptr;
    T* d = tail->data;
    RemoveNode(tail);
    return d;
  }

  // The node must belong to this list.
  void RemoveNode(Node* n) {
    if (!n) return;
    if (n->prev)
      n->prev->next = n->next;
    else
      head = n->next;
    if (n->next)
      n->next->prev = n->prev;
    else
      tail = n->prev;
    delete n;
    --count;
  }

  bool RemoveData(const T* data) {
    for (Node* n = head; n; n = n->next) {
      if (n->data == data) {
        RemoveNode(n);
        return true;
      }
    }
    return false;
  }

  bool RemoveById(uint32_t id) {
    for (Node* n = head; n; n = n->next) {
      if (n->data && IdOf::Of(static_cast<const T*>(n->data)) == id) {
        RemoveNode(n);
        return true;
      }
    }
    return false;
  }

  void RemoveAll() {
    Node* n = head;
    while (n) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    head = tail = nullptr;
    count = 0;
  }
};
