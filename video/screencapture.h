#pragma once
// The screen as a video source: a rectangle of the display or one window,
// paced to its frame rate, with the pointer, a click highlight and a cover
// over the program's own window drawn in. Followers (follow mouse, zoom) move
// the rectangle before each grab through the source's update callbacks.
#include <atomic>
#include <cstdint>

#include "base/gen/mutex.h"
#include "image/rotoclip.h"
#include "video/capturedevice.h"
#include "video/videosource.h"

struct OpaqueWindowPtr;

// The callbacks a screen source runs with its rectangle before each grab.
class LScreenCaptureDynamicTargetHelper {
 public:
  typedef void (*Callback)(LRectangle* rect, void* context);
  struct Event {
    Event* next;
    Callback callback;
    void* context;
  };
  Event* pFirst = nullptr;  // newest first
  LLockObject lock;

  LScreenCaptureDynamicTargetHelper() = default;
  ~LScreenCaptureDynamicTargetHelper();
  LScreenCaptureDynamicTargetHelper(const LScreenCaptureDynamicTargetHelper&) = delete;
  LScreenCaptureDynamicTargetHelper& operator=(const LScreenCaptureDynamicTargetHelper&) = delete;

  // Finds the screen source at the bottom of source by a probe read and adds
  // the callback there; false when the chain has none. Not while another
  // chain is being probed.
  static bool AddEventHandler_OnUpdate(LVideoSource source, Callback callback, void* context);
  void _RunUpdateEvent(LRectangle* rect);
};

// The helper of the screen source made or probed last; null asks the next
// screen source read to answer with its own helper instead of grabbing.
extern std::atomic<LScreenCaptureDynamicTargetHelper*> pLastestScreenCapture;

struct LMacScreenCaptureFlags {
  OpaqueWindowPtr* window = nullptr;  // to cover: the window system's window id
  uint8_t bDrawCursor = 0;
  uint8_t bHighlightClicks = 0;
};

// The pixel work of grabbing the display and the pointer.
class LMacScreenCapture {
 public:
  // Grabs rect (display coordinates) into image, scaling when the sizes differ.
  static void CaptureScreenshotOfPrimaryMonitor(LImageBuffer& image, LMacScreenCaptureFlags const& flags,
                                                LRectangle const& rect, int scale);
  // The window fitted into image with its proportions, on black. False when it is gone.
  static bool CaptureScreenshotOfWindow(LImageBuffer& image, int windowId);
  // 0, 0, width, height of the window; all 0 when there is none.
  static LRectangle GetWindowRect(int windowId);
  // Cover, click highlight and pointer, clipped to the picture.
  static void DrawCursorAndBlackRectangle(LImageBuffer& image, LMacScreenCaptureFlags const& flags,
                                          LRectangle const& rect);
  static bool GetImageOfCursor(LImageBuffer& image, int& hotX, int& hotY);
  static bool StartCursorCapture();
  static void StopCursorCapture();
};

class LScreenCaptureCG : public LVideoSourceBase {
 public:
  LScreenCaptureDynamicTargetHelper helper;
  LSyncClockBase clock;
  OpaqueWindowPtr* pWindowToCover;
  LRectangle rect;
  uint8_t bDrawCursor;
  uint8_t bHighlightClicks;
  int32_t iWindowId;
  bool bWindowAlive = false;
  int64_t iLastSlot = -1;  // the frame slot of the last grab, -1 before the first
  int nPoolReserved = 0;   // grab segments reserved for held frames

  // optimisations: bit 1 draw the pointer, bit 2 highlight clicks.
  LScreenCaptureCG(LRectangle const& rect, OpaqueWindowPtr* window, LVideoFormat const& format, int optimisations,
                   int windowId);

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int) override { return false; }
  bool IsEnd() const override;
  ~LScreenCaptureCG() override;
  bool StartCapture(LSyncClockBase const& clock) override;
  bool StopCapture() override;
  bool ControlMessage(int message, long* value) override;
};

class LScreenCapture {
 public:
  enum enEngine : int32_t { ENGINE_DEFAULT = 1 };
  enum enOptimizations : int32_t { OPT_NONE = 1, OPT_CURSOR = 2, OPT_HIGHLIGHT = 4 };

  // False without an X display (a Wayland session without XWayland).
  static bool IsAvailable();
  // From a "QORScreenCapture" moniker; anything else gives a failed handle.
  static LVideoSource OpenSource(LVideoCaptureDevice const& device);
  static LVideoSource OpenSource(LRectangle const& rect, OpaqueWindowPtr* window, LVideoFormat format,
                                 int engine, int optimisations, int windowId);
  static bool CaptureScreenshot(LRectangle const& rect, LImageBuffer& image);
  // which: 0 all monitors, else the primary; both grab the same display here.
  static bool CaptureScreenshot(int which, LRectangle const& rect, LImageBuffer& image);
};

// Makes the capture-device services open screen sources; what they answered
// before for everything else stays.
void LScreenCaptureRegisterServices();
// Registers the simple capture thread with the recorder and the screen source
// with the capture-device services, so the recorder can record the screen.
void LScreenCaptureRegister();
