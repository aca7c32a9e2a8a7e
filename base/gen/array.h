#pragma once
// Owning arrays, their non-owning views, and the copy and sort helpers.
// Plain allocations end the program when memory is short; the "Large" forms
// answer null instead, for blocks big enough that failing is expected.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// A misuse that would otherwise dereference null or run off a list.
[[noreturn]] inline void LContainerFatal(const char* what) {
  fprintf(stderr, "container misuse: %s\n", what);
  abort();
}

// n default-constructed elements, or null when memory is short or the byte
// size does not fit in size_t.
template <class T>
T* LMemoryLargeArrayNew(uint32_t n) {
  // Leave room for the array cookie that new[] may add.
  if (static_cast<size_t>(n) > (SIZE_MAX - 64) / sizeof(T)) return nullptr;
  return new (std::nothrow) T[n];
}

template <class T>
struct LArrayRef {
  T* p = nullptr;
  LArrayRef() = default;
  LArrayRef(T* q) : p(q) {}
  T& operator[](size_t i) const { return p[i]; }
};

template <class T>
class LArray : public LArrayRef<T> {
 public:
  using LArrayRef<T>::p;

  LArray() = default;
  explicit LArray(uint32_t n) { p = new T[n]; }
  LArray(const LArray&) = delete;
  LArray& operator=(const LArray&) = delete;
  ~LArray() { delete[] p; }

  // Old content is not kept.
  void SetArraySize(uint32_t n) {
    delete[] p;
    p = nullptr;
    p = new T[n];
  }

  // The caller must test the result.
  T* SetArrayCapacityLarge(uint32_t n) {
    delete[] p;
    p = LMemoryLargeArrayNew<T>(n);
    return p;
  }
};

template <class T>
struct LSizedArrayRef {
  T* p = nullptr;
  uint32_t Size = 0;
  LSizedArrayRef() = default;
  LSizedArrayRef(T* q, uint32_t n) : p(q), Size(n) {}
  T& operator[](size_t i) const { return p[i]; }
};

// Size is the number of elements in use; the capacity is the caller's to track.
template <class T>
class LSizedArray : public LSizedArrayRef<T> {
 public:
  using LSizedArrayRef<T>::p;
  using LSizedArrayRef<T>::Size;

  LSizedArray() = default;
  explicit LSizedArray(uint32_t n) {
    p = new T[n];
    Size = n;
  }
  LSizedArray(const LSizedArray&) = delete;
  LSizedArray& operator=(const LSizedArray&) = delete;
  ~LSizedArray() { delete[] p; }

  // Size is left as it is: the caller sets it when it fills the array.
  void SetArrayCapacity(uint32_t n) {
    delete[] p;
    p = nullptr;
    p = new T[n];
  }

  T* SetArrayCapacityLarge(uint32_t n) {
    delete[] p;
    p = LMemoryLargeArrayNew<T>(n);
    // A count without a block would send readers to null.
    if (!p) Size = 0;
    return p;
  }
};

template <class T>
struct LVectorRef {
  T* p = nullptr;
  uint32_t Size = 0;
  LVectorRef() = default;
  T& operator[](size_t i) const { return p[i]; }

 protected:
  // Allocating is for the owner: a bare view would leak the block.
  explicit LVectorRef(uint32_t n) : p(n ? new T[n]() : nullptr), Size(n) {}
};

template <class T>
class LVector : public LVectorRef<T> {
 public:
  using LVectorRef<T>::p;
  using LVectorRef<T>::Size;

  LVector() = default;
  explicit LVector(uint32_t n) : LVectorRef<T>(n) {}
  LVector(const LVector&) = delete;
  LVector& operator=(const LVector&) = delete;
  ~LVector() { delete[] p; }

  // Keeps the first min(Size, n) elements; new ones are default-constructed.
  void SetSize(uint32_t n) { Resize(n, true); }
  void SetSizeNoCopy(uint32_t n) { Resize(n, false); }

 private:
  void Resize(uint32_t n, bool keep) {
    if (n == Size) return;
    T* q = n ? new T[n]() : nullptr;
    if (keep) {
      uint32_t m = n < Size ? n : Size;
      for (uint32_t i = 0; i < m; ++i) q[i] = p[i];
    }
    delete[] p;
    p = q;
    Size = n;
  }
};

// A vector that counts its entries; its user frees what the entries point to.
template <class T>
class LAutomaticVector : public LVector<T> {
 public:
  using LVector<T>::p;
  using LVector<T>::Size;
  uint32_t Count = 0;

  LAutomaticVector() : LVector<T>(20) {}

  // Answers the new entry's index.
  uint32_t Add(const T& item) {
    if (Count == Size) LVector<T>::SetSize(Size ? Size * 2 : 20);
    p[Count] = item;
    return Count++;
  }
};

// Byte copies: only for element types that may be moved as bytes.
template <class T>
void _LArrayCopyDirect(T* destination, const T* source, uint32_t n) {
  static_assert(std::is_trivially_copyable_v<T>, "copied as bytes");
  // memmove: copying an array onto itself is harmless.
  if (n) memmove(destination, source, static_cast<size_t>(n) * sizeof(T));
}

template <class T>
void _LArrayCopy(LArrayRef<T> destination, LArrayRef<T> source, uint32_t n) {
  _LArrayCopyDirect(destination.p, source.p, n);
}

template <class T>
void LArrayCopy(LArrayRef<T> destination, std::type_identity_t<LArrayRef<T>> source, uint32_t n) {
  _LArrayCopy(destination, source, n);
}

// The destination's block must already hold n elements.
template <class T>
void LArrayCopy(LSizedArray<T>& destination, std::type_identity_t<LArrayRef<T>> source, uint32_t n) {
  destination.Size = n;
  _LArrayCopy(LArrayRef<T>(destination.p), source, n);
}

template <class T>
void LArrayCopy(LSizedArray<T>& destination, const LSizedArrayRef<T>& source) {
  LArrayCopy(destination, LArrayRef<T>(source.p), source.Size);
}

template <class T>
int LArrayAscendingCompare(const void* a, const void* b) {
  const T& x = *static_cast<const T*>(a);
  const T& y = *static_cast<const T*>(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

template <class T>
void LArraySort(LArrayRef<T> array, uint32_t n, int (*compare)(const void*, const void*)) {
  static_assert(std::is_trivially_copyable_v<T>, "qsort moves elements as bytes");
  if (n > 1) qsort(array.p, n, sizeof(T), compare);
}

template <class T>
void LArraySort(LArrayRef<T> array, uint32_t n) {
  LArraySort(array, n, &LArrayAscendingCompare<T>);
}
