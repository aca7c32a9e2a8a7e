/*
 * Blends an overlay picture over a background into a destination that must share the background's
 * pixel format. The public ProcessImage picks the pixel types from the two formats; the templated
 * one works out the position, clips it to the pictures and hands each visible pixel to
 * ApplyOverlay. Position and clip rectangle are left in the members, where a caller can read them
 * after the run. The destination may be the background itself, as the header's one-picture form
 * does.
 */
#include "image/overlay.h"

#include <algorithm>

#include "base/gen/settings.h"

namespace {
// Maps a row counted from the top to its stored place, so pictures of either orientation can be
// mixed. In an upside-down picture of 10 rows, row 0 is stored row 9. The row is widened before
// the multiplication.
template <class Byte, class Buffer>
Byte* DisplayRow(Buffer& b, int i) {
  const int row = b.imf.bUpsideDown ? b.imf.iHeight - 1 - i : i;
  return b.GetData() + static_cast<ptrdiff_t>(row) * b.imf.nWidthBytes;
}

// Overloads chosen by the output type: four-byte pixels become opaque, three-byte pixels have
// nothing to set.
inline void SetAlphaIfAny(LPFB8G8R8A8& p) { p.alpha = 255; }
inline void SetAlphaIfAny(LPFB8G8R8&) {}
inline unsigned AlphaOf(const LPFB8G8R8A8& p) { return p.alpha; }
}  // namespace

// Only the address of the overlay is kept, so the picture must outlive this object.
LImgProOverlay::LImgProOverlay(LImageBuffer const& overlay) : pOverlay(&overlay) {
  SetSettings(LUserSettingGet<int>("OverlayEffect", "Alpha", 255),
              LUserSettingGet<int>("OverlayEffect", "HorizontalAlign", 2),
              LUserSettingGet<int>("OverlayEffect", "VerticalAlign", 2),
              LUserSettingGet<int>("OverlayEffect", "MarginXPercent", 0),
              LUserSettingGet<int>("OverlayEffect", "MarginYPercent", 0),
              LUserSettingGet<bool>("OverlayEffect", "OverrideAlign", false));
}

void LImgProOverlay::SetSettings(int alpha, int horizontalAlign, int verticalAlign, int marginXPercent,
                                 int marginYPercent, bool overrideAlign) {
  iAlpha = std::clamp(alpha, 0, 255);
  // Only the upper end is limited. A negative value passes through and reaches the default branch
  // in ProcessImage, which leaves x or y as it was.
  iHorizontalAlign = horizontalAlign > 2 ? 2 : horizontalAlign;
  iVerticalAlign = verticalAlign > 2 ? 2 : verticalAlign;
  iMarginXPercent = marginXPercent;
  iMarginYPercent = marginYPercent;
  bOverrideAlign = overrideAlign;
}

template <class D, class S>
void LImgProOverlay::ApplyOverlayAlpha(const D& b, const S& o, D& out) const {
  // The two weights add up to 255. With iAlpha 128, overlay 200 over background 100 gives (200*128
  // + 100*127) / 255 = 150.
  const unsigned a = static_cast<unsigned>(iAlpha), na = 255 - a;
  out.blue = static_cast<uint8_t>((o.blue * a + b.blue * na) / 255);
  out.green = static_cast<uint8_t>((o.green * a + b.green * na) / 255);
  out.red = static_cast<uint8_t>((o.red * a + b.red * na) / 255);
}

template <class D, class S>
void LImgProOverlay::ApplyOverlay(const D& b, const S& o, D& out) const {
  // Reads go to this copy, so they don't depend on whether out is the same pixel as b.
  const D bg = b;
  if constexpr (std::is_same_v<S, LPFB8G8R8A8>) {
    if (bPremultiplied) {
      // A premultiplied overlay already carries its alpha, so only the background is scaled. Blue
      // 100 with alpha 128 over 200 gives 100 + 200*127/255 = 199. The cap at 255 catches colours
      // larger than their alpha allows.
      const unsigned inv = 255u - o.alpha;
      LPFB8G8R8 t;
      t.blue = static_cast<uint8_t>(std::min(o.blue + bg.blue * inv / 255u, 255u));
      t.green = static_cast<uint8_t>(std::min(o.green + bg.green * inv / 255u, 255u));
      t.red = static_cast<uint8_t>(std::min(o.red + bg.red * inv / 255u, 255u));
      if (iAlpha == 255) {
        out.blue = t.blue;
        out.green = t.green;
        out.red = t.red;
      } else {
        // The global opacity then mixes the finished composite with the untouched background.
        ApplyOverlayAlpha(bg, t, out);
      }
    } else {
      // Both alphas multiply, so full weight is 255*255 = 65025. With both at 128, a is 16384, and
      // 200 over 100 gives 125.
      const unsigned a = AlphaOf(o) * static_cast<unsigned>(iAlpha), na = 65025 - a;
      out.blue = static_cast<uint8_t>((o.blue * a + bg.blue * na) / 65025);
      out.green = static_cast<uint8_t>((o.green * a + bg.green * na) / 65025);
      out.red = static_cast<uint8_t>((o.red * a + bg.red * na) / 65025);
    }
  } else {
    // A shortcut: at full opacity ApplyOverlayAlpha would return the same overlay colours.
    if (bPremultiplied && iAlpha == 255) {
      out.blue = o.blue;
      out.green = o.green;
      out.red = o.red;
    } else {
      ApplyOverlayAlpha(bg, o, out);
    }
  }
  SetAlphaIfAny(out);
}

