/*
 * Parses XML text into a tree of elements and writes such a tree back as text. One loader carries
 * the read position, line, column, nesting depth and error buffer through the whole parse.
 * LoadData reads content and constructs a child for each tag it meets; that constructor reads the
 * attributes and calls LoadData for its own content, so the two recurse. Nodes without a name hold
 * text, and named nodes keep their text in such children. Errors do not throw: the first message
 * is kept and the tree read so far remains.
 */
#include "base/gen/xml.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/gen/charsets.h"
#include "base/gen/genutils.h"
#include "base/gen/utf8cut.h"

namespace {

// Null stays null. The copy is made with new[] and belongs to the element that stores it, whose
// destructor uses delete[].
char* CopyText(const char* t) {
  if (!t) return nullptr;
  size_t n = strlen(t);
  char* c = new char[n + 1];
  memcpy(c, t, n + 1);
  return c;
}

// Expects a code point of at most 0x10FFFF, which XMLAmpChar ensures. 0x20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Characters that end a name outside quotes.
bool EndsName(char c) { return c == '\t' || c == '\n' || c == ' ' || c == '/' || c == '=' || c == '>'; }

// An empty text counts as blank too.
bool IsBlankText(const char* t) {
  for (; *t; ++t)
    if (*t != ' ' && *t != '\t' && *t != '\r' && *t != '\n') return false;
  return true;
}

}  // namespace

// ---- Loader

char LXMLLoader::ReadChar() {
  // Once bStopped is set, every read looks like the end of the text, so all nested parsing levels
  // unwind through their normal end-of-text paths.
  if (bStopped) return 0;
  char c = text[position];
  // The position stays on the NUL, so further reads keep answering 0.
  if (c == 0) return 0;
  ++position;
  // CR, LF and either pair of them reach the parser as a single '\n', which is why EndsName does
  // not need to list '\r'.
  if (c == '\r' || c == '\n') {
    char other = c == '\r' ? '\n' : '\r';
    if (text[position] == other) ++position;
    ++line;
    column = 1;
    return '\n';
  }
  ++column;
  return c;
}

void LXMLLoader::SetError(const char* format, ...) {
  // Only the first error is kept; outer levels that fail as a consequence cannot overwrite it. A
  // null buffer means the caller wants no messages.
  if (!error || error[0]) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char full[1200];
  snprintf(full, sizeof full, "Ln %d, Col %d: %s", line, column, message);
  LStringCopyCut(error, full, 260);
}

// Called after the '&' has been read; consumes input through the ';' and appends the decoded
// character to out.
void XMLAmpChar(LXMLLoader& loader, std::string& out) {
  char ref[24];
  uint32_t n = 0;
  for (;;) {
    char c = loader.ReadChar();
    if (c == ';') break;
    // The limit of 23 leaves ref[23] for the NUL.
    if (c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n' || n == 23) {
      loader.SetError(
          "Strings starting with an ampersand (&) must end with a semicolon (;). Either replace "
          "the '&' with '&amp;' or add a ';' at the end of the control string.");
      out += char(0);
      return;
    }
    ref[n++] = c;
  }
  ref[n] = 0;
  if (!strcmp(ref, "amp")) out += '&';
  else if (!strcmp(ref, "gt")) out += '>';
  else if (!strcmp(ref, "lt")) out += '<';
  else if (!strcmp(ref, "quot")) out += '"';
  else if (!strcmp(ref, "apos")) out += '\'';
  else if (ref[0] == '#') {
    uint64_t v = 0;
    if (ref[1] == 'x' || ref[1] == 'X') {
      for (const char* p = ref + 2; *p; ++p) {
        int d = (*p >= '0' && *p <= '9') ? *p - '0'
                : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                            : -1;
        if (d < 0) continue;
        v = v * 16 + uint64_t(d);
        // The clamp keeps a long run of digits from overflowing 64 bits and wrapping back into the
        // valid range; a clamped value ends up as U+FFFD. For "&#x41;" v goes 4, then 4 * 16 + 1 =
        // 65, which is 'A'.
        if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
      }
    } else {
      long l = strtol(ref + 1, nullptr, 10);
      // A negative number becomes a value above 0x10FFFF, so it too is replaced by U+FFFD.
      v = l < 0 ? 0xFFFFFFFF : uint64_t(l);
    }
    if (v < 0x80) out += char(v);
    else if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) AppendUTF8(out, 0xFFFD);
    else AppendUTF8(out, uint32_t(v));
  } else {
    out += '&';  // unknown names are dropped
  }
}

