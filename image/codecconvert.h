#pragma once
// A converted copy for the writers that take one pixel format only.
#include "image/convert.h"
#include "image/imagebuffer.h"

// out becomes a copy of in in the format pf: same size and row order, default
// rows. False when no converter exists (the copy would hold stale memory) or
// the memory cannot be had.
inline bool LImageCodecConvertCopy(LImageBuffer& out, const LImageBuffer& in, pixelformat_t pf) {
  const uint32_t s = static_cast<uint32_t>(in.imf.pf);
  const uint32_t d = static_cast<uint32_t>(pf);
  if (!in.IsValid() || s > 10 || d > 10) return false;
  if (!LPFConvertFunc[s * 11 + d] && (!LPFConvertFunc[s * 11 + PF_B8G8R8A8] || !LPFConvertFunc[PF_B8G8R8A8 * 11 + d]))
    return false;
  LImageFormat f;
  f.pf = pf;
  f.iWidth = in.imf.iWidth;
  f.iHeight = in.imf.iHeight;
  f.bUpsideDown = in.imf.bUpsideDown;
  f.SetDefaultAlignment();
  out.AllocateNewBuffer(f);
  if (!out.IsValid()) return false;
  LConvertPixelFormat(out, in);
  return true;
}
