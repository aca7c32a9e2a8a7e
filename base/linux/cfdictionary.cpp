// The property-list reader and writer behind LCFDictionary: an XML property
// list whose top level is a dictionary, nested containers kept.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/gen/charsets.h"
#include "base/gen/array.h"
#include "base/gen/file.h"
#include "base/gen/folderiter.h"
#include "base/linux/cfwrap.h"

namespace {

// 64 shifted left by 20 is 67,108,864 bytes; a larger file is refused before it is loaded.
constexpr uint64_t kMaxFile = 64u << 20;  // property lists are small
// Bounds the recursion of Value, Dictionary and Array. The top dictionary is depth 1, so 64 levels
// are read and the 65th fails the whole file.
constexpr int kMaxDepth = 64;

// A recursive-descent reader over zero-terminated text. p is the only state and moves forward
// only; a false from the element readers is passed up and ends the whole reading, without any
// attempt to resume.
struct Reader {
  const char* p;

  void SkipSpace() {
    // Loops because blanks and comments may alternate. An unclosed comment moves p to the
    // terminator, where the next expected tag fails to match.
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
  // Leaves p alone on a mismatch, so callers can try one alternative after another.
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
      // One place is kept for the terminator: a 32-byte buffer takes names of up to 31 characters,
      // and longer ones are refused, not cut.
      if (n + 1 >= size) return false;
      name[n++] = *s++;
    }
    name[n] = 0;
    while (*s == ' ') ++s;
    empty = *s == '/';
    if (empty) ++s;
    // After the name only blanks and a slash may come before ">", so a tag with attributes is
    // refused. p has not moved at that point.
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
      // Without a semicolon close by, the "&" is plain text. The limit still admits the longest
      // hexadecimal form needed: in "&#x10FFFF;" the semicolon is 9 places after the "&".
      if (!semi || semi - c > 10) {
        w.AddCharacter(*c);
        continue;
      }
      std::string_view ent(c + 1, static_cast<size_t>(semi - c - 1));
      uint32_t code = 0;
      // For numbers strtoul reads on in the source text and stops at the semicolon by itself:
      // "&#x41;" and "&#65;" both give 65, the letter A.
      if (ent == "lt") code = '<';
      else if (ent == "gt") code = '>';
      else if (ent == "amp") code = '&';
      else if (ent == "quot") code = '"';
      else if (ent == "apos") code = '\'';
      else if (ent.size() > 1 && ent[0] == '#')
        code = static_cast<uint32_t>(ent[1] == 'x' ? strtoul(ent.data() + 2, nullptr, 16)
                                                   : strtoul(ent.data() + 1, nullptr, 10));
      // Zero stands for an unknown name or an unreadable number. Only the "&" is written and the
      // loop goes on behind it, so "&foo;" comes out unchanged.
      if (code == 0 || code > 0x10FFFF) {
        w.AddCharacter(*c);
        continue;
      }
      // wchar_t has 32 bits on Linux, so one element holds any code point; its UTF-8 form takes at
      // most 4 bytes plus the terminator.
      wchar_t wide[2] = {static_cast<wchar_t>(code), 0};
      char utf8[8];
      LCopyUTF8FromUTF32(utf8, wide, sizeof utf8);
      w.Add(utf8);
      // The loop's increment then steps past the semicolon.
      c = semi;
    }
    w.Terminate();
    p = end + strlen(close);
    return true;
  }
  // The value whose open tag was just read, into e (type and content).
  bool Value(const char* tag, bool empty, LCFDictionary::Entry* e, int depth) {
    // Booleans are kept as "1" or "0", the form that FormatValue and GetValueAsInt32 expect. Both
    // "<true/>" and "<true></true>" are read.
    if (strcmp(tag, "true") == 0 || strcmp(tag, "false") == 0) {
      e->type = LCFDictionary::kBool;
      e->value = tag[0] == 't' ? "1" : "0";
      return empty || Eat(tag[0] == 't' ? "</true>" : "</false>");
    }
    if (strcmp(tag, "dict") == 0) {
      e->type = LCFDictionary::kDictionary;
      return empty || Dictionary(e->children, depth + 1);
    }
    if (strcmp(tag, "array") == 0) {
      e->type = LCFDictionary::kArray;
      return empty || Array(e->children, depth + 1);
    }
    e->type = strcmp(tag, "string") == 0    ? LCFDictionary::kString
              : strcmp(tag, "integer") == 0 ? LCFDictionary::kInteger
              : strcmp(tag, "real") == 0    ? LCFDictionary::kReal
              : strcmp(tag, "date") == 0    ? LCFDictionary::kDate
              : strcmp(tag, "data") == 0    ? LCFDictionary::kData
                                            : LCFDictionary::kOther;
    // An empty tag such as "<string/>" has no closing tag to look for, so Text must not run.
    return empty || Text(tag, e->value);
  }
  // The entries of a dictionary whose "<dict>" was read, up to "</dict>".
  bool Dictionary(LList<LCFDictionary::Entry>& out, int depth) {
    if (depth > kMaxDepth) return false;
    // Remembering the tail keeps the entries in file order without walking the list for each one.
    LCFDictionary::Entry* last = nullptr;
    for (;;) {
      SkipSpace();
      if (Eat("</dict>")) return true;
      LStringLongTemplate<char> key;
      // Also the way out at the end of the text: a missing "</dict>" leaves nothing that matches
      // "<key>", so the loop cannot run on.
      if (!Eat("<key>") || !Text("key", key)) return false;
      SkipSpace();
      char tag[32];
      bool empty;
      if (!OpenTag(tag, sizeof tag, empty)) return false;
      auto* e = new LCFDictionary::Entry;
      e->key.Assign(key);
      // Linked before it is filled, so a failure frees it with the list.
      if (last) last->pNext = e; else out.pFirst = e;
      last = e;
      if (!Value(tag, empty, e, depth)) return false;
    }
  }
  // Works like Dictionary, but the values follow each other without keys.
  bool Array(LList<LCFDictionary::Entry>& out, int depth) {
    if (depth > kMaxDepth) return false;
    LCFDictionary::Entry* last = nullptr;
    for (;;) {
      SkipSpace();
      if (Eat("</array>")) return true;
      char tag[32];
      bool empty;
      if (!OpenTag(tag, sizeof tag, empty)) return false;
      auto* e = new LCFDictionary::Entry;
      if (last) last->pNext = e; else out.pFirst = e;
      last = e;
      if (!Value(tag, empty, e, depth)) return false;
    }
  }
};