// Shared by names and attribute values; limit 0 means none.
static char LoadNameLike(LXMLLoader& loader, std::string& out, size_t limit, bool checkSpecial) {
  // Quotes are removed from the result, and between them spaces, '/', '=' and '>' are ordinary
  // text. The other kind of quote is also text there, as in "it's". The answer is the delimiter,
  // already consumed, or 0 at the end of the text.
  char quote = 0;
  for (;;) {
    char c = loader.ReadChar();
    if (c == 0) return 0;
    if (!quote) {
      if (EndsName(c)) return c;
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
    } else if (c == quote) {
      quote = 0;
      continue;
    }
    if (c == '&') {
      std::string ch;
      XMLAmpChar(loader, ch);
      // Past the limit, input is still consumed but dropped, so the parse goes on correctly after
      // an overlong name. A decoded character is added whole or not at all.
      if (!limit || out.size() + ch.size() <= limit) out += ch;
    } else if (!limit || out.size() < limit) {
      out += c;
    }
    if (checkSpecial) {
      // These openers need no delimiter after them: in "<!--x" the comment text starts at once.
      // The returned character is not a delimiter, and the constructor ignores it for names
      // starting with '!'.
      if ((out.size() == 3 && out == "!--") ||
          (out.size() == 8 && (out == "!DOCTYPE" || out == "![CDATA[")))
        return out.back();
    }
  }
}

// out must hold 260 bytes. Reading "/b>" gives an empty name and '/', which is how LoadData
// recognises an end tag.
char XMLLoadTag(LXMLLoader& loader, char* out) {
  std::string s;
  char c = LoadNameLike(loader, s, 259, true);
  LStringCopyCut(out, s.c_str(), 260);
  return c;
}

char XMLLoadAttribute(LXMLLoader& loader, std::string& out) {
  // Accepts one space between the '=' and the value; without this the space would end the value
  // before it began.
  if (loader.PeekChar() == ' ') loader.ReadChar();
  return LoadNameLike(loader, out, 0, false);
}

// ---- Elements

LXMLElement::LXMLElement(char* text, bool preserveSpace) : preserve(preserveSpace), data(text) {}

LXMLElement::~LXMLElement() {
  delete[] name;
  delete[] data;
}

void LXMLElement::SetElementName(const char* n) {
  // The old name is freed before n is copied, so n must not point into it.
  delete[] name;
  name = CopyText(n);
}

LXMLElement* LXMLElement::AddElement(const char* n) {
  LXMLElement* child = new LXMLElement;
  child->SetElementName(n);
  AddElement(child);
  return child;
}

// Walks to the tail so that document order is kept, which makes each call cost time in proportion
// to the number of children. The child takes over this element's preserve flag, and its link is
// reset, so it must not still be in another list.
void LXMLElement::AddElement(LXMLElement* child) {
  child->pNext = nullptr;
  child->preserve = preserve;
  LXMLElement* last = children.pFirst;
  if (!last) {
    children.pFirst = child;
    return;
  }
  while (last->pNext) last = last->pNext;
  last->pNext = child;
}

const LXMLElement* LXMLElement::GetElement(const char* n) const {
  // A text node compares as "", so searching for "" finds the first one.
  for (const LXMLElement* c = children.pFirst; c; c = c->pNext)
    if (!strcmp(c->name ? c->name : "", n)) return c;
  return nullptr;
}

LXMLElement* LXMLElement::GetElement(const char* n) {
  return const_cast<LXMLElement*>(static_cast<const LXMLElement*>(this)->GetElement(n));
}

// Looks at the element's own data and then at its first child only: "<a>hi</a>" gives "hi", but
// "<a><b/>hi</a>" gives "". The text still belongs to the element.
const char* LXMLElement::GetElementData() const {
  if (data) return data;
  if (children.pFirst && children.pFirst->data) return children.pFirst->data;
  return "";
}

