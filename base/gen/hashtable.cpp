/*
 * Looks up, replaces and loads text values in the tree by key. Single writes update the entry Find
 * reaches, while query loading adds a new entry for every decoded pair.
 */
#include "base/gen/hashtable.h"

#include "base/gen/charsets.h"
#include "base/gen/utf8cut.h"

const char* LHashTable::GetParm(const char* key, const char* def) const {
  Node* n = Find(LStringLongKey(key));
  // An entry without a value object counts as absent here.
  if (!n || !n->value) return def;
  return n->value->GetText();
}

void LHashTable::GetString(const char* key, const char* def, char* out) const {
  const char* v = GetParm(key, def);
  LStringCopyCut(out, v ? v : "", 260);
}

void LHashTable::SetString(const char* key, const char* value) {
  LStringLongKey k(key);
  Node* n = Find(k);
  if (n) {
    // An entry without a value object gets one; a second entry would stay
    // hidden behind it.
    if (n->value) *n->value = value ? value : "";
    else n->value = new LStringLongTemplate<char>(value ? value : "");
    return;
  }
  Add(k, new LStringLongTemplate<char>(value ? value : ""));
}

void LHashTable::LoadHTTPString(const char* text) {
  if (!text) return;
  LURIDecodePairs(text, [this](const LStringLongTemplate<char>& name, const LStringLongTemplate<char>& value) {
    // Add keeps repeats, so a name given twice has two entries, and lookups use whichever Find
    // meets first from the root.
    Add(LStringLongKey(name), new LStringLongTemplate<char>(value));
  });
}
