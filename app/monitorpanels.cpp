#include "app/monitorpanels.h"

MonitorPanel::MonitorPanel() : LEmbeddedWindow(false, false, false) {}
bool MonitorPanel::Init(LWindow& parent) { return LEmbeddedWindow::Init(parent); }

CaptureMonitorPanel::CaptureMonitorPanel() = default;
void CaptureMonitorPanel::InitDialog() {}
void CaptureMonitorPanel::EnableControls() {}
void CaptureMonitorPanel::Command(int, int) {}
void CaptureMonitorPanel::LayoutControls(int, int, int, int) {}
void CaptureMonitorPanel::SetRecordTime(int ms) { iRecordTimeMs = ms; }
void CaptureMonitorPanel::SetFPS(unsigned fps) { uFps = fps; }
void CaptureMonitorPanel::SetDropped(unsigned dropped) { uDropped = dropped; }
void CaptureMonitorPanel::SetSound(bool on) { bSound = on; }
bool CaptureMonitorPanel::AnyAudioSourceEnabled() { return true; }
void CaptureMonitorPanel::FormatRecordTime(char* out, unsigned long size, int) {
  if (size) out[0] = 0;
}
void CaptureMonitorPanel::FormatFps(char* out, unsigned long size, unsigned, unsigned) {
  if (size) out[0] = 0;
}
void CaptureMonitorPanel::UpdateFpsText() {}

void TimelapseMonitorPanel::InitDialog() {}
void TimelapseMonitorPanel::EnableControls() {}
void TimelapseMonitorPanel::LayoutControls(int, int, int, int) {}
void TimelapseMonitorPanel::FormatInterval(char* out, unsigned long size, double, int) {
  if (size) out[0] = 0;
}

VideoErrorPanel::VideoErrorPanel() : LEmbeddedWindow(false, false, false) {}
bool VideoErrorPanel::Init(LWindow& parent) { return LEmbeddedWindow::Init(parent); }
void VideoErrorPanel::InitDialog() {}
void VideoErrorPanel::Command(int, int) {}
void VideoErrorPanel::LayoutControls(int, int, int, int) {}
void VideoErrorPanel::ShowError(const char*) {}
void VideoErrorPanel::ShowMessage(const char*) {}
void VideoErrorPanel::ShowRecordingScreen(bool) {}
void VideoErrorPanel::ShowText(const char*, LGuiColorRef const&, bool) {}