// Each source character is escaped once, so text that already looks like an entity survives a
// round trip: "&lt;" is written as "&amp;lt;" and read back as "&lt;". Quotes may stay, as the
// text only goes between tags.
void AppendEscaped(LStringLongTemplateWriter<char>& w, const char* text) {
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case '&': w.Add("&amp;"); break;
      case '<': w.Add("&lt;"); break;
      case '>': w.Add("&gt;"); break;
      default: w.AddCharacter(*c);
    }
  }
}

void Indent(LStringLongTemplateWriter<char>& w, int depth) {
  for (int i = 0; i < depth; ++i) w.AddCharacter('\t');
}

// Declared ahead because FormatDictionary and FormatValue call each other for nested containers.
void FormatValue(LStringLongTemplateWriter<char>& w, const LCFDictionary::Entry& e, int depth);

// A dictionary's keys in byte order, as the system's writer puts them.
void FormatDictionary(LStringLongTemplateWriter<char>& w, const LList<LCFDictionary::Entry>& list, int depth) {
  uint32_t n = 0;
  for (const LCFDictionary::Entry* e = list.pFirst; e; e = e->pNext) ++n;
  if (n == 0) {
    w.Add("<dict/>\n");
    return;
  }
  // Only pointers are sorted, so the entries keep their list order and the const list stays
  // untouched.
  LArray<const LCFDictionary::Entry*> sorted(n);
  n = 0;
  for (const LCFDictionary::Entry* e = list.pFirst; e; e = e->pNext) sorted.p[n++] = e;
  // The stable sort leaves equal keys in list order; the reader does not drop duplicates, so they
  // can occur.
  std::stable_sort(sorted.p, sorted.p + n, [](const LCFDictionary::Entry* a, const LCFDictionary::Entry* b) {
    return strcmp(a->key.GetText(), b->key.GetText()) < 0;
  });
  w.Add("<dict>\n");
  for (uint32_t i = 0; i < n; ++i) {
    Indent(w, depth + 1);
    w.Add("<key>");
    AppendEscaped(w, sorted.p[i]->key.GetText());
    w.Add("</key>\n");
    Indent(w, depth + 1);
    FormatValue(w, *sorted.p[i], depth + 1);
  }
  Indent(w, depth);
  w.Add("</dict>\n");
}

