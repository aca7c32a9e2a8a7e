#pragma once
// Status panels below and over the preview: the capture monitor (time, frame
// rate, drops, sound switch, level meter), its time-lapse replacement and the
// message panel shown instead of the preview.
#include <cstdint>

#include "gui/embeddedwindow.h"
#include "gui/guiresources.h"
#include "gui/widgets/levelmeter.h"
#include "gui/widgets/paintbackground.h"
#include "gui/paintsurface.h"
#include "gui/widgets/picturecontrols.h"

// Control ids of the panels.
enum : int {
  kMonIdTime = 131,
  kMonIdFps = 132,
  kMonIdMeter = 133,
  kMonIdSound = 134,
  kMonIdTimelapseTitle = 310,
  kMonIdTimelapseText = 311,
  kErrIdText = 111,
  kErrIdRetry = 112,
  kErrIdPicture = 214,
};

class MonitorPanel : public LEmbeddedWindow, public LPaintBackground {
 public:
  LGuiSolidBrush brush;

  MonitorPanel();
  bool Init(LWindow& parent);
  void InitDialog() override = 0;
  void LayoutControls(int x, int y, int width, int height) override = 0;
};

class CaptureMonitorPanel : public MonitorPanel {
 public:
  LGuiFont font;
  LDBDisplayHorizontal meter;
  bool bSound = true;
  int32_t iRecordTimeMs = 0;
  uint32_t uFps = 0;
  uint32_t uDropped = 0;

  CaptureMonitorPanel();
  void InitDialog() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;

  void SetRecordTime(int ms);
  void SetFPS(unsigned fps);
  void SetDropped(unsigned dropped);
  void SetSound(bool on);
  bool GetSound() const { return bSound; }
  // The level meter, fed by the recorder's level notifications.
  void SetLevel(LDBMultiChannel<LdB<signed char> > const& level) { meter.SetLevel(level); }
  void ClearLevel() { meter.Clear(); }
  static bool AnyAudioSourceEnabled();

  // "%d:%.2d:%.2d:%.3d" of a time in ms; "%d fps" or "%d fps/%d drop".
  static void FormatRecordTime(char* out, unsigned long size, int ms);
  static void FormatFps(char* out, unsigned long size, unsigned fps, unsigned dropped);

 private:
  void UpdateFpsText();
};

class TimelapseMonitorPanel : public MonitorPanel {
 public:
  LGuiFont boldFont;

  void InitDialog() override;
  void EnableControls() override;
  void LayoutControls(int x, int y, int width, int height) override;

  // "Capturing one frame every %d %s" of an interval in seconds.
  static void FormatInterval(char* out, unsigned long size, double seconds, int scaleMode);
};

class VideoErrorPanel : public LEmbeddedWindow, public LPaintBackground {
 public:
  LGuiSolidBrush brush;
  LGuiFont messageFont;
  LGuiFont otherFont;
  LGuiFont buttonFont;
  bool bRecordingPicture = false;
  bool bScreenPicture = true;
  LBitmapControl picture;
  LGuiJPG pictureScreen;
  LGuiJPG pictureDevice;

  VideoErrorPanel();
  bool Init(LWindow& parent);
  void InitDialog() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;

  void ShowError(const char* text);
  void ShowMessage(const char* text);
  void ShowRecordingScreen(bool screen);

 private:
  void ShowText(const char* text, LGuiColorRef const& colour, bool retry);
};