void LXMLElement::SetElementData(const char* text) {
  // Removes child elements as well as text.
  children.Clear();
  AddSimpleData(text);
}

void LXMLElement::SetSimpleData(const char* text) {
  delete[] data;
  data = CopyText(text ? text : "");
  // Dropping the name turns this into a text node, which SaveToBuffer writes without tags.
  delete[] name;
  name = nullptr;
}

void LXMLElement::AddSimpleData(const char* text) { AddElement(new LXMLElement(CopyText(text ? text : ""), preserve)); }

LXMLElement::NamedElementIterator::NamedElementIterator(LXMLElement& element, const char* n)
    : p(element.children.pFirst), wanted(n) {
  while (p && strcmp(p->name ? p->name : "", wanted)) p = p->pNext;
}

bool LXMLElement::NamedElementIterator::Next() {
  // Leaves the current match first, otherwise the search would find it again. At the end p stays
  // null and further calls answer false.
  if (p) p = p->pNext;
  while (p && strcmp(p->name ? p->name : "", wanted)) p = p->pNext;
  return p != nullptr;
}

// Stores the collected text as a child and empties run for reuse. Unless space is preserved the
// text is trimmed first, so the line breaks and indentation between tags produce no nodes.
void LXMLElement::AppendText(std::string& run) {
  if (!preserve) {
    LStringLongTemplate<char> t(run.c_str());
    t.TrimWhiteSpace();
    run = t.GetText();
  }
  if (!run.empty()) AddElement(new LXMLElement(CopyText(run.c_str()), preserve));
  run.clear();
}

LXMLElement::LXMLElement(const char* tagName, char terminator, LXMLLoader& loader, bool preserveSpace)
    : preserve(preserveSpace), name(CopyText(tagName)) {
  // Comments, CDATA and DOCTYPE are read raw, without decoding references or looking for tags, and
  // become a single text child.
  if (name[0] == '!') {
    std::string raw;
    bool doctype = !strcmp(name, "!DOCTYPE");
    bool comment = !strcmp(name, "!--");
    bool cdata = !strcmp(name, "![CDATA[");
    bool inBrackets = false;
    for (;;) {
      char c = loader.ReadChar();
      if (c == 0) {
        loader.SetError(
            "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your "
            "element properly.",
            name, name);
        return;
      }
      if (doctype) {
        // A DOCTYPE may hold declarations in brackets that contain '>' themselves, so only a '>'
        // outside them ends it.
        if (inBrackets) {
          if (c == ']') inBrackets = false;
        } else if (c == '[') {
          inBrackets = true;
        } else if (c == '>') {
          break;
        }
      }
      raw += c;
      size_t n = raw.size();
      // The end mark is recognised after it has been added, then cut off: "a-->" has 4 characters
      // and shrinks to "a".
      if (comment && n >= 3 && !raw.compare(n - 3, 3, "-->")) {
        raw.resize(n - 3);
        break;
      }
      if (cdata && n >= 3 && !raw.compare(n - 3, 3, "]]>")) {
        raw.resize(n - 3);
        break;
      }
    }
    AddElement(new LXMLElement(CopyText(raw.c_str()), preserve));
    return;
  }

  bool closed = false;
  char t = terminator;
  // t is the delimiter that ended the last name or value, and each pass either acts on it or reads
  // one more attribute. For "<br/>" the '/' sets closed, the next read gives an empty name and
  // '>', and the element ends without LoadData.
  for (;;) {
    if (t == '>') {
      if (!closed && name[0] != '?') LoadData(loader);
      return;
    }
    if (t == 0) {
      loader.SetError("Tag <%s> does not have a closing '>'", name);
      return;
    }
    if (t == '/') closed = true;
    char attr[260];
    t = XMLLoadTag(loader, attr);
    std::string value;
    // Allows one space before the '=', as in a ="1".
    if (t == ' ' && loader.PeekChar() == '=') {
      loader.ReadChar();
      t = '=';
    }
    if (t == '=') t = XMLLoadAttribute(loader, value);
    // Repeated spaces and the '/' before '>' give empty names. Nothing is stored, but t has moved
    // on, so the loop still advances.
    if (!attr[0]) continue;
    if (!strcasecmp(attr, "xml:space")) {
      // Must be set before the '>' starts LoadData, because AppendText consults it there. The
      // attribute itself is not stored, so saving does not write it.
      preserve = true;
      continue;
    }
    // In <?xml version="1.0"?> the '?' follows the closing quote and does not end a value, so it
    // arrives as part of "1.0?" and is removed here.
    if (t == '>' && !value.empty() && value.back() == '?') value.pop_back();
    attributes.SetParmBottom(attr, value.c_str());
  }
}

