#pragma once
// Owning intrusive containers. Every list element carries its own next pointer,
// `pNext`, usually by deriving from LListable<T>. Elements are allocated singly
// with new; the list destroys and frees them.

#include <cstdint>

#include "base/gen/array.h"

template <class T>
struct LListable {
  T* pNext = nullptr;
};

template <class T>
class LListIterator {
 public:
  T* p = nullptr;
  LListIterator() = default;
  explicit LListIterator(T* first) : p(first) {}
  T* Get() const { return p; }
  bool IsEnd() const { return p == nullptr; }
  void Next() { if (p) p = p->pNext; }
};

// Sort comparison over an array of element pointers. The element type supplies
// `int LListElementCompare(const T&, const T&)`, found by argument-dependent lookup.
// Equal elements compare 0: qsort needs a consistent comparison.
template <class P, class T>
int LListArrayComparePtr(const void* a, const void* b) {
  const T& x = **static_cast<const P*>(a);
  const T& y = **static_cast<const P*>(b);
  int c = LListElementCompare(x, y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <class T>
class LList {
 public:
  T* pFirst = nullptr;

  LList() = default;
  LList(const LList&) = delete;
  LList& operator=(const LList&) = delete;
  ~LList() { Clear(); }

  void Clear() {
    while (pFirst) {
      T* e = pFirst;
      pFirst = e->pNext;
      delete e;
    }
  }

  // Moves the iterator on and unlinks its element, which the caller then owns.
  // Null at the end, or when the element is not in this list.
  T* Detach(LListIterator<T>& it) {
    T* e = it.p;
    if (!e) return nullptr;
    it.p = e->pNext;
    if (e == pFirst) {
      pFirst = e->pNext;
    } else {
      T* prev = pFirst;
      while (prev && prev->pNext != e) prev = prev->pNext;
      if (!prev) return nullptr;
      prev->pNext = e->pNext;
    }
    e->pNext = nullptr;
    return e;
  }

  void Delete(LListIterator<T>& it) { delete Detach(it); }

  // At the end iterator the element becomes the first.
  void AddAfter(T* element, const LListIterator<T>& it) {
    if (it.p) {
      element->pNext = it.p->pNext;
      it.p->pNext = element;
    } else {
      element->pNext = pFirst;
      pFirst = element;
    }
  }

  // Takes over the other list's elements; the other list is left empty.
  void Assign(LList& other) {
    if (&other == this) return;
    Clear();
    pFirst = other.pFirst;
    other.pFirst = nullptr;
  }

  // False without change for fewer than two elements.
  bool Sort() {
    uint32_t n = 0;
    for (T* e = pFirst; e; e = e->pNext) ++n;
    if (n < 2) return false;
    LArray<T*> items(n);
    uint32_t i = 0;
    for (T* e = pFirst; e; e = e->pNext) items.p[i++] = e;
    LArraySort(items, n, &LListArrayComparePtr<T*, T>);
    for (i = 0; i + 1 < n; ++i) items.p[i]->pNext = items.p[i + 1];
    items.p[n - 1]->pNext = nullptr;
    pFirst = items.p[0];
    return true;
  }
};

// Replaces the destination's elements with copies of the source's, in order.
template <class T>
void LListCopy(LList<T>& destination, const LList<T>& source) {
  if (&destination == &source) return;
  destination.Clear();
  T* last = nullptr;
  for (const T* e = source.pFirst; e; e = e->pNext) {
    T* c = new T(*e);
    c->pNext = nullptr;
    if (last) last->pNext = c; else destination.pFirst = c;
    last = c;
  }
}

template <class T>
struct LStackListable : LListable<LStackListable<T>> {
  T item;
  explicit LStackListable(const T& v) : item(v) {}
};

template <class T>
class LStack {
 public:
  LList<LStackListable<T>> list;  // pFirst is the top

  bool IsEmpty() const { return list.pFirst == nullptr; }

  void PushItem(const T& item) {
    auto* node = new LStackListable<T>(item);
    list.AddAfter(node, LListIterator<LStackListable<T>>());
  }

  // The stack must not be empty.
  T PopItem() {
    LListIterator<LStackListable<T>> it(list.pFirst);
    LStackListable<T>* node = list.Detach(it);
    if (!node) LContainerFatal("pop from an empty stack");
    T item = node->item;
    delete node;
    return item;
  }
};

// Indexed list of owned elements that remembers the last position used, so
// walking the indices in order costs one step each.
template <class T>
class LDynamicArray {
 public:
  struct Holder : LListable<Holder> {
    T* pElement = nullptr;
  };

  LList<Holder> holders;  // freeing them does not free the elements
  Holder* pLast = nullptr;
  Holder* pCached = nullptr;
  int32_t nCachedIndex = -2;  // -2: nothing cached
  int32_t nCount = 0;

  LDynamicArray() = default;
  LDynamicArray(const LDynamicArray&) = delete;
  LDynamicArray& operator=(const LDynamicArray&) = delete;
  ~LDynamicArray() {
    for (Holder* h = holders.pFirst; h; h = h->pNext) delete h->pElement;
    holders.Clear();
  }

  int32_t GetCount() const { return nCount; }

  // i may equal the count: that appends a new default-constructed element.
  T& operator[](int32_t i) {
    if (i == nCachedIndex) return *pCached->pElement;
    if (i < 0 || i > nCount) LContainerFatal("LDynamicArray index out of range");
    Holder* h;
    if (i == nCount) {
      h = Append(new T());
    } else if (pCached && i == nCachedIndex + 1) {
      h = pCached->pNext;
    } else {
      h = holders.pFirst;
      for (int32_t k = 0; k < i; ++k) h = h->pNext;
    }
    pCached = h;
    nCachedIndex = i;
    return *h->pElement;
  }

  // The array owns the element from now on. Answers its index.
  int32_t Add(T* element) {
    pCached = Append(element);
    nCachedIndex = nCount - 1;
    return nCachedIndex;
  }

  void Delete(int32_t i) {
    if (i < 0 || i >= nCount) return;
    Holder* prev = nullptr;
    Holder* h = holders.pFirst;
    for (int32_t k = 0; k < i; ++k) {
      prev = h;
      h = h->pNext;
    }
    if (h->pElement) {
      if (prev) prev->pNext = h->pNext; else holders.pFirst = h->pNext;
      if (h == pLast) pLast = prev;
      delete h->pElement;
      delete h;
      --nCount;
    }
    pCached = nullptr;
    nCachedIndex = -2;
  }

 private:
  Holder* Append(T* element) {
    Holder* h = new Holder;
    h->pElement = element;
    holders.AddAfter(h, LListIterator<Holder>(pLast));
    pLast = h;
    ++nCount;
    return h;
  }
};
