#include "video/screencapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/scalebi.h"
#include "video/simplecapturethread.h"
#include "video/videorecorder.h"
#include "video/x11/screengrab.h"

std::atomic<LScreenCaptureDynamicTargetHelper*> pLastestScreenCapture{nullptr};

namespace {

// Bounds a size read from a stored moniker before pictures are made of it.
constexpr int kMaxSide = 16384;

uint32_t WindowId(OpaqueWindowPtr* window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

bool IsEmpty(LRectangle const& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Intersects(LRectangle const& a, LRectangle const& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

uint32_t* Pixel(LImageBuffer& image, int x, int y) {
  int row = image.imf.bUpsideDown ? image.imf.iHeight - 1 - y : y;
  return reinterpret_cast<uint32_t*>(image.GetData() + static_cast<size_t>(row) * image.imf.nWidthBytes) + x;
}

// Blends colour (B8G8R8A8 bytes as a word) with alpha a over one pixel.
void Blend(uint32_t* d, uint32_t colour, uint32_t a) {
  uint32_t q = *d, out = q & 0xff000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t s = (colour >> sh) & 0xff, t = (q >> sh) & 0xff;
    out |= ((s * a + t * (255 - a) + 127) / 255) << sh;
  }
  *d = out;
}

// A ring of the given radius and line width around cx, cy, clipped to the picture.
void DrawRing(LImageBuffer& image, double cx, double cy, double radius, double width, uint32_t colour,
              uint32_t alpha) {
  double outer = radius + width / 2, inner = radius - width / 2;
  int x0 = std::max(0, static_cast<int>(std::floor(cx - outer)));
  int y0 = std::max(0, static_cast<int>(std::floor(cy - outer)));
  int x1 = std::min(image.imf.iWidth, static_cast<int>(std::ceil(cx + outer)) + 1);
  int y1 = std::min(image.imf.iHeight, static_cast<int>(std::ceil(cy + outer)) + 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::sqrt(dx * dx + dy * dy);
      if (d >= inner && d <= outer) Blend(Pixel(image, x, y), colour, alpha);
    }
}

bool IsB8G8R8A8(LImageBuffer const& image) {
  return image.IsValid() && image.imf.pf == PF_B8G8R8A8 && image.imf.iBufferEncoding == 0;
}

// Captures forward everything but the screen to the services registered before.
class LScreenCaptureServices : public LCaptureDeviceServicesForward {
 public:
  LVideoSource OpenScreenSource(LVideoCaptureDevice const& device) override {
    return LScreenCapture::OpenSource(device);
  }
};

// Set on the thread that probes a chain: only its reads answer the probe, so
// a probe that found no screen source cannot make a later real read fail.
thread_local bool tProbing = false;

}  // namespace

// ---- update callbacks

LScreenCaptureDynamicTargetHelper::~LScreenCaptureDynamicTargetHelper() {
  while (pFirst) {
    Event* e = pFirst;
    pFirst = e->next;
    delete e;
  }
}

bool LScreenCaptureDynamicTargetHelper::AddEventHandler_OnUpdate(LVideoSource source, Callback callback,
                                                                 void* context) {
  pLastestScreenCapture = nullptr;
  LProcessInterfaceVoid process;
  LVideoFrame frame;
  tProbing = true;
  source.ReadFrame(process, frame, 1000);
  tProbing = false;
  LScreenCaptureDynamicTargetHelper* helper = pLastestScreenCapture.load();
  if (!helper) return false;
  {
    LLockGuard guard(helper->lock);
    helper->pFirst = new Event{helper->pFirst, callback, context};
  }
  return true;
}

void LScreenCaptureDynamicTargetHelper::_RunUpdateEvent(LRectangle* rect) {
  LLockGuard guard(lock);
  for (Event* e = pFirst; e; e = e->next) e->callback(rect, e->context);
}

// ---- pixel work

void LMacScreenCapture::CaptureScreenshotOfPrimaryMonitor(LImageBuffer& image, LMacScreenCaptureFlags const& flags,
                                                          LRectangle const& rect, int scale) {
  if (IsEmpty(rect) || !IsB8G8R8A8(image)) return;
  if (scale < 1) scale = 1;
  int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (image.imf.iWidth == w * scale && image.imf.iHeight == h * scale && scale == 1) {
    LX11GrabDisplay(image, rect);
    DrawCursorAndBlackRectangle(image, flags, rect);
    return;
  }
  // A follower changed the rectangle's size: grab it as it is, then scale.
  if (w > kMaxSide || h > kMaxSide) return;
  thread_local LImageBuffer temp;
  if (!temp.IsValid() || temp.imf.iWidth != w || temp.imf.iHeight != h) {
    LImageFormat imf;
    imf.pf = PF_B8G8R8A8;
    imf.iWidth = w;
    imf.iHeight = h;
    imf.SetDefaultAlignment();
    temp.AllocateNewBuffer(imf);
    if (!temp.IsValid()) return;
  }
  LX11GrabDisplay(temp, rect);
  DrawCursorAndBlackRectangle(temp, flags, rect);
  LImgProScaleBiFast().ScaleBiB8G8R8A8(image, temp);
}

bool LMacScreenCapture::CaptureScreenshotOfWindow(LImageBuffer& image, int windowId) {
  if (windowId <= 0 || !IsB8G8R8A8(image)) return false;
  thread_local LImageBuffer window;
  if (!LX11GrabWindow(window, static_cast<uint32_t>(windowId))) return false;
  if (window.imf.iWidth <= 1 && window.imf.iHeight <= 1) return false;
  if (window.imf.iWidth == image.imf.iWidth && window.imf.iHeight == image.imf.iHeight) {
    LImageBufferCopy(image, window);
    return true;
  }
  int fw, fh;
  LInscribeRect(window.imf.iWidth, window.imf.iHeight, image.imf.iWidth, image.imf.iHeight, fw, fh);
  thread_local LImageBuffer fitted;
  if (!fitted.IsValid() || fitted.imf.iWidth != fw || fitted.imf.iHeight != fh) {
    LImageFormat imf;
    imf.pf = PF_B8G8R8A8;
    imf.iWidth = fw;
    imf.iHeight = fh;
    imf.SetDefaultAlignment();
    fitted.AllocateNewBuffer(imf);
    if (!fitted.IsValid()) return false;
  }
  LImgProScaleBiFast().ScaleBiB8G8R8A8(fitted, window);
  image.Clear(LPixelColour(0, 0, 0, 255));
  int ox = std::max(0, (image.imf.iWidth - fw) / 2), oy = std::max(0, (image.imf.iHeight - fh) / 2);
  for (int y = 0; y < fh && y + oy < image.imf.iHeight; ++y)
    memcpy(Pixel(image, ox, y + oy), fitted.GetData() + static_cast<size_t>(y) * fitted.imf.nWidthBytes,
           static_cast<size_t>(std::min(fw, image.imf.iWidth - ox)) * 4);
  return true;
}

LRectangle LMacScreenCapture::GetWindowRect(int windowId) {
  LRectangle r{0, 0, 0, 0};
  LRectangle content;
  if (windowId > 0 && LX11GetWindowContentRect(static_cast<uint32_t>(windowId), content))
    r = {0, 0, content.right - content.left, content.bottom - content.top};
  return r;
}

namespace {

// Asks what DrawAnswered needs.
void SendQuery(LX11FrameQuery& query, LMacScreenCaptureFlags const& flags) {
  query.Send(WindowId(flags.window), flags.bHighlightClicks && flags.bDrawCursor, flags.bDrawCursor != 0);
}

// Cover, click highlight and pointer from the answers of a query.
void DrawAnswered(LImageBuffer& image, LMacScreenCaptureFlags const& flags, LRectangle const& rect,
                  LX11FrameQuery const& query) {
  if (IsEmpty(rect) || !IsB8G8R8A8(image)) return;
  double sx = static_cast<double>(image.imf.iWidth) / (rect.right - rect.left);
  double sy = static_cast<double>(image.imf.iHeight) / (rect.bottom - rect.top);
  // Cover: the program's own window, in grey.
  LRectangle const& content = query.windowRect;
  if (WindowId(flags.window) && query.bWindowShown && Intersects(content, rect)) {
    int x0 = std::max(0, static_cast<int>((content.left - rect.left) * sx));
    int y0 = std::max(0, static_cast<int>((content.top - rect.top) * sy));
    int x1 = std::min(image.imf.iWidth, static_cast<int>((content.right - rect.left) * sx));
    int y1 = std::min(image.imf.iHeight, static_cast<int>((content.bottom - rect.top) * sy));
    for (int y = y0; y < y1; ++y) std::fill(Pixel(image, x0, y), Pixel(image, x0, y) + (x1 - x0), 0xff404040u);
  }
  // Click highlight: the grabs never hold the pointer, so it goes with the pointer flag.
  if (flags.bHighlightClicks && flags.bDrawCursor) {
    const int mx = query.iMouseX, my = query.iMouseY, buttons = query.iButtons;
    if (query.bMouse && buttons >= 1 && buttons <= 3 &&
        Intersects(LRectangle{mx - 20, my - 20, mx + 20, my + 20}, rect)) {
      static const uint32_t colours[4] = {0, 0xff000000u, 0xff00ff00u, 0xffff0000u};
      double cx = std::trunc((mx - rect.left) * sx), cy = std::trunc((my - rect.top) * sy);
      DrawRing(image, cx, cy, 19.9, 4, 0xffffffffu, 0x80);
      DrawRing(image, cx, cy, 20, 2, colours[buttons], 0x80);
    }
  }
  if (flags.bDrawCursor) query.DrawPointer(image, rect, sx, sy);
}

}  // namespace

void LMacScreenCapture::DrawCursorAndBlackRectangle(LImageBuffer& image, LMacScreenCaptureFlags const& flags,
                                                    LRectangle const& rect) {
  if (IsEmpty(rect) || !IsB8G8R8A8(image)) return;
  LX11FrameQuery query;
  SendQuery(query, flags);
  query.Receive();
  DrawAnswered(image, flags, rect, query);
}

bool LMacScreenCapture::GetImageOfCursor(LImageBuffer& image, int& hotX, int& hotY) {
  int x, y;
  return StartCursorCapture() && LX11GetPointerImage(image, hotX, hotY, x, y);
}

bool LMacScreenCapture::StartCursorCapture() { return LX11IsScreenCaptureAvailable(); }

void LMacScreenCapture::StopCursorCapture() {}

// ---- the source

LScreenCaptureCG::LScreenCaptureCG(LRectangle const& r, OpaqueWindowPtr* window, LVideoFormat const& format,
                                   int optimisations, int windowId)
    : pWindowToCover(window),
      rect(r),
      bDrawCursor((optimisations & LScreenCapture::OPT_CURSOR) ? 1 : 0),
      bHighlightClicks((optimisations & LScreenCapture::OPT_HIGHLIGHT) ? 1 : 0),
      iWindowId(windowId) {
  if (iWindowId > 0) {
    bWindowAlive = true;
    bDrawCursor = 0;
    bHighlightClicks = 0;
  }
  vf = format;
  vf.pf = PF_B8G8R8A8;
  vf.bUpsideDown = false;
  vf.iBufferEncoding = 0;
  vf.SetDefaultAlignment();
  // A rate of 0 or less would divide by zero in the pacing.
  if (!(vf.fps > 0)) vf.fps = 30.0;
  pLastestScreenCapture = &helper;
}

LScreenCaptureCG::~LScreenCaptureCG() { LX11ReleaseGrabPool(nPoolReserved); }

bool LScreenCaptureCG::IsEnd() const { return iWindowId >= 1 && !bWindowAlive; }

bool LScreenCaptureCG::ControlMessage(int message, long* value) {
  if (message != kLVideoControlHeldFrames || !value || *value < 0 || iWindowId > 0) return false;
  // The held frames, the one being grabbed, the one being written and the
  // one the preview draws.
  const size_t bytes =
      static_cast<size_t>(rect.right - rect.left) * 4 * static_cast<size_t>(rect.bottom - rect.top);
  LX11ReleaseGrabPool(nPoolReserved);
  nPoolReserved = LX11ReserveGrabPool(bytes, static_cast<int>(std::min<long>(*value, 1000)) + 3);
  return nPoolReserved > 0;
}

bool LScreenCaptureCG::StartCapture(LSyncClockBase const& c) {
  clock.nStartTick = c.nStartTick;
  iLastSlot = -1;
  return true;
}

bool LScreenCaptureCG::StopCapture() {
  LMacScreenCapture::StopCursorCapture();
  LX11ReleaseGrabPool(nPoolReserved);
  nPoolReserved = 0;
  if (iWindowId > 0) LX11ReleaseWindowGrabs();
  return true;
}

bool LScreenCaptureCG::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (tProbing && !pLastestScreenCapture) {
    pLastestScreenCapture = &helper;
    return false;
  }
  if (Error()) return false;
  // Grabs keep to the rate's grid on the clock, one per slot of 1000 / rate
  // ms, each at its slot's start: its stamp then rounds to that frame of the
  // file however long the work between grabs takes. A grab that comes late
  // takes the slot it falls in and is stamped with that slot's start: stamped
  // with its own time, one late by half a slot would round to the next frame,
  // and the grab on time for that one would be dropped as a second of it.
  const double duration = 1000.0 / vf.fps;
  int32_t time = clock.GetTime();
  if (iLastSlot >= 0) {
    const double next = std::ceil(static_cast<double>(iLastSlot + 1) * duration);
    if (next > time) {
      const double wait = std::min(next - time, static_cast<double>(timeoutMs));
      if (pi.ProcessWait(static_cast<uint32_t>(wait)) != 0) return false;
      time = clock.GetTime();
    }
  }
  const int64_t slot = std::max(iLastSlot + 1, static_cast<int64_t>(std::floor(std::max(0, time) / duration)));
  time = static_cast<int32_t>(std::min<double>(time, std::ceil(static_cast<double>(slot) * duration)));
  if (iWindowId <= 0) {
    helper._RunUpdateEvent(&rect);
    LMacScreenCaptureFlags flags;
    flags.window = pWindowToCover;
    flags.bDrawCursor = bDrawCursor;
    flags.bHighlightClicks = bHighlightClicks;
    // The frame is the server's shared segment when it can be; else a copy.
    // What goes over it is asked first, so the grab's round trip answers it.
    LX11FrameQuery query;
    SendQuery(query, flags);
    if (LX11GrabDisplayShared(frame.imb, rect, vf)) {
      frame.iTime = time;
      query.Receive();
      DrawAnswered(frame.imb, flags, rect, query);
    } else {
      frame.SetFrame(vf, time);
      if (!frame.IsValid()) return false;
      LMacScreenCapture::CaptureScreenshotOfPrimaryMonitor(frame.imb, flags, rect, 1);
    }
  } else {
    frame.SetFrame(vf, time);
    if (!frame.IsValid()) return false;
    if (!LMacScreenCapture::CaptureScreenshotOfWindow(frame.imb, iWindowId)) {
      bWindowAlive = false;
      return false;
    }
  }
  iLastSlot = slot;
  iPosition = frame.iTime;
  return true;
}

// ---- opening

bool LScreenCapture::IsAvailable() { return LX11IsScreenCaptureAvailable(); }

LVideoSource LScreenCapture::OpenSource(LVideoCaptureDevice const& device) {
  if (!device.IsScreenCapture()) return LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  LRectangle rect{0, 0, 0, 0};
  double rate = 30.0;
  int reserved = 0, windowId = 0;
  OpaqueWindowPtr* window = nullptr;
  SIZE size{0, 0};
  bool aero, bits16, cursor, highlight;
  device.GetScreenCaptureParameters(rect, rate, reserved, window, size, aero, bits16, cursor, highlight, windowId);
  LVideoFormat format;
  format.pf = PF_B8G8R8A8;
  format.iWidth = size.cx;
  format.iHeight = size.cy;
  if (size.cx <= 0 || size.cy <= 0) {
    LRectangle monitor;
    if (LX11GetPrimaryMonitorRect(monitor)) {
      format.iWidth = monitor.right - monitor.left;
      format.iHeight = monitor.bottom - monitor.top;
    } else {
      format.iWidth = format.iHeight = 0;
    }
  }
  format.fps = rate;
  format.ar = LAspectRatio();
  int optimisations = OPT_NONE | (cursor ? OPT_CURSOR : 0) | (highlight ? OPT_HIGHLIGHT : 0);
  return OpenSource(rect, window, format, ENGINE_DEFAULT, optimisations, windowId);
}

LVideoSource LScreenCapture::OpenSource(LRectangle const& r, OpaqueWindowPtr* window, LVideoFormat format,
                                        int engine, int optimisations, int windowId) {
  if (engine != ENGINE_DEFAULT || !IsAvailable()) return LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  LRectangle rect = r;
  if ((rect.right == rect.left && rect.bottom == rect.top) && !LX11GetPrimaryMonitorRect(rect))
    return LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  if (format.iWidth == 0 || format.iHeight == 0) {
    format.iWidth = rect.right - rect.left;
    format.iHeight = rect.bottom - rect.top;
  }
  // A stored moniker is outside input: no pictures of absurd or negative size.
  if (IsEmpty(rect) || rect.right - rect.left > kMaxSide || rect.bottom - rect.top > kMaxSide ||
      format.iWidth <= 0 || format.iHeight <= 0 || format.iWidth > kMaxSide || format.iHeight > kMaxSide)
    return LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  return LVideoSource(new LScreenCaptureCG(rect, window, format, optimisations, windowId));
}

bool LScreenCapture::CaptureScreenshot(LRectangle const& rect, LImageBuffer& image) {
  return CaptureScreenshot(1, rect, image);
}

bool LScreenCapture::CaptureScreenshot(int, LRectangle const& rect, LImageBuffer& image) {
  LMacScreenCaptureFlags flags;
  LMacScreenCapture::CaptureScreenshotOfPrimaryMonitor(image, flags, rect, 1);
  return true;
}

void LScreenCaptureRegisterServices() {
  static LScreenCaptureServices services;
  LCaptureDeviceServicesAdd(services);
}

void LScreenCaptureRegister() {
  LScreenCaptureRegisterServices();
  LVideoRecorderSetSimpleCaptureThreadProc(&LSimpleCaptureThread::New);
}
