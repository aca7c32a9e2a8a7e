#pragma once
// The XML reader and writer. A document is a tree of LXMLElement; the reader
// is lenient and single-pass: it keeps the first error (with line and column)
// in the caller's 260-byte buffer and reads on. Texts are UTF-8.
#include <cstdint>
#include <string>

#include "base/gen/file.h"
#include "base/gen/hashtable.h"
#include "base/gen/list.h"
#include "base/gen/stringlong.h"

// Elements nested deeper than this stop the reading with an error.
constexpr int32_t kLXMLMaxDepth = 256;

class LXMLLoader {
 public:
  const char* text;
  uint32_t position = 0;
  char* error;  // 260 bytes
  int32_t line = 1;
  int32_t column = 1;
  int32_t depth = 0;
  bool bStopped = false;  // too deep: every further read yields the end

  LXMLLoader(const char* t, char* errorBuffer) : text(t), error(errorBuffer) {}
  char ReadChar();
  char PeekChar() const { return bStopped ? 0 : text[position]; }
  // Keeps only the first error, as "Ln %d, Col %d: message".
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Reads a name or an attribute value; answers the character that ended it.
char XMLLoadTag(LXMLLoader& loader, char* out);
char XMLLoadAttribute(LXMLLoader& loader, std::string& out);
// Reads a reference after "&" and appends its character (UTF-8 for numbers
// above 127); appends a zero byte after an error.
void XMLAmpChar(LXMLLoader& loader, std::string& out);

class LXMLElement : public LListable<LXMLElement> {
 public:
  bool preserve = true;
  LHashTable attributes;
  LList<LXMLElement> children;
  char* name = nullptr;
  char* data = nullptr;

  LXMLElement() = default;
  // A text node that takes over the heap text (allocated with new[]).
  LXMLElement(char* text, bool preserveSpace);
  // Parses the element whose tag name was read up to terminator.
  LXMLElement(const char* tagName, char terminator, LXMLLoader& loader, bool preserveSpace);
  LXMLElement(const LXMLElement&) = delete;
  LXMLElement& operator=(const LXMLElement&) = delete;
  virtual ~LXMLElement();

  void SetElementName(const char* n);
  LXMLElement* AddElement(const char* n);
  void AddElement(LXMLElement* child);
  LXMLElement* GetElement(const char* n);
  const LXMLElement* GetElement(const char* n) const;
  const char* GetElementData() const;
  void SetElementData(const char* text);
  void SetSimpleData(const char* text);
  void AddSimpleData(const char* text);

  void LoadData(LXMLLoader& loader);
  // indent -1: compact. True when something was written.
  bool SaveToBuffer(LStringLongTemplate<char>& out, int indent) const;
  bool IsEnoughMemToLoadFile(const char* path) const;

  class NamedElementIterator {
   public:
    LXMLElement* p;
    const char* wanted;
    NamedElementIterator(LXMLElement& element, const char* n);
    bool Next();
    LXMLElement* Get() const { return p; }
    bool IsEnd() const { return p == nullptr; }
  };

 private:
  void AppendText(std::string& run);
  bool WritesSomething() const;
};

class LXMLDocument : public LXMLElement {
 public:
  LXMLDocument() = default;
  // error: 260 bytes; empty afterwards when the text was read without fault.
  void LoadFromFile(const char* path, char* error);
  void LoadFromBuffer(const char* text, char* error);
  bool SaveToFile(LWriteFileRef file) const;
};