// The caller has already indented the first line; this writes from there and ends with a line
// break. depth matters only for the inner and closing lines of containers.
void FormatValue(LStringLongTemplateWriter<char>& w, const LCFDictionary::Entry& e, int depth) {
  const char* tag = nullptr;
  switch (e.type) {
    case LCFDictionary::kDictionary: FormatDictionary(w, e.children, depth); return;
    case LCFDictionary::kArray:
      if (!e.children.pFirst) {
        w.Add("<array/>\n");
        return;
      }
      w.Add("<array>\n");
      for (const LCFDictionary::Entry* c = e.children.pFirst; c; c = c->pNext) {
        Indent(w, depth + 1);
        FormatValue(w, *c, depth + 1);
      }
      Indent(w, depth);
      w.Add("</array>\n");
      return;
    case LCFDictionary::kBool:
      // Any value other than "0" is written as true.
      w.Add(strcmp(e.value.GetText(), "0") == 0 ? "<false/>\n" : "<true/>\n");
      return;
    case LCFDictionary::kInteger: tag = "integer"; break;
    case LCFDictionary::kReal: tag = "real"; break;
    case LCFDictionary::kDate: tag = "date"; break;
    case LCFDictionary::kData: tag = "data"; break;
    default: tag = "string"; break;
  }
  w.AddCharacter('<');
  w.Add(tag);
  w.AddCharacter('>');
  AppendEscaped(w, e.value.GetText());
  w.Add("</");
  w.Add(tag);
  w.Add(">\n");
}

}  // namespace

// Copies the whole subtree, as CopyEntries calls back here for each child. The caller owns the
// result and links it; pNext is not copied.
LCFDictionary::Entry* LCFDictionary::Entry::Clone() const {
  auto* c = new Entry;
  c->key = key;
  c->value = value;
  c->type = type;
  CopyEntries(c->children, children);
  return c;
}

void LCFDictionary::CopyEntries(LList<Entry>& destination, const LList<Entry>& source) {
  // Copying a list onto itself would clear the source before it is read.
  if (&destination == &source) return;
  destination.Clear();
  Entry* last = nullptr;
  for (const Entry* e = source.pFirst; e; e = e->pNext) {
    Entry* c = e->Clone();
    if (last) last->pNext = c; else destination.pFirst = c;
    last = c;
  }
}

void LCFDictionary::CopyFrom(const LCFDictionary& other) {
  if (&other == this) return;
  CopyEntries(entries, other.entries);
  bHeld = true;
}

void LCFDictionary::Release() {
  entries.Clear();
  bHeld = false;
}

