#pragma once
// The formatting engine behind the strings' sprintf forms. Literal text, %s
// and %J (JSON-escaped text) are copied straight into the writer; every other
// conversion is formatted by the C library, one at a time, into a 260-byte
// buffer.
//
// Conversions read their argument with the type they format, length
// modifiers hh h l ll z j t included. %s and %J ignore width and precision
// and write nothing for a null pointer; %n writes nothing; "*" is not
// supported. A format that ends inside a conversion ends the output.
#include <cstdarg>
#include <cstdint>

#include "base/gen/stringlong.h"

// Answers the writer's length afterwards. Does not terminate the output.
template <class W, class C>
uint32_t tplprintf(W& writer, const C* format, va_list args);

template <class W, class C>
uint32_t tplwprintf(W& writer, const C* format, ...);

template <class W, class C>
void LJSONEscapeStringToWriter(W& writer, const C* text);
