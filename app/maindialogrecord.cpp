// Starting a recording, its processing chain and sinks.
#include "app/maindialog.h"

#include <cstring>

#include "base/gen/settings.h"

bool MainDialog::StartRecording() { return false; }

void MainDialog::DenySleepOnce() {
  if (bDisplaySleepDenied) return;
  SetDisplaySleepDeny();
  bDisplaySleepDenied = true;
}

void MainDialog::AllowSleep() {
  if (!bDisplaySleepDenied) return;
  bDisplaySleepDenied = false;
  SetDisplaySleepAllow();
}
void MainDialog::SetCaptureDevices() {
  LVideoCaptureDevice video;
  GetVideoCaptureDeviceTypeFromSettings(video);
  LSoundCaptureDevice sound;
  if (AnyAudioSourceEnabled()) {
    LSettingGetMoniker("Settings", "SoundMoniker", "", sound.szMoniker);
    if (sound.szMoniker[0] == 0) sound.GetFirstAvailableDevice();
  }
  recorder.SetDevices(video, sound);
}

void MainDialog::StoreSourceName() {
  szSourceName[0] = 0;
  const int type = GetVideoCaptureDeviceType(recorder.vcd);
  if (type == 1) {
    char url[260] = "", user[260] = "", password[260] = "";
    recorder.vcd.GetIPCameraParameters(url, user, password);
    memset(password, 0, sizeof password);
    memcpy(szSourceName, url, sizeof szSourceName);
  } else if (type == 0) {
    strcpy(szSourceName, "Screen");
  } else {
    memcpy(szSourceName, recorder.vcd.szMoniker, sizeof szSourceName);
  }
  szSourceName[sizeof szSourceName - 1] = 0;
}

bool MainDialog::AnyAudioSourceEnabled() const {
  return (LUserSettingGet<bool>("Settings", "CaptureSoundFromMouseClicks", false) && GetCaptureMode() == 0) ||
         LUserSettingGet<bool>("Settings", "CaptureSoundFromMic", true) ||
         LUserSettingGet<bool>("Settings", "CaptureSoundFromSpeakers", false);
}
LVideoSource MainDialog::ModifySource(LVideoSource const& source) { return source; }
bool MainDialog::OpenSinks(LProcessInterface&, LVideoFormat const&, int, unsigned char, LVideoSink&, LSoundSink&) {
  return false;
}
LVideoSink MainDialog::ModifyDisplaySink(LVideoSink const& sink) { return sink; }