void LXMLElement::LoadData(LXMLLoader& loader) {
  children.Clear();
  // Each level uses stack for a constructor and a LoadData call, so the depth is bounded. The
  // counter is taken back on both ways out, since siblings share the loader.
  if (++loader.depth > kLXMLMaxDepth) {
    loader.SetError("Elements are nested deeper than %d levels.", int(kLXMLMaxDepth));
    loader.bStopped = true;
    --loader.depth;
    return;
  }
  std::string run;
  for (;;) {
    char c = loader.ReadChar();
    if (c == 0) {
      // For an element without a name, as when a document reads its top level, the end of the text
      // is the normal end.
      if (name)
        loader.SetError(
            "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your "
            "element properly.",
            name, name);
      break;
    }
    if (c != '<') {
      if (c == '&') XMLAmpChar(loader, run);
      else run += c;
      continue;
    }
    char tag[260];
    char t = XMLLoadTag(loader, tag);
    if (tag[0]) {
      // Text before the tag is stored first so that children stay in document order.
      AppendText(run);
      // The constructor reads the whole child including its end tag, so reading continues right
      // behind it.
      AddElement(new LXMLElement(tag, t, loader, preserve));
      continue;
    }
    if (t != '/') {
      loader.SetError("Misplaced < without name. Use &lt; instead of < if appropriate.");
      break;
    }
    char end[260];
    t = XMLLoadTag(loader, end);
    // A wrong end tag is reported but still closes this element.
    if (name && strcmp(name, end))
      loader.SetError(
          "Element <%s> should be terminated with </%s>, was with %s. Check you have terminated "
          "your element properly.",
          name, name, end);
    else if (!name)
      loader.SetError("Misplaced </%s> which does not match a <%s>.", end, end);
    // The name may already have been ended by the '>'.
    while (t != '>' && t != 0) t = loader.ReadChar();
    break;
  }
  // Reached on the error paths too, so text collected before a fault is kept.
  AppendText(run);
  --loader.depth;
}

// ---- Writing

bool LXMLElement::WritesSomething() const {
  if (name) return true;
  return !IsBlankText(GetElementData());
}

static void WriteTabs(LStringLongTemplate<char>& out, int indent) {
  // A negative indent, meaning no pretty printing, writes nothing.
  for (int i = 0; i < indent; ++i) out.Append("\t");
}

static void WriteEscaped(LStringLongTemplate<char>& out, const char* text) {
  LStringLongTemplateAppender<char> w(out);
  LHTMLEncodeToWriterSimple(w, text);
  w.Terminate();
}

