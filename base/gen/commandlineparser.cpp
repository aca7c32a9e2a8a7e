/*
 * Splits a command line into arguments and fills %name% templates, both by scanning forward from a
 * saved pPosition. The splitter replaces its argument on each call. The template expander hands
 * control back at each name, so the caller must add the value before calling again.
 */
#include "base/gen/commandlineparser.h"

#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"

LCommandLineArgumentStringExpander::LCommandLineArgumentStringExpander(const char* commandLine, bool escapes)
    : pPosition(commandLine ? commandLine : ""), bEscapes(escapes) {
  NextArgument();
}

void LCommandLineArgumentStringExpander::Store(char c) {
  if (argument.length >= UINT32_MAX - 1) LStringFatalSize();
  argument.GrowToSize(argument.length + 2);
  argument.sz[argument.length++] = c;
  argument.sz[argument.length] = 0;
}

bool LCommandLineArgumentStringExpander::NextArgument() {
  argument.length = 0;
  if (argument.sz) argument.sz[0] = 0;
  // Any leading white space is skipped, but only a space ends an unquoted argument.
  const char* p = pPosition;
  while (LStringIsWhiteSpace(*p)) ++p;
  bool quoted = false;
  while (*p) {
    char c = *p++;
    if (c == ' ' && !quoted) break;
    if (c == '"') {
      // Quotes may open inside a word: x"a b"c gives "xa b", then "c".
      if (quoted) break;
      quoted = true;
    } else if (c == '\\' && (*p == ' ' || (bEscapes && (*p == '"' || *p == '\\')))) {
      Store(*p++);
    } else {
      Store(c);
    }
  }
  pPosition = p;
  return argument.length != 0;
}

template <class W>
bool LArgumentStringExpanderTemplate<W>::ProcessToNextArgument() {
  const char* p = pPosition;
  for (;;) {
    char c = *p;
    if (!c) {
      // Staying on the NUL makes a further call answer false again.
      pPosition = p;
      W::Terminate();
      return false;
    }
    ++p;
    if (c != '%') {
      W::AddCharacter(c);
      continue;
    }
    const char* close = strchr(p, '%');
    if (!close) {
      W::AddCharacter('%');  // no closing "%": an ordinary byte
      continue;
    }
    uint32_t n = static_cast<uint32_t>(close - p);
    if (!n) {
      W::AddCharacter('%');
      p = close + 1;
      continue;
    }
    n = LUTF8CutLength(p, n, 259);
    memcpy(szArgument, p, n);
    szArgument[n] = 0;
    // Resumes after the closing "%", even when the name was cut to fit szArgument.
    pPosition = close + 1;
    return true;
  }
}

template class LArgumentStringExpanderTemplate<LFixedLengthStringWriterTemplate<char>>;
template class LArgumentStringExpanderTemplate<LStringLongTemplateWriter<char>>;
