// Display queries by display index and by monitor number.
#include <algorithm>

#include "gui/qt/screen.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace {

constexpr int kMaxDisplays = 10;

// Taken afresh by each query, so nothing is cached between calls. An index refers to this list and
// may name another display once the arrangement changes.
struct Displays {
  LQtScreenInfo list[kMaxDisplays];
  int count = 0;
  int primary = 0;
  Displays() { count = LQtGetScreens(list, kMaxDisplays, primary); }
};

// Position and size become edges, with right and bottom just outside: x 1920 and w 1280 give right
// 3200.
LRectangle ToRect(LQtRect const& r) { return LRectangle{r.x, r.y, r.x + r.w, r.y + r.h}; }

bool Intersect(LRectangle const& a, LRectangle const& b, LRectangle& out) {
  out = LRectangle{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
  // Strict, so displays that only touch do not overlap: 0..1920 against 1920..3200 leaves left
  // equal to right. out is written even when the answer is false.
  return out.left < out.right && out.top < out.bottom;
}

// A negative size becomes 0 here, as the cast alone would turn it into a huge number.
unsigned long Unsigned(int v) { return v > 0 ? static_cast<unsigned long>(v) : 0; }

LImageFormat FormatOf(LQtScreenInfo const* s) {
  LImageFormat f;
  if (!s) return f;
  // Other depths still report their size, but with PF_NONE; callers that need pixels must check
  // pf.
  f.pf = s->bitsPerPixel == 32 ? PF_B8G8R8A8 : PF_NONE;
  f.iWidth = s->rect.w;
  f.iHeight = s->rect.h;
  f.SetDefaultAlignment();
  return f;
}

bool WindowFrame(WindowRef window, LRectangle& out) {
  LQtRect r;
  if (!window || !LQtGetWindowBounds(window, kWindowStructureRgn, r)) return false;
  out = ToRect(r);
  return true;
}

}  // namespace

int LScreen::GetNumberOfMonitors() { return Displays().count; }

unsigned long LScreen::GetAllMonitorsContaining(const LRectangle& rect, unsigned long* indices, unsigned long max) {
  const Displays d;
  unsigned long n = 0;
  // Stops at max before indices would overflow, so the result counts the indices written, not
  // necessarily all the displays touched. They come in ascending order.
  for (int i = 0; i < d.count && n < max; ++i) {
    LRectangle common;
    if (Intersect(rect, ToRect(d.list[i].rect), common)) indices[n++] = static_cast<unsigned long>(i);
  }
  return n;
}

unsigned long LScreen::GetAllMonitorsContaining(WindowRef window, unsigned long* indices, unsigned long max) {
  LRectangle frame;
  if (!WindowFrame(window, frame)) return 0;
  return GetAllMonitorsContaining(frame, indices, max);
}

unsigned long LScreen::GetMonitorThatMostlyContainsWindow(WindowRef window) {
  LRectangle frame;
  // 0 is also the index of the first display, so a caller cannot tell a missing window, or one off
  // every display, from a window on display 0.
  if (!WindowFrame(window, frame)) return 0;
  const Displays d;
  unsigned long best = 0;
  int64_t bestArea = 0;
  for (int i = 0; i < d.count; ++i) {
    LRectangle common;
    if (!Intersect(frame, ToRect(d.list[i].rect), common)) continue;
    // The width is widened first so that the multiplication is done in 64 bits. A window with
    // 700x500 on display 0 and 300x500 on display 1 compares 350000 with 150000 and goes to 0.
    const int64_t area = int64_t{common.right - common.left} * (common.bottom - common.top);
    // On equal areas the lower index stays.
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<unsigned long>(i);
    }
  }
  return best;
}

void LScreen::GetMonitorProperties(unsigned long index, LRectangle& rect) {
  const Displays d;
  rect = index < static_cast<unsigned long>(d.count) ? ToRect(d.list[index].rect) : LRectangle{0, 0, 0, 0};
}

void LScreen::GetPrimaryMonitorProperties(LRectangle& rect) {
  const Displays d;
  // With no displays, primary 0 is not below count 0 and the rectangle comes back empty.
  rect = d.primary < d.count ? ToRect(d.list[d.primary].rect) : LRectangle{0, 0, 0, 0};
}

void LScreen::GetPrimaryMonitorProperties(unsigned long& w, unsigned long& h) {
  LRectangle r;
  GetPrimaryMonitorProperties(r);
  w = Unsigned(r.right - r.left);
  h = Unsigned(r.bottom - r.top);
}

void LScreen::GetMonitorProperties(unsigned long index, unsigned long& w, unsigned long& h) {
  LRectangle r;
  GetMonitorProperties(index, r);
  w = Unsigned(r.right - r.left);
  h = Unsigned(r.bottom - r.top);
}

LImageFormat LScreen::GetMonitorImageFormat(unsigned long index) {
  const Displays d;
  if (index < static_cast<unsigned long>(d.count)) return FormatOf(&d.list[index]);
  // Display id 0: empty, and no usable format.
  return LImageFormat();
}

LImageFormat LScreen::GetPrimaryMonitorImageFormat() {
  const Displays d;
  return d.primary < d.count ? FormatOf(&d.list[d.primary]) : LImageFormat();
}

int LMacGetCurrentColorDepth() {
  const Displays d;
  return d.primary < d.count ? d.list[d.primary].bitsPerPixel : 0;
}

LImageFormat LMonitorInfo::GetMonitorImageFormat(int monitor) {
  // Monitor numbers are one above the display indices, as 0 is taken by the primary: monitor 2 is
  // index 1. The other functions with a monitor number follow the same rule.
  if (monitor == 0) return LScreen::GetPrimaryMonitorImageFormat();
  if (monitor < 0) return LImageFormat();
  return LScreen::GetMonitorImageFormat(static_cast<unsigned long>(monitor - 1));
}

void LMonitorInfo::GetMonitorRect(int monitor, LRectangle& rect) {
  if (monitor == 0) {
    LScreen::GetPrimaryMonitorProperties(rect);
  } else if (monitor < 0) {
    rect = LRectangle{0, 0, 0, 0};
  } else {
    LScreen::GetMonitorProperties(static_cast<unsigned long>(monitor - 1), rect);
  }
}

void LMonitorInfo::GetMonitorResolution(int monitor, int& w, int& h) {
  LRectangle r;
  GetMonitorRect(monitor, r);
  w = r.right - r.left;
  h = r.bottom - r.top;
}

// Takes the lowest display index the window touches, not the one holding most of it: a window with
// ten columns on display 0 and the rest on display 1 gets display 0.
// GetMonitorThatMostlyContainsWindow would answer 1. The rectangle stays empty for a null window
// or one outside every display.
void LMonitorInfo::GetFullMonitorRect(WindowRef window, LRectangle& rect) {
  rect = LRectangle{0, 0, 0, 0};
  unsigned long indices[kMaxDisplays];
  if (LScreen::GetAllMonitorsContaining(window, indices, kMaxDisplays) > 0)
    LScreen::GetMonitorProperties(indices[0], rect);
}

void LMonitorInfo::GetMonitorRect(LWindow const& window, LRectangle& rect) { GetFullMonitorRect(window.hwndDlg, rect); }

void LMonitorInfo::GetMonitorResolution(WindowRef window, int& w, int& h) {
  LRectangle r;
  GetFullMonitorRect(window, r);
  w = r.right - r.left;
  h = r.bottom - r.top;
}
