#pragma once
// Small value types of the window framework that lower libraries pass around
// (colours, integer rectangles). Plain structures, no window-system code.
#include <cstdint>

// Each channel is the 8-bit intensity times 256 (255 is stored as 65280).
struct LGuiColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
};

// As LGuiColor: the high byte of each channel is the 8-bit component.
struct LRGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

struct LGuiColorAlpha {
  LRGBColor c;
  uint8_t uAlpha;  // 255 opaque

  LGuiColorAlpha() = default;
  constexpr LGuiColorAlpha(LRGBColor colour, uint8_t alpha) : c(colour), uAlpha(alpha) {}
  // From four 8-bit values.
  constexpr LGuiColorAlpha(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
      : c{static_cast<uint16_t>(r * 256), static_cast<uint16_t>(g * 256), static_cast<uint16_t>(b * 256)}, uAlpha(a) {}
};

// Left, top, right, bottom; right and bottom are exclusive.
template <class T>
struct LBoundingBox2T {
  T left;
  T top;
  T right;
  T bottom;

  bool IsValid() const { return Diff(right, left) >= 0 && Diff(bottom, top) >= 0; }
  bool IsEmpty() const { return Diff(right, left) < 1 || Diff(bottom, top) < 1; }
  // The union: the smaller left and top, the larger right and bottom.
  LBoundingBox2T operator+(LBoundingBox2T const& o) const {
    return LBoundingBox2T{left < o.left ? left : o.left, top < o.top ? top : o.top, right > o.right ? right : o.right,
                          bottom > o.bottom ? bottom : o.bottom};
  }
  // The common part of boxes that overlap or touch (a shared edge gives a
  // width or height of 0); all four 0 when they are apart.
  LBoundingBox2T GetIntersection(LBoundingBox2T const& o) const {
    if (right < o.left || left > o.right || bottom < o.top || top > o.bottom) return LBoundingBox2T{0, 0, 0, 0};
    return LBoundingBox2T{left > o.left ? left : o.left, top > o.top ? top : o.top, right < o.right ? right : o.right,
                          bottom < o.bottom ? bottom : o.bottom};
  }

 private:
  // The differences wrap as 32-bit values instead of overflowing.
  static T Diff(T a, T b) {
    if constexpr (sizeof(T) == 4 && T(-1) < T(0)) {
      return static_cast<T>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    } else {
      return a - b;
    }
  }
};
