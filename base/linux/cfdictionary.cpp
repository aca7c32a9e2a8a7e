// The property-list reader behind LCFDictionary: an XML property list whose
// top level is a dictionary; scalar values are kept, nested containers are
// stepped over.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/gen/charsets.h"
#include "base/gen/file.h"
#include "base/linux/cfwrap.h"

namespace {

constexpr uint64_t kMaxFile = 64u << 20;  // property lists are small
constexpr int kMaxDepth = 64;

struct Reader {
  const char* p;

  void SkipSpace() {
    for (;;) {
      while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
      if (strncmp(p, "<!--", 4) == 0) {
        const char* end = strstr(p + 4, "-->");
        p = end ? end + 3 : p + strlen(p);
      } else {
        return;
      }
    }
  }
  bool Eat(const char* text) {
    size_t n = strlen(text);
    if (strncmp(p, text, n) != 0) return false;
    p += n;
    return true;
  }
  // Tag name of the element at p ("<name>" or "<name/>"); empty tags set empty.
  bool OpenTag(char* name, size_t size, bool& empty) {
    if (*p != '<') return false;
    const char* s = p + 1;
    size_t n = 0;
    while (*s && *s != '>' && *s != '/' && *s != ' ') {
      if (n + 1 >= size) return false;
      name[n++] = *s++;
    }
    name[n] = 0;
    while (*s == ' ') ++s;
    empty = *s == '/';
    if (empty) ++s;
    if (*s != '>') return false;
    p = s + 1;
    return n > 0;
  }
  // Text up to "</name>", entities decoded.
  bool Text(const char* name, LStringLongTemplate<char>& out) {
    char close[32];
    snprintf(close, sizeof close, "</%s>", name);
    const char* end = strstr(p, close);
    if (!end) return false;
    LStringLongTemplateWriter<char> w(out);
    for (const char* c = p; c < end; ++c) {
      if (*c != '&') {
        w.AddCharacter(*c);
        continue;
      }
      const char* semi = static_cast<const char*>(memchr(c, ';', static_cast<size_t>(end - c)));
      if (!semi || semi - c > 10) {
        w.AddCharacter(*c);
        continue;
      }
      std::string_view ent(c + 1, static_cast<size_t>(semi - c - 1));
      uint32_t code = 0;
      if (ent == "lt") code = '<';
      else if (ent == "gt") code = '>';
      else if (ent == "amp") code = '&';
      else if (ent == "quot") code = '"';
      else if (ent == "apos") code = '\'';
      else if (ent.size() > 1 && ent[0] == '#')
        code = static_cast<uint32_t>(ent[1] == 'x' ? strtoul(ent.data() + 2, nullptr, 16)
                                                   : strtoul(ent.data() + 1, nullptr, 10));
      if (code == 0 || code > 0x10FFFF) {
        w.AddCharacter(*c);
        continue;
      }
      wchar_t wide[2] = {static_cast<wchar_t>(code), 0};
      char utf8[8];
      LCopyUTF8FromUTF32(utf8, wide, sizeof utf8);
      w.Add(utf8);
      c = semi;
    }
    w.Terminate();
    p = end + strlen(close);
    return true;
  }
  // Steps over a dict or array, nested up to kMaxDepth.
  bool SkipContainer(const char* name, int depth) {
    if (depth > kMaxDepth) return false;
    char close[16];
    snprintf(close, sizeof close, "</%s>", name);
    for (;;) {
      SkipSpace();
      if (Eat(close)) return true;
      char tag[32];
      bool empty;
      if (!OpenTag(tag, sizeof tag, empty)) return false;
      if (empty) continue;
      if (strcmp(tag, "dict") == 0 || strcmp(tag, "array") == 0) {
        if (!SkipContainer(tag, depth + 1)) return false;
      } else {
        LStringLongTemplate<char> ignored;
        if (!Text(tag, ignored)) return false;
      }
    }
  }
};

}  // namespace

