/*
 * Reads JSON in two independent ways and writes it in one. LJSONValueReader builds an LJSONValue
 * tree, puts up with missing or trailing commas, and on an error empties the tree and reports the
 * place through pi. LJSONreader parses once in its constructor, through SimpleParser, into pairs,
 * blocks and arrays, keeps what came before a mistake, and then answers path queries with a
 * default. Both find the end of a string with FindClosingQuote and decode it with
 * LJSONUnescapeString. LJSONWriter emits text in call order, with one comma flag as its state.
 */
#include "net/json.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/gen/stringformat.h"

namespace {

const char kTokenEnd[] = ",]} \t\r\n";

bool IsTokenEnd(char c) { return c == 0 || strchr(kTokenEnd, c) != nullptr; }

void SkipWhite(const char*& p) {
  while (*p && static_cast<unsigned char>(*p) <= 0x20) ++p;
}

// Position of the closing quote of a string whose body starts at p, a
// backslash escaping exactly the next byte; null when there is none.
const char* FindClosingQuote(const char* p) {
  for (; *p; ++p) {
    if (*p == '\\') {
      // A backslash at the very end has nothing to escape, and stepping over it would carry p past
      // the terminator.
      if (!p[1]) return nullptr;
      ++p;
    } else if (*p == '"') {
      return p;
    }
  }
  return nullptr;
}

int HexCharToNumber(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadHex4(const char* p, const char* end, uint32_t& unit) {
  if (end - p < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    int d = HexCharToNumber(p[i]);
    if (d < 0) return false;
    unit = unit * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// Writes one code point in one to four bytes, for example 0x20AC as E2 82 AC. Surrogates must be
// resolved before, as LJSONUnescapeString does.
template <class W>
void AddUTF8(W& w, uint32_t c) {
  if (c < 0x80) {
    w.AddCharacter(static_cast<char>(c));
  } else if (c < 0x800) {
    w.AddCharacter(static_cast<char>(0xC0 | (c >> 6)));
    w.AddCharacter(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    w.AddCharacter(static_cast<char>(0xE0 | (c >> 12)));
    w.AddCharacter(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    w.AddCharacter(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    w.AddCharacter(static_cast<char>(0xF0 | (c >> 18)));
    w.AddCharacter(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    w.AddCharacter(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    w.AddCharacter(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void SetText(LStringLongTemplate<char>& s, const char* text, uint32_t n) {
  LStringLongTemplateWriter<char> w(s);
  w.AddCharacters(text, n);
  w.Terminate();
}

}  // namespace

bool LJSONUnescapeString(const char* text, uint32_t n, LStringLongTemplate<char>& out, const char** error) {
  LStringLongTemplateWriter<char> w(out);
  const char* end = text + n;
  for (const char* p = text; p < end; ++p) {
    if (*p != '\\' || p + 1 == end) {
      w.AddCharacter(*p);
      continue;
    }
    const char e = *++p;
    switch (e) {
      case '"': case '/': case '\\': w.AddCharacter(e); break;
      case 'b': w.AddCharacter('\b'); break;
      case 'f': w.AddCharacter('\f'); break;
      case 'n': w.AddCharacter('\n'); break;
      case 'r': w.AddCharacter('\r'); break;
      case 't': w.AddCharacter('\t'); break;
      case 'u': {
        uint32_t unit = 0;
        if (!ReadHex4(p + 1, end, unit)) {
          w.Terminate();
          if (error) *error = "Character isn't in range [0; F]";
          return false;
        }
        // Leaves p on the last hex digit; the loop's own step moves past it.
        p += 4;
        uint32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          uint32_t low = 0;
          // Seven bytes are the digit under p and the six of a second escape. If no low surrogate
          // follows, this is no error: the replacement character is written and the next bytes are
          // read again as ordinary text.
          if (end - p >= 7 && p[1] == '\\' && p[2] == 'u' && ReadHex4(p + 3, end, low) && low >= 0xDC00 &&
              low <= 0xDFFF) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          } else {
            c = 0xFFFD;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          c = 0xFFFD;
        }
        AddUTF8(w, c);
        break;
      }
      default: break;  // unknown escapes are dropped with their backslash
    }
  }
  w.Terminate();
  return true;
}

// ---- Tree

LJSONValue* LJSONValue::GetChild(const char* name) {
  for (LJSONValue* c = children.pFirst; c; c = c->pNext)
    if (strcmp(c->strName.GetText(), name) == 0) return c;
  return nullptr;
}

const LJSONValue* LJSONValue::GetChild(const char* name) const {
  return const_cast<LJSONValue*>(this)->GetChild(name);
}

const LJSONValue* LJSONValue::GetChild(int index) const {
  if (index < 0) return nullptr;
  const LJSONValue* c = children.pFirst;
  for (int i = 0; c && i < index; ++i) c = c->pNext;
  return c;
}

// Appends at the end, so children keep the order of the text. The walk there makes adding slower
// as the list grows.
LJSONValue* LJSONValue::AddChild(const char* name) {
  LJSONValue* v = new LJSONValue;
  if (name) v->strName = name;
  LJSONValue* last = children.pFirst;
  while (last && last->pNext) last = last->pNext;
  children.AddAfter(v, LListIterator<LJSONValue>(last));
  return v;
}

LJSONValue* LJSONValue::DetachChild(int index) {
  // The child leaves the list without being deleted, so the caller has to delete it, as Read does.
  LListIterator<LJSONValue> it(const_cast<LJSONValue*>(GetChild(index)));
  return children.Detach(it);
}

void LJSONValue::Assign(LJSONValue& other) {
  if (&other == this) return;
  children.Assign(other.children);
  nType = other.nType;
  strName = other.strName;
  dNumber = other.dNumber;
  bBoolean = other.bBoolean;
  strString = other.strString;
}

bool LJSONValue::GetBool(const char* name, bool defaultValue) const {
  const LJSONValue* c = GetChild(name);
  // The default is for a missing name; the type of a child that exists isn't looked at.
  return c ? c->bBoolean : defaultValue;
}

void LJSONValue::GetString(const char* name, char* out) const {
  LFixedLengthStringWriterTemplate<char> w(out, 260);
  if (const LJSONValue* c = GetChild(name)) w.AddCharacters(c->strString.GetText(), c->strString.length);
  w.Terminate();
}

void LJSONValue::GetString(const char* name, LStringLongTemplate<char>& out) const {
  const LJSONValue* c = GetChild(name);
  if (c) SetText(out, c->strString.GetText(), c->strString.length);
  else SetText(out, "", 0);
}

LProcessResult LJSONValue::Read(LProcessInterface& pi, const char* text) {
  LJSONValueReader reader;
  return reader.Read(pi, *this, text);
}

// ---- Tree reader

bool LJSONValueReader::Fail(const char* text) {
  snprintf(szError, sizeof szError, "%s", text);
  return false;
}

LProcessResult LJSONValueReader::Read(LProcessInterface& pi, LJSONValue& root, const char* text) {
  root.children.Clear();
  root.nType = kJSONNone;
  pText = p = text ? text : "";
  szError[0] = 0;
  bool ok = ReadRecursive(root, false, 0);
  if (ok) {
    // root first serves as a container for whatever the text holds. Its single child is then taken
    // out before Assign, because Assign replaces the very list the child would still be in.
    if (root.children.pFirst && !root.children.pFirst->pNext) {
      LJSONValue* only = root.DetachChild(0);
      root.Assign(*only);
      delete only;
      return kLProcessDone;
    }
    Fail("Must be exactly one root value.");
  }
  root.children.Clear();
  int line = 1, column = 0;
  // Finds the place by counting from the start to p, which the parsing methods leave at the
  // trouble. Lines count from 1, columns from 0 in bytes, and CR LF is one line end: "[1,\n x]"
  // fails at (2:1).
  for (const char* q = pText; q < p && *q; ++q) {
    if (*q == '\r' || *q == '\n') {
      if (*q == '\r' && q + 1 < p && q[1] == '\n') ++q;
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  char message[400];
  snprintf(message, sizeof message, "Error near(%d:%d): %s", line, column, szError);
  pi.SetError(message);
  return kLProcessFailed;
}

bool LJSONValueReader::GetQuotedString(LStringLongTemplate<char>& out) {
  const char* body = p + 1;
  const char* close = FindClosingQuote(body);
  if (!close) return Fail("String isn't delimited by double quote.");
  const char* error = nullptr;
  if (!LJSONUnescapeString(body, static_cast<uint32_t>(close - body), out, &error)) {
    // Puts the reported place at the start of the string rather than at its opening quote.
    p = body;
    return Fail(error);
  }
  p = close + 1;
  return true;
}

bool LJSONValueReader::ParseValue(LJSONValue& value, const char* token, uint32_t n) {
  if (n >= 4 && memcmp(token, "true", 4) == 0) {
    value.nType = kJSONBoolean;
    value.bBoolean = true;
  } else if (n >= 5 && memcmp(token, "false", 5) == 0) {
    value.nType = kJSONBoolean;
    value.bBoolean = false;
  } else if (n >= 4 && memcmp(token, "null", 4) == 0) {
    value.nType = kJSONNull;
  } else if (n > 0 && token[0] == '"') {
    // ReadRecursive handles quoted strings itself and passes other tokens here; this branch takes
    // the text between the quotes without decoding escapes.
    if (n < 2 || token[n - 1] != '"') return Fail("Text isn't bound by double quotes.");
    SetText(value.strString, token + 1, n - 2);
    value.nType = kJSONString;
  } else {
    // from_chars reads the C locale's form whatever the user's locale.
    double d = 0;
    auto r = std::from_chars(token, token + n, d);
    // The whole token must be used up, so "12x" is refused instead of being read as 12.
    if (n == 0 || r.ec != std::errc() || r.ptr != token + n) return Fail("Failed to parse value.");
    value.nType = kJSONNumber;
    value.dNumber = d;
  }
  return true;
}

// Reads the items of one container until its bracket closes, calling itself for each nested one. A
// name and its value are handled in separate rounds of the loop: for "a":1 the first round stores
// the name and sets named, the second finds or adds the child and fills it.
bool LJSONValueReader::ReadRecursive(LJSONValue& container, bool arrayMode, int depth) {
  LStringLongTemplate<char> name;
  bool named = false;
  for (;;) {
    SkipWhite(p);
    // Only the root may end with the text: an open bracket means a cut reply.
    if (!*p) return depth == 0 || Fail("Unexpected end of text.");
    const char c = *p;
    if (c == '}' || c == ']') {
      ++p;
      SkipWhite(p);
      if (*p == ',') ++p;
      return true;
    }
    LJSONValue* child = nullptr;
    if (named) {
      // A repeated name reuses its child, so the last value wins: {"a":1,"a":2} leaves one child
      // with 2. This is why children are cleared before a new value is set.
      child = container.GetChild(name.GetText());
      if (!child) child = container.AddChild(name.GetText());
      named = false;
    }
    if (c == '{' || c == '[') {
      // Each level is a call of this method, so the limit also bounds the stack that a text can
      // use.
      if (depth + 1 > kJSONMaxNesting) return Fail("Nesting is too deep.");
      if (!child) child = container.AddChild(nullptr);
      child->children.Clear();
      child->nType = c == '{' ? kJSONObject : kJSONArray;
      ++p;
      if (!ReadRecursive(*child, c == '[', depth + 1)) return false;
      continue;  // the closing bracket took its ','
    }
    if (c == '"') {
      LStringLongTemplate<char> text;
      if (!GetQuotedString(text)) return false;
      if (!child) {
        const char* q = p;
        SkipWhite(q);
        // Outside an array an unnamed string is a name, with or without a colon behind it. In an
        // array it is one only before a colon, so ["a","b"] gives two unnamed strings.
        if (!arrayMode || *q == ':') {
          name.Assign(text);
          named = true;
          p = q;
          if (*p == ':') ++p;
          continue;
        }
        child = container.AddChild(nullptr);
      }
      child->children.Clear();
      child->nType = kJSONString;
      child->strString.Assign(text);
      while (!IsTokenEnd(*p)) ++p;
    } else {
      const char* start = p;
      while (!IsTokenEnd(*p)) ++p;
      // With brackets, quotes and blanks dealt with above, an empty token means a comma without a
      // value, as in [1,,2].
      if (p == start) return Fail("Failed to parse value.");
      if (!child) child = container.AddChild(nullptr);
      child->children.Clear();
      if (!ParseValue(*child, start, static_cast<uint32_t>(p - start))) {
        p = start;
        return false;
      }
    }
    SkipWhite(p);
    if (*p == ',') ++p;
  }
}

// ---- Path reader

LJSONreader::JSONPair::~JSONPair() {
  // A pair owns its nested array and block, and deleting it deletes the structure below it.
  delete pArray;
  delete pBlock;
}

namespace {

// Descends through the text with one shared position p. New nodes are linked into their lists
// before their content is read, so after a false return the part already parsed stays reachable
// and has an owner.
struct SimpleParser {
  const char* p;

  // Reads a string body at p (after its quote) into out; false when it
  // does not end.
  bool ReadString(LStringLongTemplate<char>& out) {
    const char* close = FindClosingQuote(p);
    if (!close) return false;
    if (!LJSONUnescapeString(p, static_cast<uint32_t>(close - p), out, nullptr)) return false;
    p = close + 1;
    return true;
  }

  // False stops all parsing.
  bool Object(LJSONreader::JSONBlock& block, int depth) {
    if (depth > kJSONMaxNesting) return false;
    while (*p && *p != '{') ++p;
    if (!*p) return false;
    ++p;
    LJSONreader::JSONPair* last = nullptr;
    for (;;) {
      SkipWhite(p);
      if (*p == '}') {
        ++p;
        return true;
      }
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p != '"') return false;
      ++p;
      auto* pair = new LJSONreader::JSONPair;
      block.pairs.AddAfter(pair, LListIterator<LJSONreader::JSONPair>(last));
      // Remembering the last pair makes appending independent of the number of pairs and keeps
      // their order.
      last = pair;
      if (!Pair(*pair, depth)) return false;
    }
  }

  bool Pair(LJSONreader::JSONPair& pair, int depth) {
    if (!ReadString(pair.strName)) return false;
    SkipWhite(p);
    if (*p == ':') ++p;
    SkipWhite(p);
    if (*p == '"') {
      ++p;
      return ReadString(pair.strValue);
    }
    if (*p == '{') {
      pair.pBlock = new LJSONreader::JSONBlock;
      return Object(*pair.pBlock, depth + 1);
    }
    if (*p == '[') {
      const char* q = p + 1;
      SkipWhite(q);
      // Looks ahead without moving p. For [[1,2],[3]] the value becomes the text "[1,2],[3]", and
      // open counts the brackets to find the outer end.
      if (*q != '[') {
        pair.pArray = new LJSONreader::JSONArray;
        return Array(*pair.pArray, depth + 1);
      }
      // Nested arrays stay raw text between the outer brackets.
      const char* start = ++p;
      int open = 1;
      for (; *p; ++p) {
        if (*p == '[') ++open;
        else if (*p == ']' && --open == 0) break;
      }
      if (!*p) return false;
      SetText(pair.strValue, start, static_cast<uint32_t>(p - start));
      ++p;
      return true;
    }
    const char* start = p;
    while (*p && !strchr(" \t\r\n,}]", *p)) ++p;
    // No value, as in {"a":,"b":1}: the name is emptied, so "a" can't be found later, and parsing
    // goes on with "b".
    if (p == start) {
      SetText(pair.strName, "", 0);
      return true;
    }
    // Numbers, true, false and null are kept as the text they were written in, without a type.
    SetText(pair.strValue, start, static_cast<uint32_t>(p - start));
    return true;
  }

  // Objects and strings go to separate lists, so their order relative to each other isn't kept.
  // The text of a string element is stored in strName.
  bool Array(LJSONreader::JSONArray& array, int depth) {
    if (depth > kJSONMaxNesting) return false;
    ++p;  // '['
    LJSONreader::JSONBlock* lastBlock = nullptr;
    LJSONreader::JSONPair* lastString = nullptr;
    for (;;) {
      SkipWhite(p);
      if (*p == ']') {
        ++p;
        return true;
      }
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p == '{') {
        auto* b = new LJSONreader::JSONBlock;
        array.blocks.AddAfter(b, LListIterator<LJSONreader::JSONBlock>(lastBlock));
        lastBlock = b;
        if (!Object(*b, depth + 1)) return false;
        continue;
      }
      if (*p == '"') {
        ++p;
        auto* s = new LJSONreader::JSONPair;
        array.strings.AddAfter(s, LListIterator<LJSONreader::JSONPair>(lastString));
        lastString = s;
        if (!ReadString(s->strName)) return false;
        continue;
      }
      return false;
    }
  }
};

}  // namespace

LJSONreader::LJSONreader(const LStringLongTemplate<char>& text) {
  SimpleParser parser{text.GetText()};
  // The result is ignored on purpose of use: after a mistake, queries still see the pairs read
  // before it, and the others get their default.
  parser.Object(block, 1);
}

void LJSONreader::GetString(const char* path, const char* defaultValue, char* out) {
  LFixedLengthStringWriterTemplate<char> w(out, 260);
  if (!GetItem(block, path, w)) {
    // A fresh writer starts at the beginning of out again, so the default doesn't end up behind
    // something GetItem has written.
    LFixedLengthStringWriterTemplate<char> d(out, 260);
    d.Add(defaultValue ? defaultValue : "");
    d.Terminate();
  }
}

void LJSONreader::GetString(const char* path, const char* defaultValue, LStringLongTemplate<char>& out) {
  LStringLongTemplateWriter<char> w(out);
  if (!GetItem(block, path, w)) {
    LStringLongTemplateWriter<char> d(out);
    d.Add(defaultValue ? defaultValue : "");
    d.Terminate();
  }
}

// ---- Writer

LJSONWriter::LJSONWriter(LStringLongTemplate<char>& out) : strOut(out), writer(out) { writer.Terminate(); }

// The End methods don't terminate the text, so out should be read after the writer is gone, and it
// must outlive the writer.
LJSONWriter::~LJSONWriter() { writer.Terminate(); }

void LJSONWriter::Begin(const char* name, char bracket) {
  // bComma means that a value precedes at the current level. Opening clears it and closing sets
  // it, so one flag serves every depth: an object with "a" as "x" and an array "b" holding "y"
  // becomes {"a":"x","b":["y"]}. Array elements pass a null name.
  if (bComma) writer.AddCharacter(',');
  if (name) tplwprintf(writer, "\"%J\":", name);
  writer.AddCharacter(bracket);
  bComma = false;
}

void LJSONWriter::BeginObject(const char* name) { Begin(name, '{'); }
void LJSONWriter::BeginArray(const char* name) { Begin(name, '['); }

void LJSONWriter::AddString(const char* name, const char* value) {
  if (bComma) writer.AddCharacter(',');
  if (name) tplwprintf(writer, "\"%J\":", name);
  // A null value is written as an empty string, not as the JSON word null.
  tplwprintf(writer, "\"%J\"", value ? value : "");
  bComma = true;
}

void LJSONWriter::EndArray() {
  // Brackets aren't matched here: the caller must close arrays and objects in the reverse order of
  // opening them.
  writer.AddCharacter(']');
  bComma = true;
}

void LJSONWriter::EndObject() {
  writer.AddCharacter('}');
  bComma = true;
}
