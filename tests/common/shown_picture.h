#pragma once
// What a video control drew last, read back from the control itself (the GL
// view's framebuffer, or the painted control's picture). Main thread.
#include <cstddef>
#include <vector>

#include "gui/widgets/videorender.h"

namespace tavio_test {

// The picture the control drew last, without the bars beside it, as B8G8R8A8
// rows of w x 4 bytes; false when it drew none. painted tells which control
// drew it.
inline bool ShownPicture(LVideoSinkBase* sink, std::vector<unsigned char>& rows, int& w, int& h,
                         bool* painted = nullptr) {
  rows.clear();
  w = h = 0;
  auto* control = dynamic_cast<LVideoRenderTemplate*>(sink);
  if (!control) return false;
  if (painted) *painted = dynamic_cast<LVideoRenderPaintControl*>(control) != nullptr;
  return control->ReadShown(rows, w, h) && w > 0 && h > 0;
}

// The mean green of a 9 x 9 block around a point given as parts of the drawn
// picture's width and height; -1 when the control drew none.
// painted tells which control drew it.
inline int ShownLevel(LVideoSinkBase* sink, double fx, double fy, bool* painted = nullptr) {
  std::vector<unsigned char> rows;
  int w = 0, h = 0;
  if (!ShownPicture(sink, rows, w, h, painted) || w < 9 || h < 9) return -1;
  const int cx = static_cast<int>(fx * w), cy = static_cast<int>(fy * h);
  int sum = 0, n = 0;
  for (int y = cy - 4; y <= cy + 4; ++y)
    for (int x = cx - 4; x <= cx + 4; ++x)
      if (x >= 0 && y >= 0 && x < w && y < h) sum += rows[(static_cast<size_t>(y) * w + x) * 4 + 1], ++n;
  return n ? sum / n : -1;
}

inline int ShownLevel(LVideoRenderOpenGLControlHandler& handler, double fx, double fy, bool* painted = nullptr) {
  return ShownLevel(handler.controlSink.Get(), fx, fy, painted);
}

// Whether a series of levels went both above and below.
struct LitAndDark {
  bool lit = false, dark = false;
  void Add(int level) {
    if (level > 200) lit = true;
    if (level >= 0 && level < 60) dark = true;
  }
  bool Both() const { return lit && dark; }
};

}  // namespace tavio_test
