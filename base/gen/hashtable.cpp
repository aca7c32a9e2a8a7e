#include "base/gen/hashtable.h"

#include "base/gen/charsets.h"
#include "base/gen/utf8cut.h"

const char* LHashTable::GetParm(const char* key, const char* def) const {
  Node* n = Find(LStringLongKey(key));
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
  const char* p = text;
  while (*p) {
    LStringLongTemplate<char> name, value;
    {
      LStringLongTemplateWriter<char> w(name);
      p += LURIDecodeToWriterDirect(w, p, "=&");
      w.Terminate();
    }
    if (*p == '=') ++p;
    {
      LStringLongTemplateWriter<char> w(value);
      p += LURIDecodeToWriterDirect(w, p, '&');
      w.Terminate();
    }
    if (*p == '&') ++p;
    if (name.GetText()[0]) Add(LStringLongKey(name), new LStringLongTemplate<char>(value));
  }
}