void LCFDictionary::Release() {
  entries.Clear();
  bHeld = false;
}

bool LCFDictionary::CreateFromFullPath(const char* path) {
  Release();
  if (LFile::GetFileSizeBytes64(path) > kMaxFile) return false;
  LStringLongTemplate<char> text;
  if (!LLoadTextAutoChar(path, text)) return false;
  Reader r{text.GetText()};
  const char* plist = strstr(r.p, "<plist");
  if (!plist) return false;
  r.p = strchr(plist, '>');
  if (!r.p) return false;
  ++r.p;
  r.SkipSpace();
  if (r.Eat("<dict/>")) {
    bHeld = true;
    return true;
  }
  if (!r.Eat("<dict>")) return false;
  Entry* last = nullptr;
  for (;;) {
    r.SkipSpace();
    if (r.Eat("</dict>")) break;
    LStringLongTemplate<char> key;
    if (!r.Eat("<key>") || !r.Text("key", key)) {
      Release();
      return false;
    }
    r.SkipSpace();
    char tag[32];
    bool empty;
    if (!r.OpenTag(tag, sizeof tag, empty)) {
      Release();
      return false;
    }
    Entry* e = new Entry;
    e->key.Assign(key);
    e->type = kOther;
    if (strcmp(tag, "true") == 0 || strcmp(tag, "false") == 0) {
      e->type = kBool;
      e->value = tag[0] == 't' ? "1" : "0";
      if (!empty && !r.Eat(tag[0] == 't' ? "</true>" : "</false>")) e->type = -1;
    } else if (strcmp(tag, "dict") == 0 || strcmp(tag, "array") == 0) {
      if (!empty && !r.SkipContainer(tag, 1)) e->type = -1;
    } else {
      if (strcmp(tag, "string") == 0) e->type = kString;
      else if (strcmp(tag, "integer") == 0) e->type = kInteger;
      else if (strcmp(tag, "real") == 0) e->type = kReal;
      if (!empty && !r.Text(tag, e->value)) e->type = -1;
    }
    if (e->type == -1) {
      delete e;
      Release();
      return false;
    }
    // Kept in file order.
    if (last)
      last->pNext = e;
    else
      entries.pFirst = e;
    last = e;
  }
  bHeld = true;
  return true;
}

const LCFDictionary::Entry* LCFDictionary::Find(const char* key) const {
  for (const Entry* e = entries.pFirst; e; e = e->pNext)
    if (strcmp(e->key.GetText(), key) == 0) return e;
  return nullptr;
}

int32_t LCFDictionary::GetValueAsInt32(const char* key) const {
  const Entry* e = Find(key);
  if (!e) return 0;
  if (e->type == kInteger || e->type == kBool) {
    errno = 0;
    long long v = strtoll(e->value.GetText(), nullptr, 0);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  }
  if (e->type == kReal) {
    double d = strtod(e->value.GetText(), nullptr);
    if (!(d == d)) return 0;
    return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
  }
  return 0;
}

int32_t LCFDictionary::GetValueAsInt32(const LCFString& key) const {
  LStringLongTemplate<char> k;
  key.GetString(k);
  return GetValueAsInt32(k.GetText());
}

void LCFDictionary::GetValueAsString(const char* key, char* dst, uint32_t n) const {
  const Entry* e = Find(key);
  if (!e || n == 0) return;
  dst[0] = 0;
  if (e->type == kString) utf8strlcpy(dst, e->value.GetText(), n);
}

void LCFDictionary::GetValueAsString(const LCFString& key, char* dst, uint32_t n) const {
  LStringLongTemplate<char> k;
  key.GetString(k);
  GetValueAsString(k.GetText(), dst, n);
}

LUnicodeString::LUnicodeString(const char* text) {
  LCFString s(text);
  length = s.length;
  sz = new unsigned short[length + 1];
  if (length) memcpy(sz, s.units, length * sizeof(unsigned short));
  sz[length] = 0;
}
