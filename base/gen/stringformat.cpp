/*
 * Walks a printf format once and sends the result to a writer that decides how to store it. Run
 * copies literal text and strings itself and hands each other conversion to snprintf as a small
 * format of its own. Arguments come in order from one list, so a conversion that took the wrong
 * type would upset the ones after it. The front ends pair a string with a writer, run the format
 * and then call Terminate, which the engine leaves to them.
 */
#include "base/gen/stringformat.h"

#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <type_traits>

namespace {

enum class Mod { none, hh, h, l, ll, z, j, t };

// snprintf answers the length the full text would have, so the count is capped at the 259
// characters that out holds: "%300d" gives 259. An error or an empty result gives 0.
template <class T>
uint32_t Format(char* out, const char* spec, T value) {
  int n = snprintf(out, 260, spec, value);
  if (n <= 0) return 0;
  // A %c of 0 ends the text like any NUL would.
  return static_cast<uint32_t>(strnlen(out, n < 259 ? n : 259));
}

// The list comes by pointer so that each va_arg moves it on for Run too. spec still carries its
// length modifier, which lets snprintf narrow a promoted value: "%hhd" with 300 prints 44.
uint32_t FormatSigned(char* out, const char* spec, Mod mod, va_list* args) {
  switch (mod) {
    case Mod::l: return Format(out, spec, va_arg(*args, long));
    case Mod::ll: return Format(out, spec, va_arg(*args, long long));
    case Mod::z: return Format(out, spec, va_arg(*args, std::make_signed_t<size_t>));
    case Mod::j: return Format(out, spec, va_arg(*args, intmax_t));
    case Mod::t: return Format(out, spec, va_arg(*args, ptrdiff_t));
    default: return Format(out, spec, va_arg(*args, int));  // hh and h arrive promoted
  }
}

uint32_t FormatUnsigned(char* out, const char* spec, Mod mod, va_list* args) {
  switch (mod) {
    case Mod::l: return Format(out, spec, va_arg(*args, unsigned long));
    case Mod::ll: return Format(out, spec, va_arg(*args, unsigned long long));
    case Mod::z: return Format(out, spec, va_arg(*args, size_t));
    case Mod::j: return Format(out, spec, va_arg(*args, uintmax_t));
    case Mod::t: return Format(out, spec, va_arg(*args, std::make_unsigned_t<ptrdiff_t>));
    default: return Format(out, spec, va_arg(*args, unsigned int));
  }
}

// A "*" is not in the set, so it ends the scan and takes no width from the arguments.
bool IsSpecChar(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == ' ' || c == '#';
}

}  // namespace

template <class W, class C>
void LJSONEscapeStringToWriter(W& writer, const C* text) {
  static const char hex[] = "0123456789ABCDEF";
  for (; *text; ++text) {
    // Unsigned, so that the bytes of a UTF-8 character, 128 and up, are not taken for control
    // characters below 32 and pass through unchanged.
    unsigned char c = static_cast<unsigned char>(*text);
    switch (c) {
      case '"': writer.AddCharacter('\\'); writer.AddCharacter('"'); break;
      case '\\': writer.AddCharacter('\\'); writer.AddCharacter('\\'); break;
      case '/': writer.AddCharacter('\\'); writer.AddCharacter('/'); break;
      case 8: writer.AddCharacter('\\'); writer.AddCharacter('b'); break;
      case 9: writer.AddCharacter('\\'); writer.AddCharacter('t'); break;
      case 10: writer.AddCharacter('\\'); writer.AddCharacter('n'); break;
      case 12: writer.AddCharacter('\\'); writer.AddCharacter('f'); break;
      case 13: writer.AddCharacter('\\'); writer.AddCharacter('r'); break;
      default:
        if (c < 32) {
          writer.AddCharacter('\\');
          writer.AddCharacter('u');
          writer.AddCharacter('0');
          writer.AddCharacter('0');
          writer.AddCharacter(hex[c >> 4]);
          writer.AddCharacter(hex[c & 15]);
        } else {
          writer.AddCharacter(static_cast<char>(c));
        }
    }
  }
}

