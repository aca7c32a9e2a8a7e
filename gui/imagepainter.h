#pragma once
// Paint contexts over off-screen pictures, top-left origin, y down. Each
// painter is used on the thread that made it; painters share nothing.
#include <cstdint>
#include <memory>

#include "gui/guiresources.h"
#include "gui/paintsurface.h"
#include "image/imagebuffer.h"

// Paints into a new transparent picture of the size that becomes the target's
// picture at Flush and at the end. Sides of 0 or less, or a picture too large,
// are refused: nothing is drawn and the target is left without a picture.
class LImagePainter : public LPaintContext {
 public:
  static constexpr int32_t kMaxSide = 32767;

  LImagePainter(LGuiImage& target, int width, int height);
  ~LImagePainter() override;
  bool IsValid() const { return painter != nullptr; }
  void Flush();

 private:
  bool CreateContext(int width, int height);

  LGuiImage* pTarget;
  std::unique_ptr<unsigned char[]> pPixels;
  int32_t iPixelsWidth = 0;
  int32_t iPixelsHeight = 0;
};

// Paints onto a copy of a B8G8R8A8 picture and copies the result back at
// Flush and at the end. A target of any other format is refused and left
// untouched.
class LImageBufferPainter : public LPaintContext {
 public:
  explicit LImageBufferPainter(LImageBuffer& target);
  ~LImageBufferPainter() override;
  bool IsValid() const { return painter != nullptr; }
  // The target's pixels into the working copy again.
  void ReloadImageBuffer();
  void Flush();

 private:
  LImageBuffer* pTarget;
  LImageBuffer working;
};
