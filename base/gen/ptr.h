#pragma once
// Owning and reference-counted pointers.

#include <cstdint>

template <class T>
class LPtr {
 public:
  T* p = nullptr;

  explicit LPtr(T* q = nullptr) : p(q) {}
  LPtr(const LPtr&) = delete;
  LPtr& operator=(const LPtr&) = delete;
  ~LPtr() { delete p; }

  void Assign(T* q) {
    if (q == p) return;  // holding it already; deleting would leave it dangling
    delete p;
    p = q;
  }
  void reset(T* q = nullptr) { Assign(q); }

  T* get() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
};

// Base of objects shared through LCountedPtr: the count is the first field.
// Its creator starts it at 1 and hands the object to one LCountedPtr.
// The count is plain arithmetic: share an object from one thread at a time.
struct LCountedObject {
  uint32_t nRefCount = 1;
};

template <class T>
class LCountedPtr {
 public:
  T* p = nullptr;

  // Takes over the creator's reference.
  explicit LCountedPtr(T* q = nullptr) : p(q) {}
  LCountedPtr(const LCountedPtr& o) : p(o.p) {
    if (p) ++p->nRefCount;
  }
  LCountedPtr& operator=(const LCountedPtr& o) {
    // Referencing the new object first makes self-assignment harmless.
    T* q = o.p;
    if (q) ++q->nRefCount;
    reset();
    p = q;
    return *this;
  }
  ~LCountedPtr() { reset(); }

  void reset() {
    if (p && --p->nRefCount == 0) delete p;
    p = nullptr;
  }

  T* get() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
};