template <class D, class S>
void LImgProOverlay::ProcessImage(LProcessInterface&, LImageBuffer& dst, LImageBuffer const& background) {
  const LImageBuffer& ov = *pOverlay;
  if (!ov.imf.IsValid()) return;
  // The rows are cast to S and D below, so each picture is first checked against its pixel size.
  if (!LImageRowsHold(ov, sizeof(S)) || !LImageRowsHold(background, sizeof(D)) || !LImageRowsHold(dst, sizeof(D)))
    return;
  const int bw = background.imf.iWidth, bh = background.imf.iHeight;
  const int ow = ov.imf.iWidth, oh = ov.imf.iHeight;
  // Margins are percentages of the background size, cut to whole pixels: 10 percent of 200 is 20.
  const int mx = static_cast<int>(bw / 100.0 * iMarginXPercent);
  const int my = static_cast<int>(bh / 100.0 * iMarginYPercent);
  // With bOverrideAlign set, x and y stay as they were before the call.
  if (!bOverrideAlign) {
    switch (iVerticalAlign) {
      case 0: y = my; break;
      case 1: y = (bh >> 1) - (oh >> 1); break;
      case 2: y = bh - (oh + my); break;
      default: break;
    }
    switch (iHorizontalAlign) {
      case 0: x = mx; break;
      case 1: x = (bw >> 1) - (ow >> 1); break;
      case 2: x = bw - (ow + mx); break;
      default: break;
    }
  }
  // Explicit coordinates win on each axis separately and leave x and y unchanged.
  iUsedX = bExplicitX ? iExplicitX : x;
  iUsedY = bExplicitY ? iExplicitY : y;
  const int64_t ux = iUsedX, uy = iUsedY;
  // A negative position skips overlay pixels, a positive one skips background pixels: -10 gives
  // ox0 10 and bx0 0, 30 gives 0 and 30. In 64 bits the negation can't overflow.
  const int64_t ox0 = std::max<int64_t>(-ux, 0), bx0 = std::max<int64_t>(ux, 0);
  const int64_t oy0 = std::max<int64_t>(-uy, 0), by0 = std::max<int64_t>(uy, 0);
  // The destination has the background's size; stay inside all three pictures.
  const int64_t cols = std::min({static_cast<int64_t>(ow) - ox0, static_cast<int64_t>(bw) - bx0,
                                 static_cast<int64_t>(dst.imf.iWidth) - bx0});
  const int64_t rows = std::min({static_cast<int64_t>(oh) - oy0, static_cast<int64_t>(bh) - by0,
                                 static_cast<int64_t>(dst.imf.iHeight) - by0});
  iClipLeft = static_cast<int32_t>(ox0);
  iClipTop = static_cast<int32_t>(oy0);
  // Stored before the early return, so an overlay lying wholly outside reports a size of 0.
  iClipWidth = static_cast<int32_t>(std::max<int64_t>(cols, 0));
  iClipHeight = static_cast<int32_t>(std::max<int64_t>(rows, 0));
  if (cols <= 0 || rows <= 0) return;
  for (int64_t r = 0; r < rows; ++r) {
    const S* o = reinterpret_cast<const S*>(DisplayRow<const unsigned char>(ov, static_cast<int>(oy0 + r))) + ox0;
    const D* b = reinterpret_cast<const D*>(DisplayRow<const unsigned char>(background, static_cast<int>(by0 + r))) + bx0;
    D* d = reinterpret_cast<D*>(DisplayRow<unsigned char>(dst, static_cast<int>(by0 + r))) + bx0;
    for (int64_t c = 0; c < cols; ++c) ApplyOverlay(b[c], o[c], d[c]);
  }
}

void LImgProOverlay::ProcessImage(LImageBuffer& dst, LImageBuffer const& background, LProcessInterface& pi) {
  const int b = background.imf.pf, o = pOverlay->imf.pf;
  // A format mismatch or an unsupported pair returns with the destination untouched.
  if (dst.imf.pf != b) return;
  if (b == PF_B8G8R8A8 && o == PF_B8G8R8A8) ProcessImage<LPFB8G8R8A8, LPFB8G8R8A8>(pi, dst, background);
  else if (b == PF_B8G8R8A8 && o == PF_B8G8R8) ProcessImage<LPFB8G8R8A8, LPFB8G8R8>(pi, dst, background);
  else if (b == PF_B8G8R8 && o == PF_B8G8R8A8) ProcessImage<LPFB8G8R8, LPFB8G8R8A8>(pi, dst, background);
  else if (b == PF_B8G8R8 && o == PF_B8G8R8) ProcessImage<LPFB8G8R8, LPFB8G8R8>(pi, dst, background);
}