bool LCFDictionary::CreateFromFullPath(const char* path) {
  // The old content goes first, so after any failure the dictionary is empty and not held.
  Release();
  if (LFile::GetFileSizeBytes64(path) > kMaxFile) return false;
  LStringLongTemplate<char> text;
  if (!LLoadTextAutoChar(path, text)) return false;
  Reader r{text.GetText()};
  // Jumps over the XML declaration and the document type without parsing them; "<!DOCTYPE plist"
  // does not match because of the "<" directly before the name.
  const char* plist = strstr(r.p, "<plist");
  if (!plist) return false;
  r.p = strchr(plist, '>');
  if (!r.p) return false;
  ++r.p;
  r.SkipSpace();
  // Handled apart because Dictionary expects entries up to a closing "</dict>".
  if (r.Eat("<dict/>")) {
    bHeld = true;
    return true;
  }
  if (!r.Eat("<dict>") || !r.Dictionary(entries, 1)) {
    // Frees the entries that were read before the fault, so no half-filled dictionary remains.
    Release();
    return false;
  }
  bHeld = true;
  return true;
}

void LCFDictionary::FormatXML(const LList<Entry>& dictionary, LStringLongTemplate<char>& out) {
  LStringLongTemplateWriter<char> w(out);
  w.Add(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n");
  FormatDictionary(w, dictionary, 0);
  w.Add("</plist>\n");
  w.Terminate();
}

bool LCFDictionary::WriteToFullPath(const char* path) const {
  LStringLongTemplate<char> text;
  FormatXML(entries, text);
  char tmp[260];
  // The text goes into a temporary file beside the target, which rename then puts in place in one
  // step; until then the old file stays whole.
  int fd = LFileOpenTempBeside(path, tmp, 0666);
  if (fd == -1) return false;
  const char* p = text.GetText();
  size_t left = strlen(p);
  bool ok = true;
  while (left && ok) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A short write is fine, as the loop continues with the rest; zero counts as failure so that
    // it cannot spin forever.
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  // close stands first so that it runs even after a failed write. Its own result counts too,
  // because a write error may be reported only here.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp, path) == 0;
  // Also removes the temporary file when only the rename failed.
  if (!ok) unlink(tmp);
  return ok;
}

// Takes ownership of the entry. An entry with the same key is replaced at its place in the list,
// otherwise the new one goes to the end.
void LCFDictionary::SetEntry(Entry* entry) {
  entry->pNext = nullptr;
  Entry* last = nullptr;
  for (Entry* e = entries.pFirst; e; last = e, e = e->pNext) {
    if (strcmp(e->key.GetText(), entry->key.GetText()) != 0) continue;
    entry->pNext = e->pNext;
    if (last) last->pNext = entry; else entries.pFirst = entry;
    // The followers now hang on the new entry, so the old one is detached before it is deleted.
    e->pNext = nullptr;
    delete e;
    return;
  }
  if (last) last->pNext = entry; else entries.pFirst = entry;
}

bool LCFDictionary::RemoveKey(const char* key) {
  for (LListIterator<Entry> it(entries.pFirst); !it.IsEnd(); it.Next()) {
    if (strcmp(it.Get()->key.GetText(), key) == 0) {
      entries.Delete(it);
      return true;
    }
  }
  return false;
}

// The first match wins when a key occurs twice. The entry still belongs to the dictionary, so the
// pointer is good only until that entry is replaced or removed.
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
    // Base 0 accepts a "0x" prefix, so "0x10" gives 16. The result is clamped, not wrapped:
    // "3000000000" gives 2147483647.
    long long v = strtoll(e->value.GetText(), nullptr, 0);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  }
  if (e->type == kReal) {
    double d = strtod(e->value.GetText(), nullptr);
    // Only NaN differs from itself. It and out-of-range values must be caught before the cast,
    // which is undefined for them; the rest is cut toward zero, so "2.9" gives 2.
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
  // A missing key leaves dst untouched, so a default set by the caller survives; a key of another
  // type gives an empty string instead.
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
  // length counts 16-bit units without the closing zero, hence the extra element.
  sz = new unsigned short[length + 1];
  if (length) memcpy(sz, s.units, length * sizeof(unsigned short));
  sz[length] = 0;
}
