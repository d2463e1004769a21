// The class library's collections that the system names: CArray over a
// std::vector, CList (a doubly linked list walked with POSITION values),
// CObList and CTypedPtrList. Lists do not own what their pointers point to.
// A block size argument is accepted for the names' sake; storage grows as
// the standard containers grow.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/classlib/cobject.h"
#include "platform/classlib/win_types.h"

// An opaque place in a list; null is "no place" (before the head, past the tail).
struct PositionTag;
using POSITION = PositionTag*;

template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_data.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    // New elements are value-initialised.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        (void)growBy;
        m_data.resize(static_cast<std::size_t>(newSize < 0 ? 0 : newSize));
    }
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR i) const { return m_data.at(static_cast<std::size_t>(i)); }
    TYPE& GetAt(INT_PTR i) { return m_data.at(static_cast<std::size_t>(i)); }
    TYPE& ElementAt(INT_PTR i) { return GetAt(i); }
    void SetAt(INT_PTR i, ARG_TYPE v) { GetAt(i) = v; }
    const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
    TYPE& operator[](INT_PTR i) { return GetAt(i); }
    const TYPE* GetData() const { return m_data.data(); }
    TYPE* GetData() { return m_data.data(); }

    // Grows the array when the index is past the end.
    void SetAtGrow(INT_PTR i, ARG_TYPE v) {
        if (i >= GetSize())
            SetSize(i + 1);
        GetAt(i) = v;
    }
    INT_PTR Add(ARG_TYPE v) {
        m_data.push_back(v);
        return GetSize() - 1;
    }
    INT_PTR Append(const CArray& other) {
        const INT_PTR first = GetSize();
        m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
        return first;
    }
    void Copy(const CArray& other) { m_data = other.m_data; }
    void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR count = 1) {
        if (i > GetSize())
            SetSize(i);
        m_data.insert(m_data.begin() + i, static_cast<std::size_t>(count), v);
    }
    void RemoveAt(INT_PTR i, INT_PTR count = 1) {
        if (i < 0 || count < 0 || i + count > GetSize())
            throw std::out_of_range("CArray::RemoveAt");
        m_data.erase(m_data.begin() + i, m_data.begin() + i + count);
    }

    auto begin() { return m_data.begin(); }
    auto end() { return m_data.end(); }
    auto begin() const { return m_data.begin(); }
    auto end() const { return m_data.end(); }

private:
    std::vector<TYPE> m_data;
};

template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CList : public CObject {
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };
    static Node* N(POSITION p) { return reinterpret_cast<Node*>(p); }
    static POSITION P(Node* n) { return reinterpret_cast<POSITION>(n); }

public:
    explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { return Checked(m_head)->data; }
    const TYPE& GetHead() const { return Checked(m_head)->data; }
    TYPE& GetTail() { return Checked(m_tail)->data; }
    const TYPE& GetTail() const { return Checked(m_tail)->data; }

    TYPE RemoveHead() {
        Node* n = Checked(m_head);
        TYPE v = std::move(n->data);
        Unlink(n);
        return v;
    }
    TYPE RemoveTail() {
        Node* n = Checked(m_tail);
        TYPE v = std::move(n->data);
        Unlink(n);
        return v;
    }
    POSITION AddHead(ARG_TYPE v) { return InsertBefore(P(m_head), v); }
    POSITION AddTail(ARG_TYPE v) { return InsertAfter(P(m_tail), v); }
    void RemoveAll() {
        while (m_head)
            Unlink(m_head);
    }

    POSITION GetHeadPosition() const { return P(m_head); }
    POSITION GetTailPosition() const { return P(m_tail); }
    // Returns the element at pos and moves pos on (null past the end).
    TYPE& GetNext(POSITION& pos) {
        Node* n = Checked(N(pos));
        pos = P(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        Node* n = Checked(N(pos));
        pos = P(n->next);
        return n->data;
    }
    TYPE& GetPrev(POSITION& pos) {
        Node* n = Checked(N(pos));
        pos = P(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        Node* n = Checked(N(pos));
        pos = P(n->prev);
        return n->data;
    }
    TYPE& GetAt(POSITION pos) { return Checked(N(pos))->data; }
    const TYPE& GetAt(POSITION pos) const { return Checked(N(pos))->data; }
    void SetAt(POSITION pos, ARG_TYPE v) { Checked(N(pos))->data = v; }
    void RemoveAt(POSITION pos) { Unlink(Checked(N(pos))); }

    // A null place inserts at the head (before) or the tail (after).
    POSITION InsertBefore(POSITION pos, ARG_TYPE v) {
        Node* at = N(pos) ? N(pos) : m_head;
        Node* n = new Node{at, at ? at->prev : nullptr, v};
        Link(n);
        return P(n);
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE v) {
        Node* at = N(pos) ? N(pos) : m_tail;
        Node* n = new Node{at ? at->next : nullptr, at, v};
        Link(n);
        return P(n);
    }

    // The first place at or after `after` (null: the head) holding v.
    POSITION Find(ARG_TYPE v, POSITION after = nullptr) const {
        for (Node* n = N(after) ? N(after)->next : m_head; n; n = n->next) {
            if (n->data == v)
                return P(n);
        }
        return nullptr;
    }
    // The place of the index-th element, or null.
    POSITION FindIndex(INT_PTR index) const {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return P(n);
    }

private:
    static Node* Checked(Node* n) {
        if (!n)
            throw std::out_of_range("CList: no element at this place");
        return n;
    }
    void Link(Node* n) {
        (n->prev ? n->prev->next : m_head) = n;
        (n->next ? n->next->prev : m_tail) = n;
        ++m_count;
    }
    void Unlink(Node* n) {
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        --m_count;
        delete n;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};

class CObList : public CList<CObject*, CObject*> {
public:
    explicit CObList(INT_PTR blockSize = 10) : CList(blockSize) {}
};

// A list of T* over a base list of CObject*; the casts are the only addition.
template <typename BASE_LIST, typename T>
class CTypedPtrList : public BASE_LIST {
public:
    explicit CTypedPtrList(INT_PTR blockSize = 10) : BASE_LIST(blockSize) {}
    T GetHead() const { return static_cast<T>(BASE_LIST::GetHead()); }
    T GetTail() const { return static_cast<T>(BASE_LIST::GetTail()); }
    T RemoveHead() { return static_cast<T>(BASE_LIST::RemoveHead()); }
    T RemoveTail() { return static_cast<T>(BASE_LIST::RemoveTail()); }
    T GetNext(POSITION& pos) const { return static_cast<T>(BASE_LIST::GetNext(pos)); }
    T GetPrev(POSITION& pos) const { return static_cast<T>(BASE_LIST::GetPrev(pos)); }
    T GetAt(POSITION pos) const { return static_cast<T>(BASE_LIST::GetAt(pos)); }
};
