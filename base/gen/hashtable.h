#pragma once
// The key-value table: text keys to text values in a red-black tree ordered by
// byte-wise comparison of the keys. Equal keys may occur (Add never replaces);
// iteration runs in key order, equal keys in the order they were added.
#include <cstdint>
#include <cstring>

#include "base/gen/stringlong.h"

class LStringLongKey : public LStringLongTemplate<char> {
 public:
  LStringLongKey() = default;
  LStringLongKey(const char* text) : LStringLongTemplate<char>(text ? text : "") {}
  LStringLongKey(const LStringLongTemplate<char>& s) : LStringLongTemplate<char>(s) {}
  LStringLongKey(const LStringLongKey& other) = default;
  LStringLongKey& operator=(const LStringLongKey& other) = default;
  int CompareOrdered(const LStringLongKey& other) const { return strcmp(GetText(), other.GetText()); }
};

template <class K, class V>
struct LRBTreeNodeItem {
  K key;
  V* value;
  unsigned char red = 1;
  LRBTreeNodeItem* left = nullptr;
  LRBTreeNodeItem* right = nullptr;
  LRBTreeNodeItem* parent = nullptr;

  LRBTreeNodeItem(const K& k, V* v) : key(k), value(v) {}
};

template <class K, class V>
class LRBTree {
 public:
  typedef LRBTreeNodeItem<K, V> Node;
  Node* root = nullptr;

  LRBTree() = default;
  LRBTree(const LRBTree&) = delete;
  LRBTree& operator=(const LRBTree&) = delete;

  // The value passes to the tree; an equal key goes to the right of the old one.
  void Add(const K& key, V* value) {
    Node* node = new Node(key, value);
    if (!root) {
      root = node;
    } else {
      Node* p = root;
      for (;;) {
        Node*& next = p->key.CompareOrdered(key) > 0 ? p->left : p->right;
        if (!next) {
          next = node;
          node->parent = p;
          break;
        }
        p = next;
      }
    }
    Rebalance(node);
  }

  static void FreeNode(Node* node) {
    delete node->value;
    delete node;
  }

  static void DeleteNodeTree(Node* node) {
    // Iterative down the right spine keeps deep degenerate input off the stack.
    while (node) {
      DeleteNodeTree(node->left);
      Node* right = node->right;
      FreeNode(node);
      node = right;
    }
  }

  Node* Find(const K& key) const {
    Node* p = root;
    while (p) {
      int c = p->key.CompareOrdered(key);
      if (c == 0) return p;
      p = c < 0 ? p->right : p->left;
    }
    return nullptr;
  }

  static Node* First(Node* n) {
    if (n)
      while (n->left) n = n->left;
    return n;
  }

  static Node* Following(Node* n) {
    if (n->right) return First(n->right);
    while (n->parent && n == n->parent->right) n = n->parent;
    return n->parent;
  }

  // Height in nodes of the longest path; for tests of the balance.
  static uint32_t Height(const Node* n) {
    if (!n) return 0;
    uint32_t l = Height(n->left), r = Height(n->right);
    return 1 + (l > r ? l : r);
  }

 protected:
  ~LRBTree() = default;

  virtual void Rebalance(Node* x) {
    while (x != root && x->parent->red) {
      Node* p = x->parent;
      Node* g = p->parent;
      if (p == g->left) {
        Node* u = g->right;
        if (u && u->red) {
          p->red = 0;
          u->red = 0;
          g->red = 1;
          x = g;
        } else {
          if (x == p->right) {
            x = p;
            RotateLeft(x);
          }
          x->parent->red = 0;
          x->parent->parent->red = 1;
          RotateRight(x->parent->parent);
        }
      } else {
        Node* u = g->left;
        if (u && u->red) {
          p->red = 0;
          u->red = 0;
          g->red = 1;
          x = g;
        } else {
          if (x == p->left) {
            x = p;
            RotateRight(x);
          }
          x->parent->red = 0;
          x->parent->parent->red = 1;
          RotateLeft(x->parent->parent);
        }
      }
    }
    root->red = 0;
    root->parent = nullptr;
  }

  virtual void RotateLeft(Node* x) {
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent) root = y;
    else if (x == x->parent->left) x->parent->left = y;
    else x->parent->right = y;
    y->left = x;
    x->parent = y;
  }

  virtual void RotateRight(Node* x) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent) root = y;
    else if (x == x->parent->right) x->parent->right = y;
    else x->parent->left = y;
    y->right = x;
    x->parent = y;
  }
};

class LHashTable : public LRBTree<LStringLongKey, LStringLongTemplate<char>> {
 public:
  LHashTable() = default;
  virtual ~LHashTable() { DeleteNodeTree(root); }

  // The value text of the key, "" when its entry has no text, def when absent.
  const char* GetParm(const char* key, const char* def) const;
  // out: 260 bytes, cut at a character boundary.
  void GetString(const char* key, const char* def, char* out) const;
  void SetString(const char* key, const char* value);
  void SetParmBottom(const char* key, const char* value) { SetString(key, value); }
  // Adds the pairs of a query text (name=value joined by "&", percent-encoded).
  void LoadHTTPString(const char* text);
  void LoadHTTPStringUTF8(const char* text) { LoadHTTPString(text); }

  class ConstIterator {
   public:
    explicit ConstIterator(const LHashTable& table) : node(First(table.root)) {}
    bool IsEnd() const { return node == nullptr; }
    void Next() { if (node) node = Following(node); }
    const char* GetParm() const { return node->key.GetText(); }
    const char* GetData() const { return node->value ? node->value->GetText() : ""; }

   private:
    Node* node;
  };
};