namespace {
template <class W, class C>
uint32_t Run(W& writer, const C* format, va_list* args) {
  char spec[260];
  char out[260];
  for (const C* f = format;; ++f) {
    C c = *f;
    if (!c) return writer.GetLength();
    if (c != '%') {
      writer.AddCharacter(c);
      continue;
    }
    // Flags, width and precision; more than fit are read but not kept.
    uint32_t n = 1;
    spec[0] = '%';
    // The limit of 256 leaves room for the rest: two modifier letters, the conversion letter and
    // the NUL then fill spec[256] to spec[259].
    while (IsSpecChar(*++f))
      if (n < 256) spec[n++] = *f;
    Mod mod = Mod::none;
    // Cases that drop the modifier write the conversion letter here: "%5lf" has base 2 and becomes
    // "%5f".
    uint32_t base = n;  // where the length modifier starts
    switch (*f) {
      case 'h':
        if (f[1] == 'h') { mod = Mod::hh; spec[n++] = *f++; } else mod = Mod::h;
        spec[n++] = *f++;
        break;
      case 'l':
        if (f[1] == 'l') { mod = Mod::ll; spec[n++] = *f++; } else mod = Mod::l;
        spec[n++] = *f++;
        break;
      case 'z': mod = Mod::z; spec[n++] = *f++; break;
      case 'j': mod = Mod::j; spec[n++] = *f++; break;
      case 't': mod = Mod::t; spec[n++] = *f++; break;
      default: break;
    }
    c = *f;
    spec[n] = c;
    spec[n + 1] = 0;
    uint32_t count = 0;
    switch (c) {
      // The format ended inside a conversion; going on would step past its NUL.
      case 0:
        return writer.GetLength();
      case '%':
        writer.AddCharacter('%');
        break;
      case 's': {
        const char* s = va_arg(*args, const char*);
        if (s)
          for (; *s; ++s) writer.AddCharacter(*s);
        break;
      }
      case 'J': {
        const char* s = va_arg(*args, const char*);
        if (s) LJSONEscapeStringToWriter(writer, s);
        break;
      }
      // The pointer is taken off the list to keep later arguments in step, but nothing is stored
      // through it.
      case 'n':
        (void)va_arg(*args, void*);
        break;
      case 'd': case 'i':
        count = FormatSigned(out, spec, mod, args);
        break;
      case 'u': case 'o': case 'x': case 'X':
        count = FormatUnsigned(out, spec, mod, args);
        break;
      case 'c':
        if (mod == Mod::l) {
          count = Format(out, spec, va_arg(*args, wint_t));
        } else {
          spec[base] = 'c';  // other modifiers mean nothing to %c
          spec[base + 1] = 0;
          count = Format(out, spec, va_arg(*args, int));
        }
        break;
      case 'p':
        spec[base] = 'p';
        spec[base + 1] = 0;
        count = Format(out, spec, va_arg(*args, void*));
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        spec[base] = c;  // l is allowed and meaningless with doubles
        spec[base + 1] = 0;
        count = Format(out, spec, va_arg(*args, double));
        break;
      default:
        // An unknown conversion letter is written as it stands, with its
        // flags, width and precision; "*" and other stray characters give nothing. No
        // argument belongs to either.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
          // spec[n] is the letter itself, so the loop includes n: "%5y" has n at 2 and comes out
          // whole.
          if (c != 'L' && c != 'q' && c != 'Z')
            for (uint32_t i = 0; i <= n; ++i) writer.AddCharacter(spec[i]);
        }
        break;
    }
    // count is still 0 for conversions that went straight to the writer or gave nothing.
    for (uint32_t i = 0; i < count; ++i) writer.AddCharacter(out[i]);
  }
}

}  // namespace

// A null format writes nothing and answers 0. Only the copy advances, and the caller still has to
// end its own list.
template <class W, class C>
uint32_t tplprintf(W& writer, const C* format, va_list args) {
  if (!format) return 0;
  // A copy, so the helpers can take the list by pointer whatever va_list is.
  va_list copy;
  va_copy(copy, args);
  uint32_t n = Run(writer, format, &copy);
  va_end(copy);
  return n;
}

template <class W, class C>
uint32_t tplwprintf(W& writer, const C* format, ...) {
  va_list args;
  va_start(args, format);
  uint32_t n = tplprintf(writer, format, args);
  va_end(args);
  return n;
}

// The templates are defined in this source, so other sources can link only the writers
// instantiated below; a new writer type needs its own line.
#define L_INSTANTIATE_WRITER(W)                                                   \
  template uint32_t tplprintf<W, char>(W&, const char*, va_list);                  \
  template uint32_t tplwprintf<W, char>(W&, const char*, ...);                     \
  template void LJSONEscapeStringToWriter<W, char>(W&, const char*);

L_INSTANTIATE_WRITER(LStringLongTemplateWriter<char>)
L_INSTANTIATE_WRITER(LStringLongTemplateAppender<char>)
L_INSTANTIATE_WRITER(LFixedLengthStringWriterTemplate<char>)
#undef L_INSTANTIATE_WRITER

// ---- Front ends

uint32_t LStringLongTemplate<char>::sprintf(const char* format, ...) {
  LStringLongTemplateWriter<char> w(*this);
  va_list args;
  va_start(args, format);
  tplprintf(w, format, args);
  va_end(args);
  // tplprintf leaves the output without a NUL, so this has to follow it before the text is read.
  w.Terminate();
  return length;
}

uint32_t LStringLongTemplate<char>::tsprintfappend(const char* format, ...) {
  LStringLongTemplateAppender<char> w(*this);
  va_list args;
  va_start(args, format);
  tplprintf(w, format, args);
  va_end(args);
  w.Terminate();
  return length;
}

uint32_t sprintf(LStringLongTemplate<char>& s, const char* format, ...) {
  LStringLongTemplateWriter<char> w(s);
  va_list args;
  va_start(args, format);
  tplprintf(w, format, args);
  va_end(args);
  w.Terminate();
  return s.length;
}

uint32_t tsprintfappend(LStringLongTemplate<char>& s, const char* format, ...) {
  LStringLongTemplateAppender<char> w(s);
  va_list args;
  va_start(args, format);
  tplprintf(w, format, args);
  va_end(args);
  w.Terminate();
  return s.length;
}

uint32_t LStringShortTemplate<char>::sprintf(const char* format, ...) {
  LFixedLengthStringWriterTemplate<char> w(sz, sizeof sz);
  va_list args;
  va_start(args, format);
  tplprintf(w, format, args);
  va_end(args);
  w.Terminate();
  // Read after Terminate, which can move nPosition back when the text was cut. The answer is the
  // stored length, not the length the full text would have had, as snprintf gives.
  return w.nPosition;
}

template <>
uint32_t sprintf<char>(LStringShortTemplate<char>& s, const char* format, ...) {
  // Text that does not fit in s.sz is cut, where the long string's form would grow.
  LFixedLengthStringWriterTemplate<char> w(s.sz, sizeof s.sz);
  va_list args;
  va_start(args, format);
  tplprintf(w, format, args);
  va_end(args);
  w.Terminate();
  return w.nPosition;
}
