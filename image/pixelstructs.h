/*
 * Converts single pixels between six RGB layouts through overloaded Set methods, where the
 * destination is the object and the source the argument. Sources with 16-bit words are unpacked by
 * R, G and B and widened by the helpers in lpf; 8-bit sources are packed by N565 or N555.
 * Conversions between two 16-bit layouts work on the fields directly, with the same result as a
 * detour through 8 bits. Channels are matched by name, so byte order needs no separate handling.
 */
#pragma once
// One structure per RGB pixel format; D::Set(S) converts one pixel.
// Colours behave as if they passed through 8-bit values: 5- and 6-bit fields
// widen by bit replication and narrow by truncation.
#include <cstdint>

// Declared ahead because the Set overloads refer to structs defined further down. Their bodies
// follow after the last struct, where all members are known.
struct LPFB8G8R8A8;
struct LPFB8G8R8;
struct LPFB5G6R5;
struct LPFB5G5R5A1;
struct LPFB5G5R5X1;
struct LPFR8G8B8A8;

namespace lpf {
// Repeats the top bits in the low end so that full scale stays full scale: 31 gives 255, 16 gives
// 132, 0 stays 0. The argument must be at most 31. Narrowing the result by three bits returns the
// original value.
inline uint8_t W5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The six-bit counterpart, for arguments up to 63: 63 gives 255, 32 gives 130.
inline uint8_t W6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// Expects channels of 0 to 255; a larger one would spill into its neighbour. Red 255, green 128,
// blue 8 pack to 0xFC01.
inline uint16_t N565(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// Leaves bit 15 clear for the caller to fill. Red 255, green 128, blue 8 pack to 0x7E01.
inline uint16_t N555(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
}  // namespace lpf

struct LPFB8G8R8A8 {
  // The member order is the byte order in memory. A default pixel is opaque black.
  uint8_t blue = 0, green = 0, red = 0, alpha = 255;
  LPFB8G8R8A8() = default;
  // Takes a colour without alpha, so it also resets alpha to opaque.
  void SetBGR(uint8_t b, uint8_t g, uint8_t r) {
    blue = b;
    green = g;
    red = r;
    alpha = 255;
  }
  inline void Set(LPFB5G6R5 const& s);
  inline void Set(LPFB5G5R5A1 const& s);
  inline void Set(LPFB5G5R5X1 const& s);
  inline void Set(LPFR8G8B8A8 const& s);
};

struct LPFB8G8R8 {
  // There are no initial values: a local pixel is undefined until it is set or assigned.
  uint8_t blue, green, red;
  inline void Set(LPFB8G8R8A8 const& s);
  inline void Set(LPFB8G8R8 const& s);
  inline void Set(LPFB5G6R5 const& s);
  inline void Set(LPFB5G5R5A1 const& s);
  inline void Set(LPFB5G5R5X1 const& s);
  inline void Set(LPFR8G8B8A8 const& s);
};

struct LPFB5G6R5 {
  uint16_t w;  // blue 0-4, green 5-10, red 11-15
  // Red needs no mask, since nothing lies above it in the 16-bit word.
  unsigned R() const { return w >> 11; }
  unsigned G() const { return (w >> 5) & 63; }
  unsigned B() const { return w & 31; }
  inline void Set(LPFB8G8R8A8 const& s);
  inline void Set(LPFB8G8R8 const& s);
  inline void Set(LPFB5G5R5A1 const& s);
  inline void Set(LPFB5G5R5X1 const& s);
  inline void Set(LPFR8G8B8A8 const& s);
};

struct LPFB5G5R5A1 {
  uint16_t w;  // blue 0-4, green 5-9, red 10-14, alpha 15
  unsigned R() const { return (w >> 10) & 31; }
  unsigned G() const { return (w >> 5) & 31; }
  unsigned B() const { return w & 31; }
  inline void Set(LPFB8G8R8A8 const& s);
  inline void Set(LPFB8G8R8 const& s);
  inline void Set(LPFB5G6R5 const& s);
  inline void Set(LPFB5G5R5X1 const& s);
  inline void Set(LPFR8G8B8A8 const& s);
};

struct LPFB5G5R5X1 {
  uint16_t w;  // as LPFB5G5R5A1; bit 15 carries no colour and is kept on writes
  unsigned R() const { return (w >> 10) & 31; }
  unsigned G() const { return (w >> 5) & 31; }
  unsigned B() const { return w & 31; }
  // Apart from the A1 overload, these read the old w to keep bit 15, so the destination must
  // already hold a value.
  inline void Set(LPFB8G8R8A8 const& s);
  inline void Set(LPFB8G8R8 const& s);
  inline void Set(LPFB5G6R5 const& s);
  inline void Set(LPFB5G5R5A1 const& s);
  inline void Set(LPFR8G8B8A8 const& s);
};

struct LPFR8G8B8A8 {
  uint8_t red, green, blue, alpha;
  inline void Set(LPFB8G8R8A8 const& s);
  inline void Set(LPFB8G8R8 const& s);
  inline void Set(LPFB5G6R5 const& s);
  inline void Set(LPFB5G5R5A1 const& s);
  inline void Set(LPFB5G5R5X1 const& s);
};

// Picture rows are addressed as arrays of these structs, so each size must equal the bytes per
// pixel, without padding.
static_assert(sizeof(LPFB8G8R8A8) == 4 && sizeof(LPFB8G8R8) == 3 && sizeof(LPFB5G6R5) == 2 &&
              sizeof(LPFB5G5R5A1) == 2 && sizeof(LPFB5G5R5X1) == 2 && sizeof(LPFR8G8B8A8) == 4);

// B8G8R8A8
void LPFB8G8R8A8::Set(LPFB5G6R5 const& s) {
  blue = lpf::W5(s.B()); green = lpf::W6(s.G()); red = lpf::W5(s.R()); alpha = 255;
}
void LPFB8G8R8A8::Set(LPFB5G5R5A1 const& s) {
  // The single alpha bit becomes either 255 or 0.
  blue = lpf::W5(s.B()); green = lpf::W5(s.G()); red = lpf::W5(s.R()); alpha = (s.w & 0x8000) ? 255 : 0;
}
void LPFB8G8R8A8::Set(LPFB5G5R5X1 const& s) {
  // Bit 15 carries no alpha here, so the result is opaque whatever it holds.
  blue = lpf::W5(s.B()); green = lpf::W5(s.G()); red = lpf::W5(s.R()); alpha = 255;
}
void LPFB8G8R8A8::Set(LPFR8G8B8A8 const& s) { blue = s.blue; green = s.green; red = s.red; alpha = s.alpha; }

// B8G8R8
void LPFB8G8R8::Set(LPFB8G8R8A8 const& s) { blue = s.blue; green = s.green; red = s.red; }
void LPFB8G8R8::Set(LPFB8G8R8 const& s) { blue = s.blue; green = s.green; red = s.red; }
void LPFB8G8R8::Set(LPFB5G6R5 const& s) { blue = lpf::W5(s.B()); green = lpf::W6(s.G()); red = lpf::W5(s.R()); }
// The target has no alpha, so bit 15 is dropped.
void LPFB8G8R8::Set(LPFB5G5R5A1 const& s) { blue = lpf::W5(s.B()); green = lpf::W5(s.G()); red = lpf::W5(s.R()); }
void LPFB8G8R8::Set(LPFB5G5R5X1 const& s) { blue = lpf::W5(s.B()); green = lpf::W5(s.G()); red = lpf::W5(s.R()); }
void LPFB8G8R8::Set(LPFR8G8B8A8 const& s) { blue = s.blue; green = s.green; red = s.red; }

// B5G6R5
void LPFB5G6R5::Set(LPFB8G8R8A8 const& s) { w = lpf::N565(s.red, s.green, s.blue); }
void LPFB5G6R5::Set(LPFB8G8R8 const& s) { w = lpf::N565(s.red, s.green, s.blue); }
void LPFB5G6R5::Set(LPFB5G5R5A1 const& s) {
  // Green grows from five to six bits by repeating its top bit: 16 gives 33, 31 gives 63. Widening
  // to 8 bits and cutting to 6 gives the same. Red and blue keep their five bits.
  unsigned g5 = s.G();
  w = static_cast<uint16_t>((s.R() << 11) | (((g5 << 1) | (g5 >> 4)) << 5) | s.B());
}
void LPFB5G6R5::Set(LPFB5G5R5X1 const& s) {
  // R() masks bit 15 away, so it can't reach the red field.
  unsigned g5 = s.G();
  w = static_cast<uint16_t>((s.R() << 11) | (((g5 << 1) | (g5 >> 4)) << 5) | s.B());
}
void LPFB5G6R5::Set(LPFR8G8B8A8 const& s) { w = lpf::N565(s.red, s.green, s.blue); }

// B5G5R5A1
void LPFB5G5R5A1::Set(LPFB8G8R8A8 const& s) {
  // The top bit of alpha moves to bit 15: 128 and above set it, 127 and below clear it.
  w = static_cast<uint16_t>(lpf::N555(s.red, s.green, s.blue) | ((s.alpha & 0x80) << 8));
}
// A source without alpha is stored as opaque.
void LPFB5G5R5A1::Set(LPFB8G8R8 const& s) { w = static_cast<uint16_t>(lpf::N555(s.red, s.green, s.blue) | 0x8000); }
void LPFB5G5R5A1::Set(LPFB5G6R5 const& s) {
  // Green loses its lowest bit, so 32 and 33 both become 16. Bit 15 marks the pixel opaque.
  w = static_cast<uint16_t>(0x8000 | (s.R() << 10) | ((s.G() >> 1) << 5) | s.B());
}
// The colour fields coincide, so the word is copied whole, bit 15 included.
void LPFB5G5R5A1::Set(LPFB5G5R5X1 const& s) { w = s.w; }
void LPFB5G5R5A1::Set(LPFR8G8B8A8 const& s) {
  w = static_cast<uint16_t>(lpf::N555(s.red, s.green, s.blue) | ((s.alpha & 0x80) << 8));
}

// B5G5R5X1: bit 15 stays as the destination held it, except from the A1 word.
void LPFB5G5R5X1::Set(LPFB8G8R8A8 const& s) {
  // N555 returns bit 15 clear, so the OR puts back exactly the destination's own bit.
  w = static_cast<uint16_t>((w & 0x8000) | lpf::N555(s.red, s.green, s.blue));
}
void LPFB5G5R5X1::Set(LPFB8G8R8 const& s) { w = static_cast<uint16_t>((w & 0x8000) | lpf::N555(s.red, s.green, s.blue)); }
void LPFB5G5R5X1::Set(LPFB5G6R5 const& s) {
  // The old bit 15 is joined by red and blue unchanged and green cut to five bits.
  w = static_cast<uint16_t>((w & 0x8000) | (s.R() << 10) | ((s.G() >> 1) << 5) | s.B());
}
// This one overload replaces the whole word, so the destination's old bit 15 is lost.
void LPFB5G5R5X1::Set(LPFB5G5R5A1 const& s) { w = s.w; }
void LPFB5G5R5X1::Set(LPFR8G8B8A8 const& s) {
  w = static_cast<uint16_t>((w & 0x8000) | lpf::N555(s.red, s.green, s.blue));
}

// R8G8B8A8
void LPFR8G8B8A8::Set(LPFB8G8R8A8 const& s) { red = s.red; green = s.green; blue = s.blue; alpha = s.alpha; }
void LPFR8G8B8A8::Set(LPFB8G8R8 const& s) { red = s.red; green = s.green; blue = s.blue; alpha = 255; }
// The widening matches that for LPFB8G8R8A8, so both byte orders get identical channel values.
void LPFR8G8B8A8::Set(LPFB5G6R5 const& s) {
  red = lpf::W5(s.R()); green = lpf::W6(s.G()); blue = lpf::W5(s.B()); alpha = 255;
}
void LPFR8G8B8A8::Set(LPFB5G5R5A1 const& s) {
  // As for LPFB8G8R8A8, the alpha bit is stretched to 0 or 255 with nothing in between.
  red = lpf::W5(s.R()); green = lpf::W5(s.G()); blue = lpf::W5(s.B()); alpha = (s.w & 0x8000) ? 255 : 0;
}
void LPFR8G8B8A8::Set(LPFB5G5R5X1 const& s) {
  red = lpf::W5(s.R()); green = lpf::W5(s.G()); blue = lpf::W5(s.B()); alpha = 255;
}
