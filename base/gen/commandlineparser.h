#pragma once
// Splitting a command line into arguments, and filling "%name%" templates
// with values the caller supplies.
#include <cstdint>
#include <cstring>

#include "base/gen/stringlong.h"

// Arguments are separated by spaces; "..." quotes spaces, a closing quote
// ends the argument; a backslash before a space stands for the space. With
// escapes, a backslash before a quote or a backslash stands for that too.
class LCommandLineArgumentStringExpander {
 public:
  const char* pPosition;
  LStringLongTemplate<char> argument;
  bool bEscapes = false;

  // Reads the first argument.
  explicit LCommandLineArgumentStringExpander(const char* commandLine, bool escapes = false);
  // Answers false for an empty argument (at the end, or written as "").
  bool NextArgument();

 private:
  void Store(char c);
};

// Copies template text to the writer W and stops at each %name%; "%%" is a
// single "%" and a "%" without a closing one stays as it is.
//   while (e.ProcessToNextArgument()) e.SetArgumentValue(ValueOf(e.szArgument));
template <class W>
class LArgumentStringExpanderTemplate : public W {
 public:
  const char* pPosition;
  char szArgument[260];

  // Answers true with the next name in szArgument, or false at the end, with
  // the output terminated.
  bool ProcessToNextArgument();
  void SetArgumentValue(const char* value) {
    if (value) W::AddCharacters(value, static_cast<uint32_t>(strlen(value)));
  }

 protected:
  template <class... A>
  explicit LArgumentStringExpanderTemplate(const char* text, A&&... writerArgs)
      : W(writerArgs...), pPosition(text ? text : "") {
    szArgument[0] = 0;
  }
};

class LArgumentStringExpander
    : public LArgumentStringExpanderTemplate<LFixedLengthStringWriterTemplate<char>> {
 public:
  // Writes at most size - 1 bytes and a NUL into dst.
  LArgumentStringExpander(const char* text, char* dst, uint32_t size)
      : LArgumentStringExpanderTemplate(text, dst, size) {}
};

class LArgumentStringLongExpander
    : public LArgumentStringExpanderTemplate<LStringLongTemplateWriter<char>> {
 public:
  LArgumentStringLongExpander(const char* text, LStringLongTemplate<char>& dst)
      : LArgumentStringExpanderTemplate(text, dst) {}
};

extern template class LArgumentStringExpanderTemplate<LFixedLengthStringWriterTemplate<char>>;
extern template class LArgumentStringExpanderTemplate<LStringLongTemplateWriter<char>>;
