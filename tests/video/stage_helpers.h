#pragma once
// Scripted sources and recording sinks for the stage tests.
#include <cstring>
#include <functional>
#include <vector>

#include "image/convert.h"
#include "video/videosource.h"

namespace stagetest {

inline LImageFormat Format(pixelformat_t pf, int w, int h, bool upsideDown = false, uint32_t pad = 0) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.bUpsideDown = upsideDown;
  f.SetDefaultAlignment();
  f.nWidthBytes += pad;
  if (pf == PF_YUV420P || pf == PF_YUVJ420P) {
    f.nWidthBytesPlanarU += pad;
    f.nWidthBytesPlanarV += pad;
  }
  return f;
}

// A B8G8R8A8 picture painted by colour(x, y) in display order, then converted.
inline void Paint(LImageBuffer& out, LImageFormat const& f, std::function<LPixelColour(int, int)> colour) {
  LImageBuffer bgra(Format(PF_B8G8R8A8, f.iWidth, f.iHeight));
  for (int y = 0; y < f.iHeight; ++y)
    for (int x = 0; x < f.iWidth; ++x)
      reinterpret_cast<LPixelColour*>(bgra.GetData() + y * bgra.imf.nWidthBytes)[x] = colour(x, y);
  out.AllocateNewBuffer(f);
  if (f.pf == PF_B8G8R8A8) LImageBufferCopy(out, bgra);
  else LConvertPixelFormat(out, bgra);
}

// The pixel at x, y in display order, through a conversion to B8G8R8A8.
inline LPixelColour PixelAt(LImageBuffer const& b, int x, int y) {
  LImageBuffer bgra(Format(PF_B8G8R8A8, b.imf.iWidth, b.imf.iHeight));
  if (b.imf.pf == PF_B8G8R8A8) LImageBufferCopy(bgra, b);
  else LConvertPixelFormat(bgra, b);
  return reinterpret_cast<const LPixelColour*>(bgra.GetData() + y * bgra.imf.nWidthBytes)[x];
}

inline bool Near(LPixelColour a, LPixelColour b, int tolerance = 6) {
  auto d = [](int p, int q) { return p > q ? p - q : q - p; };
  return d(a.blue, b.blue) <= tolerance && d(a.green, b.green) <= tolerance && d(a.red, b.red) <= tolerance;
}

// Delivers one frame per listed time; the first byte of each picture is its index.
// A frame count past the list fails the read; with bEndAtLast the source then reports
// its end, else a time-out.
class ScriptSource : public LVideoSourceBase {
 public:
  std::vector<int> times;
  size_t nNext = 0;
  bool bEndAtLast = true;
  LImageBuffer picture;

  ScriptSource(LImageFormat const& f, std::vector<int> t, double fps = 30.0) : times(std::move(t)) {
    vf = LVideoFormat(f, fps, LAspectRatio());
  }
  ScriptSource(LImageBuffer const& pic, std::vector<int> t, LAspectRatio ar = LAspectRatio())
      : times(std::move(t)) {
    vf = LVideoFormat(pic.imf, 30.0, ar);
    picture.AllocateNewBuffer(pic.imf);
    LImageBufferCopy(picture, pic);
  }
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    if (nNext >= times.size()) return false;
    frame.SetFrame(vf, times[nNext]);
    if (picture.IsValid()) LImageBufferCopy(frame.imb, picture);
    else memset(frame.imb.GetData(), 0, frame.imb.imf.CalculateBufferSize());
    frame.imb.GetData()[0] = static_cast<uint8_t>(nNext);
    iPosition = frame.iTime;
    ++nNext;
    return true;
  }
  bool Seek(int ms) override {
    nNext = 0;
    while (nNext < times.size() && times[nNext] < ms) ++nNext;
    return true;
  }
  bool IsEnd() const override { return bEndAtLast && nNext >= times.size(); }
};

struct Written {
  int time;
  int index;  // first byte of the picture
  LImageFormat format;
};

// Keeps what it is given: times, first bytes, formats and the last picture.
class RecordSink : public LVideoSinkBase {
 public:
  std::vector<Written> written;
  LImageBuffer last;
  int nFailFrom = 1 << 30;

  explicit RecordSink(LImageFormat const& f, double fps = 30.0) { vf = LVideoFormat(f, fps, LAspectRatio()); }
  bool WriteFrame(LVideoFrame const& frame) override {
    if (static_cast<int>(written.size()) >= nFailFrom) return false;
    written.push_back({frame.iTime, frame.imb.GetData()[0], frame.imb.imf});
    last.AllocateNewBuffer(frame.imb.imf);
    LImageBufferCopy(last, frame.imb);
    iPosition = frame.iTime;
    return true;
  }
};

}  // namespace stagetest
