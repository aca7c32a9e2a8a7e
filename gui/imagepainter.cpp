/*
 * Lets callers draw into a picture or an image buffer through a painter that works on memory of
 * its own. Drawing reaches the target only at a Flush or in the destructor, which end the painter
 * so that its work is complete, then hand the pixels over. Flush starts a fresh painter on the
 * same pixels, so earlier drawing stays but clips and transforms do not. The target is held by
 * pointer and must outlive the painter.
 */
#include "gui/imagepainter.h"

#include <cstring>
#include <new>

#include "gui/qt/paint.h"

namespace {

// Without a face name, size 14 becomes 10.5.
LGuiFont PainterFont() { return LGuiFont(14, false, false, false, nullptr, false); }

// Whole B8G8R8A8 rows of a positive size, the only pictures a painter takes.
bool IsPaintableBuffer(LImageBuffer const& b) {
  const LImageFormat& f = b.imf;
  if (!b.IsValid() || f.pf != PF_B8G8R8A8 || f.iBufferEncoding != 0 || f.iWidth <= 0 || f.iHeight <= 0) return false;
  // Computed in 64 bits, since a width of 0x40000000 times 4 would wrap to 0 in 32.
  const uint64_t stride = f.nWidthBytes ? f.nWidthBytes : static_cast<uint64_t>(f.iWidth) * 4;
  return stride >= static_cast<uint64_t>(f.iWidth) * 4 && stride <= 0x7fffffffu;
}

// A painter over the buffer's rows, top row at y 0 whatever the row order.
PainterRef BeginBuffer(LImageBuffer& b) {
  const LImageFormat& f = b.imf;
  const uint32_t stride = f.nWidthBytes ? f.nWidthBytes : static_cast<uint32_t>(f.iWidth) * 4;
  PainterRef p = LQtPainterBeginRows(b.GetData(), f.iWidth, f.iHeight, static_cast<int32_t>(stride));
  if (p && f.bUpsideDown) {
    // Together these map y to height - y: with 100 rows, y 10 falls on 90 in memory.
    LQtPainterTranslate(p, 0, f.iHeight);
    LQtPainterScale(p, 1, -1);
  }
  return p;
}

void SetUp(LPaintContext& ctx, int width, int height) {
  ctx.x = ctx.y = 0;
  ctx.width = static_cast<float>(width);
  ctx.height = static_cast<float>(height);
  ctx.bAntiAlias = false;
  LQtPainterSetAntialias(ctx.painter, false);
  // Taken before the half-pixel shift, so the stored transform does not contain it.
  ctx.transform = LQtPainterGetTransform(ctx.painter);
  LQtPainterTranslate(ctx.painter, 0.5, 0.5);
}

}  // namespace

LImagePainter::LImagePainter(LGuiImage& target, int width, int height) : pTarget(&target) {
  font = PainterFont();
  savedFont = font;
  CreateContext(width, height);
}

bool LImagePainter::CreateContext(int width, int height) {
  // On failure the painter stays null, and Flush then only empties the target.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  pPixels.reset(new (std::nothrow) unsigned char[bytes]);
  if (!pPixels) return false;
  std::memset(pPixels.get(), 0, bytes);
  iPixelsWidth = width;
  iPixelsHeight = height;
  painter = LQtPainterBeginRows(pPixels.get(), width, height, width * 4);
  if (!painter) return false;
  SetUp(*this, width, height);
  return true;
}

void LImagePainter::Flush() {
  pTarget->Release();
  if (!painter) return;
  // The painter's pending work lands in the rows before they are copied.
  LQtPainterEnd(painter);
  pTarget->ref = LQtImageCreateFromPremultipliedRows(pPixels.get(), iPixelsWidth, iPixelsHeight, iPixelsWidth * 4);
  pTarget->iStretchedWidth = pTarget->iStretchedHeight = 0;
  painter = LQtPainterBeginRows(pPixels.get(), iPixelsWidth, iPixelsHeight, iPixelsWidth * 4);
  if (painter) SetUp(*this, iPixelsWidth, iPixelsHeight);
}

LImagePainter::~LImagePainter() {
  Flush();
  // Flush has begun a new painter, which must end before the pixels are freed.
  LQtPainterEnd(painter);
  painter = nullptr;
}

LImageBufferPainter::LImageBufferPainter(LImageBuffer& target) : pTarget(&target) {
  font = PainterFont();
  savedFont = font;
  if (!IsPaintableBuffer(target)) return;
  working.AllocateNewBuffer(target.imf);
  if (!working.IsValid()) return;
  // The working copy starts with the target's pixels, so drawing goes on top of them.
  ReloadImageBuffer();
  painter = BeginBuffer(working);
  if (painter) SetUp(*this, target.imf.iWidth, target.imf.iHeight);
}

void LImageBufferPainter::ReloadImageBuffer() {
  if (working.IsValid()) LImageBufferCopy(working, *pTarget);
}

void LImageBufferPainter::Flush() {
  if (!painter) return;
  LQtPainterEnd(painter);
  LImageBufferCopy(*pTarget, working);
  painter = BeginBuffer(working);
  if (painter) SetUp(*this, pTarget->imf.iWidth, pTarget->imf.iHeight);
}

LImageBufferPainter::~LImageBufferPainter() {
  // Without a painter nothing was drawn, and the target stays untouched.
  if (!painter) return;
  LQtPainterEnd(painter);
  painter = nullptr;
  LImageBufferCopy(*pTarget, working);
}