bool LXMLElement::SaveToBuffer(LStringLongTemplate<char>& out, int indent) const {
  if (!name) {
    const char* t = GetElementData();
    if (IsBlankText(t)) return false;
    std::string line;
    while (*t) {
      const char* e = t;
      while (*e && *e != '\r' && *e != '\n') ++e;
      // The encoder takes NUL-terminated text, so each line is copied out first. The line ends
      // themselves are written as "\n", whichever form they had.
      line.assign(t, size_t(e - t));
      WriteEscaped(out, line.c_str());
      if (!*e) break;
      out.Append("\n");
      if ((e[0] == '\r' && e[1] == '\n') || (e[0] == '\n' && e[1] == '\r')) e += 2;
      else ++e;
      t = e;
    }
    return true;
  }
  bool pretty = indent >= 0;
  WriteTabs(out, indent);
  out.Append("<");
  out.Append(name);
  if (name[0] == '!') {
    // This content was loaded raw, so it is written without escaping; escaping it would change it
    // on every load and save.
    for (const LXMLElement* c = children.pFirst; c; c = c->pNext) out.Append(c->GetElementData());
    if (!strcmp(name, "!--")) out.Append("-->");
    else if (!strcasecmp(name, "![CDATA[")) out.Append("]]>");
    else out.Append(">");
    if (pretty) out.Append("\n");
    return true;
  }
  bool isXml = !strcmp(name, "?xml");
  // XML requires version to be the first attribute of the declaration, so it is written ahead of
  // the loop, which then skips it.
  if (isXml) {
    const char* v = attributes.GetParm("version", "");
    if (v[0]) {
      out.Append(" version=\"");
      out.Append(v);
      out.Append("\"");
    }
  }
  for (LHashTable::ConstIterator it(attributes); !it.IsEnd(); it.Next()) {
    if (isXml && !strcasecmp(it.GetParm(), "version")) continue;
    out.Append(" ");
    out.Append(it.GetParm());
    out.Append("=\"");
    WriteEscaped(out, it.GetData());
    out.Append("\"");
  }
  bool anyWrites = false, anyElement = false;
  for (const LXMLElement* c = children.pFirst; c; c = c->pNext) {
    // Decides between the short form and a separate end tag; blank text alone still gives "/>".
    // Line breaks and tabs inside the element depend on anyElement, so "<a>hi</a>" stays on one
    // line.
    if (c->WritesSomething()) anyWrites = true;
    if (c->name) anyElement = true;
  }
  if (!anyWrites) {
    out.Append(name[0] == '?' ? "?>" : "/>");
    if (pretty) out.Append("\n");
    return true;
  }
  out.Append(">");
  if (anyElement && pretty) out.Append("\n");
  for (const LXMLElement* c = children.pFirst; c; c = c->pNext) c->SaveToBuffer(out, pretty ? indent + 1 : -1);
  if (anyElement) WriteTabs(out, indent);
  out.Append("</");
  out.Append(name);
  out.Append(">\n");
  return true;
}

bool LXMLElement::IsEnoughMemToLoadFile(const char* path) const {
  uint64_t size = LFile::GetFileSizeBytes64(path);
  // 64-bit arithmetic: 20 times a large size must not wrap into a small one.
  if (size > (uint64_t(1) << 32) / 20) return false;
  uint64_t need = size * 20;
  // Loading is allowed only if 20 times the file size is free: a file of 10,000,000 bytes needs
  // more than 200,000,000.
  return need < (uint64_t(1) << 32) && uint64_t(LMemoryGetFreeHeapSize()) > need;
}

// ---- Documents

static void SetPlainError(char* error, const char* format, const char* path) {
  // format must hold exactly one %s, which receives the path; error must hold 260 bytes.
  if (!error) return;
  char full[600];
  snprintf(full, sizeof full, format, path);
  LStringCopyCut(error, full, 260);
}

void LXMLDocument::LoadFromFile(const char* path, char* error) {
  // The early returns below leave the current children untouched, because only LoadData clears
  // them.
  if (!LFile::TestFileExists(path)) {
    SetPlainError(error, "File does not exist: %s", path);
    return;
  }
  if (!IsEnoughMemToLoadFile(path)) {
    SetPlainError(error, "Not enough memory available to load %s", path);
    return;
  }
  LStringLongTemplate<char> text;
  if (!LLoadTextAutoChar(path, text)) {
    SetPlainError(error, "Cannot open xml file: %s", path);
    return;
  }
  LoadFromBuffer(text.GetText(), error);
}

void LXMLDocument::LoadFromBuffer(const char* text, char* error) {
  // Needed because SetError keeps a message that is already there: leftover text in the buffer
  // would hide a new error.
  if (error) error[0] = 0;
  LXMLLoader loader(text ? text : "", error);
  LoadData(loader);
}

bool LXMLDocument::SaveToFile(LWriteFileRef file) const {
  LStringLongTemplate<char> out("");
  // The document has no tag of its own, so its children are written one after the other; -1 turns
  // indentation off.
  for (const LXMLElement* c = children.pFirst; c; c = c->pNext) c->SaveToBuffer(out, -1);
  uint32_t n = out.length;
  // A short write counts as failure.
  return file._Write(out.GetText(), n) == n;
}
