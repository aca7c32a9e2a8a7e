#pragma once
// A key-value map kept as a list of nodes, searched linearly, new keys first.

#include <cstring>
#include <utility>

#include "base/gen/list.h"
#include "base/gen/utf8cut.h"

template <class C>
struct LMapStringKeyTemplate;

// A text key of at most 259 bytes, compared byte by byte with regard to case.
// Longer keys are cut at a character boundary, so two long keys that share
// their first 259 bytes are the same key.
template <>
struct LMapStringKeyTemplate<char> {
  char s[260];

  LMapStringKeyTemplate() { s[0] = 0; }
  LMapStringKeyTemplate(const char* text) {
    if (text) LStringCopyCut(s, text, sizeof(s)); else s[0] = 0;
  }
  const char* c_str() const { return s; }
  bool operator==(const LMapStringKeyTemplate& o) const { return strcmp(s, o.s) == 0; }
};

// A list-valued map takes the caller's list over instead of copying it.
template <class T>
class LMapListValue : public LList<T> {};

template <class K, class V>
struct LMapNode : LListable<LMapNode<K, V>> {
  K key;
  V value{};
  explicit LMapNode(const K& k) : key(k) {}
};

template <class V, class U>
void LMapStoreValue(V& destination, U&& source) {
  destination = std::forward<U>(source);
}

template <class T>
void LMapStoreValue(LMapListValue<T>& destination, LMapListValue<T>& source) {
  destination.Assign(source);
}

template <class K, class V>
class LMap : public LList<LMapNode<K, V>> {
 public:
  using Node = LMapNode<K, V>;
  using LList<Node>::pFirst;

  // For a list value the given list is moved in and left empty.
  template <class U>
  void SetValue(const K& key, U&& value) {
    Node* n = Find(key);
    if (!n) {
      n = new Node(key);
      this->AddAfter(n, LListIterator<Node>());
    }
    LMapStoreValue(n->value, std::forward<U>(value));
  }

  // The reference is to `def` when the key is absent.
  const V& GetValue(const K& key, const V& def) const {
    const Node* n = Find(key);
    return n ? n->value : def;
  }
  V& GetValue(const K& key, V& def) {
    Node* n = Find(key);
    return n ? n->value : def;
  }

  bool DoesExist(const K& key) const { return Find(key) != nullptr; }

  void Delete(const K& key) {
    LListIterator<Node> it(pFirst);
    while (!it.IsEnd() && !(it.Get()->key == key)) it.Next();
    if (!it.IsEnd()) LList<Node>::Delete(it);
  }

 private:
  Node* Find(const K& key) const {
    for (Node* n = pFirst; n; n = n->pNext)
      if (n->key == key) return n;
    return nullptr;
  }
};
