#pragma once
// Owning intrusive containers. Every list element carries its own next pointer,
// `pNext`, usually by deriving from LListable<T>.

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
};
