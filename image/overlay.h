#pragma once
// Draws an overlay picture onto a background with a global opacity and, for 32-bit
// overlays, the overlay's own alpha; placed by alignment and margins or explicitly.
#include "image/imageprocess.h"

class LImgProOverlay {
 public:
  int32_t x = 0, y = 0;          // from the alignment, kept between calls
  int32_t iUsedX = 0, iUsedY = 0;  // used in the last call
  bool bExplicitX = false, bExplicitY = false;
  int32_t iExplicitX = 0, iExplicitY = 0;
  int32_t iClipLeft = 0, iClipWidth = 0, iClipTop = 0, iClipHeight = 0;
  int32_t iMarginXPercent = 0, iMarginYPercent = 0;
  bool bOverrideAlign = false;
  bool bPremultiplied = false;
  int32_t iVerticalAlign = 2;    // 0 top, 1 centre, 2 bottom
  int32_t iHorizontalAlign = 2;  // 0 left, 1 centre, 2 right
  const LImageBuffer* pOverlay;
  int32_t iAlpha = 255;

  explicit LImgProOverlay(LImageBuffer const& overlay);
  // The stored "OverlayEffect" values with their bounds applied: alpha clamped to 0..255,
  // an alignment above 2 taken as 2.
  void SetSettings(int alpha, int horizontalAlign, int verticalAlign, int marginXPercent, int marginYPercent,
                   bool overrideAlign);

  void ProcessImage(LImageBuffer& dst, LImageBuffer const& background, LProcessInterface& pi);
  template <class D, class S>
  void ProcessImage(LProcessInterface& pi, LImageBuffer& dst, LImageBuffer const& background);
  template <class T>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& picture) {
    ProcessImage(picture, picture, pi);
    return 0;
  }

  template <class D, class S>
  void ApplyOverlay(const D& background, const S& overlay, D& out) const;
  template <class D, class S>
  void ApplyOverlayAlpha(const D& background, const S& overlay, D& out) const;
};
