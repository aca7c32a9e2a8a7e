#pragma once
// JSON: a tree reader with error positions, a lenient path reader for flat
// replies, and a compact writer. Texts are UTF-8; numbers are read in the C
// locale whatever the user's.
#include <cstdint>
#include <cstring>

#include "base/gen/list.h"
#include "base/gen/process.h"
#include "base/gen/stringlong.h"

// Deeper documents are refused (tree reader) or cut (path reader), so hostile
// input cannot exhaust the stack.
constexpr int kJSONMaxNesting = 64;

// 0 none, 1 null, 2 number, 3 string, 4 boolean, 5 array, 6 object.
enum : int { kJSONNone = 0, kJSONNull, kJSONNumber, kJSONString, kJSONBoolean, kJSONArray, kJSONObject };

class LJSONValue : public LListable<LJSONValue> {
 public:
  LList<LJSONValue> children;
  int nType = kJSONNone;
  LStringLongTemplate<char> strName;  // empty for array elements and the root
  double dNumber = 0;
  bool bBoolean = false;
  LStringLongTemplate<char> strString;

  LJSONValue() = default;
  LJSONValue(const LJSONValue&) = delete;
  LJSONValue& operator=(const LJSONValue&) = delete;
  virtual ~LJSONValue() = default;

  // 0 parsed; 2 failed, "Error near(line:column): text" given to SetError.
  [[nodiscard]] LProcessResult Read(LProcessInterface& pi, const char* text);

  LJSONValue* GetChild(const char* name);
  const LJSONValue* GetChild(const char* name) const;
  const LJSONValue* GetChild(int index) const;
  LJSONValue* GetChild(int index) { return const_cast<LJSONValue*>(static_cast<const LJSONValue*>(this)->GetChild(index)); }
  LJSONValue* AddChild(const char* name);
  LJSONValue* DetachChild(int index);
  void Assign(LJSONValue& other);

  bool GetBool(const char* name, bool defaultValue) const;
  // out: 260 bytes; empty when there is no such child.
  void GetString(const char* name, char* out) const;
  void GetString(const char* name, LStringLongTemplate<char>& out) const;
};

class LJSONDocument : public LJSONValue {};

class LJSONValueReader {
 public:
  const char* pText = nullptr;
  const char* p = nullptr;
  char szError[260] = {};

  [[nodiscard]] LProcessResult Read(LProcessInterface& pi, LJSONValue& root, const char* text);

 private:
  bool ReadRecursive(LJSONValue& container, bool arrayMode, int depth);
  bool GetQuotedString(LStringLongTemplate<char>& out);
  bool ParseValue(LJSONValue& value, const char* token, uint32_t n);
  bool Fail(const char* text);
};

// Decodes the escapes of a JSON string body (without its quotes). False with
// error set on a bad \u escape.
bool LJSONUnescapeString(const char* text, uint32_t n, LStringLongTemplate<char>& out, const char** error);

// Lenient path reader: parses the first object of a text into blocks of
// name/value pairs, never fails, answers look-ups such as "a/b[2]/c".
class LJSONreader {
 public:
  struct JSONArray;
  struct JSONBlock;

  struct JSONPair : LListable<JSONPair> {
    LStringLongTemplate<char> strName;
    LStringLongTemplate<char> strValue;
    JSONArray* pArray = nullptr;
    JSONBlock* pBlock = nullptr;
    JSONPair() = default;
    JSONPair(const JSONPair&) = delete;
    JSONPair& operator=(const JSONPair&) = delete;
    ~JSONPair();
  };

  struct JSONBlock : LListable<JSONBlock> {
    JSONArray* pArray = nullptr;
    LList<JSONPair> pairs;
  };

  struct JSONArray {
    LList<JSONBlock> blocks;
    LList<JSONPair> strings;
  };

  JSONBlock block;

  explicit LJSONreader(const LStringLongTemplate<char>& text);
  LJSONreader(const LJSONreader&) = delete;
  LJSONreader& operator=(const LJSONreader&) = delete;

  // out: 260 bytes, at most 259 bytes of the value (a cut UTF-8 character
  // is dropped whole).
  void GetString(const char* path, const char* defaultValue, char* out);
  void GetString(const char* path, const char* defaultValue, LStringLongTemplate<char>& out);

  template <class W>
  static bool GetItem(const JSONBlock& b, const char* path, W& writer);
  template <class W>
  static bool GetItemArray(const JSONArray& a, int index, const char* path, W& writer);
};

template <class W>
bool LJSONreader::GetItemArray(const JSONArray& a, int index, const char* path, W& writer) {
  if (index < 0) return false;
  const JSONBlock* b = a.blocks.pFirst;
  for (int i = 0; b && i < index; ++i) b = b->pNext;
  return b ? GetItem(*b, path, writer) : false;
}

template <class W>
bool LJSONreader::GetItem(const JSONBlock& b, const char* path, W& writer) {
  const char* end = path;
  while (*end && *end != '[' && *end != '/') ++end;
  const uint32_t n = static_cast<uint32_t>(end - path);
  auto nameIs = [&](const JSONPair* q) {
    return q->strName.length == n && memcmp(q->strName.GetText(), path, n) == 0;
  };
  if (*end == '[') {
    const char* q = end + 1;
    long index = 0;
    while (*q >= '0' && *q <= '9') {
      index = index * 10 + (*q++ - '0');
      if (index > 0x7FFFFFFF) return false;
    }
    if (*q != ']') return false;
    ++q;
    if (*q == '/') ++q;
    for (const JSONPair* p = b.pairs.pFirst; p; p = p->pNext)
      if (p->pArray && nameIs(p)) return GetItemArray(*p->pArray, static_cast<int>(index), q, writer);
    return false;
  }
  if (*end == '/') {
    for (const JSONPair* p = b.pairs.pFirst; p; p = p->pNext)
      if (p->pBlock && nameIs(p)) return GetItem(*p->pBlock, end + 1, writer);
    return false;
  }
  for (const JSONPair* p = b.pairs.pFirst; p; p = p->pNext) {
    if (nameIs(p)) {
      writer.AddCharacters(p->strValue.GetText(), p->strValue.length);
      writer.Terminate();
      return true;
    }
  }
  return false;
}

// Appends compact JSON to a text.
class LJSONWriter {
 public:
  LStringLongTemplate<char>& strOut;
  LStringLongTemplateWriter<char> writer;
  bool bComma = false;

  explicit LJSONWriter(LStringLongTemplate<char>& out);
  ~LJSONWriter();
  LJSONWriter(const LJSONWriter&) = delete;
  LJSONWriter& operator=(const LJSONWriter&) = delete;

  void BeginObject(const char* name = nullptr);
  void BeginArray(const char* name = nullptr);
  void AddString(const char* name, const char* value);
  void EndArray();
  void EndObject();

 private:
  void Begin(const char* name, char bracket);
};
