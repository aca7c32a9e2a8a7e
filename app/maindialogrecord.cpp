// Starting a recording, its processing chain and sinks.
#include "app/maindialog.h"

#include <cstring>

#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "encode/videoconvert.h"
#include "encode/videooutputformats.h"
#include "gui/alert.h"
#include "gui/webpages.h"
#include "video/convertformat.h"
#include "video/framerate.h"
#include "video/screencapture.h"
#include "video/snapshot.h"
#include "video/watermark.h"

namespace {

// The moniker is one of "DefectCameraList"/"Item 1".."Count".
bool IsDefectCamera(const char* moniker) {
  // Entries count from 1 up to and including Count. An empty entry is skipped, so a gap in the
  // list cannot match a device without a moniker.
  const int count = LUserSettingGet<int>("DefectCameraList", "Count", 0);
  for (int i = 1; i <= count; ++i) {
    char key[32], item[260];
    snprintf(key, sizeof key, "Item %d", i);
    _LUserSettingGetString("DefectCameraList", key, "", item);
    if (item[0] && strcmp(item, moniker) == 0) return true;
  }
  return false;
}

void ScreenUpdate(LRectangle* rect, void* context) {
  // The context is the window itself, as ModifySource passes it when it registers this function.
  static_cast<MainDialog*>(context)->OnScreenCaptureSourceUpdate(rect, context);
}

// The output settings of the recording's file: its extension in the current
// format section.
LVideoOutputSettings CurrentOutputSettings(const char* fileName, char* section) {
  // The type follows the file's extension, while the section follows the current format. The
  // section is also handed back through the caller's buffer, from which OpenSinks reads the
  // bitrates.
  char extension[260];
  LFile::_GetFileExtensionFromPath(extension, fileName);
  LSettings::GetCurrentSettingsKey(section);
  return LVideoOutputSettings(LGetSettingsTypeFromExtension(extension), section);
}

int CurrentPresetType() {
  char format[260];
  // The result feeds MainApplyOutputPreset, which acts on -1 to 5; ModifySource treats 1
  // separately because of its frame rate.
  LSettings::GetVideoFormat(format);
  return LSettings::GetVideoPresetType(format);
}

}  // namespace

// Ends what is running, settles devices and file name, switches the window to its recording state
// and only then starts the recorder. The chain built by ModifySource and OpenSinks reads
// szFileName and recorder.vcd, so both must be set before StartCapture. Returns false if no file
// name can be made or a webcam fails its test; either way the sleep lock is given back first.
bool MainDialog::StartRecording() {
  StopRecording();
  StopPreview();
  // The preview's "paused" text is no report of this recording's source.
  szStatusText[0] = 0;
  iRecordTimeMs = 0;
  bRecordTimeLive = false;
  // After the stops, which release it.
  if (GetCaptureMode() == 0) DenySleepOnce();
  SetCaptureDevices();
  szFileName[0] = 0;
  // The folder lookup replaces an unusable folder with the default one.
  char chosenFolder[260];
  _LUserSettingGetString("FindPlay", "DefaultRecordFolder", "", chosenFolder);
  // An empty setting means no folder was chosen, so there is nothing to warn about.
  const bool folderUnusable = chosenFolder[0] && !LFile::TestFolderWritable(chosenFolder);
  if (!GetVideoFullPathNameAndIncrementCount(szFileName, "")) {
    AllowSleep();
    return false;
  }
  if (GetCaptureMode() == 2) {
    if (recorder.vcd.szMoniker[0] == 0 || !recorder.vcd.TestCaptureDevice()) {
      // The message appears only once the window has started; before that the failure shows in the
      // return value alone.
      if (bStarted) LAlert::DisplayOkWarning(hwndDlg, "No valid capture device could be found.", TAVIO_PRODUCT_NAME);
      AllowSleep();
      return false;
    }
    // Written for each webcam recording, 0 as well as 1, so that the value left by a previous
    // camera does not carry over.
    LUserSettingSet<int>("Settings", "AlternativeSync", IsDefectCamera(recorder.vcd.szMoniker) ? 1 : 0);
  }
  SetButtons(kGuiRecording);
  // Set before CmMinimize: EvHideWindow pauses the recorder if it still finds the state idle.
  iGuiState = kGuiRecording;
  // Also when the window is hidden and the dispatch leaves the update out.
  EnableControls();
  LWindow::SendRelayoutMessage(hwndDlg);
  CmMinimize();
  iSessionId = sessions.CreateNewSession(recorder.vcd.szMoniker);
  const int32_t sound = AnyAudioSourceEnabled() ? bSoundOn : 0;
  recorder.StartCapture(!IsToHidePreview(), iSessionId, sound);
  StoreSourceName();
  WriteUnfinishedRecordingNote();
  // Said once the recording runs: it records while the warning waits for OK.
  if (folderUnusable && bStarted) {
    char text[700];
    snprintf(text, sizeof text,
             "The recording folder \"%s\" is missing or cannot be written.\nThis recording is saved as \"%s\".",
             chosenFolder, szFileName);
    LAlert::DisplayOkWarning(hwndDlg, text, TAVIO_PRODUCT_NAME);
  }
  return true;
}

void MainDialog::DenySleepOnce() {
  // The flag pairs each request with one release, however often either method is called.
  // AllowSleep can thus be called on any exit, also in modes that never asked.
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
  // Without an enabled source the sound device stays as constructed, and the saved moniker is not
  // looked at.
  if (AnyAudioSourceEnabled()) {
    LSettingGetMoniker("Settings", "SoundMoniker", "", sound.szMoniker);
    if (sound.szMoniker[0] == 0) {
      sound.GetFirstAvailableDevice();
    } else {
      char stored[260], message[260];
      // Kept aside, as the comparison below needs the saved moniker and ReplaceWhenGone works on
      // the device itself.
      memcpy(stored, sound.szMoniker, sizeof stored);
      if (!sound.ReplaceWhenGone(message)) {
        // The saved device is there again, so its next loss is worth a new message. While it stays
        // away, only the first call reports it, although each start of a preview or recording
        // comes through here.
        szSoundGoneReported[0] = 0;
      } else if (strcmp(szSoundGoneReported, stored) != 0) {
        memcpy(szSoundGoneReported, stored, sizeof szSoundGoneReported);
        NotifyTray(message, "Sound Input", 0, 10);
      }
    }
  }
  recorder.SetDevices(video, sound);
}

void MainDialog::StoreSourceName() {
  szSourceName[0] = 0;
  const int type = GetVideoCaptureDeviceType(recorder.vcd);
  if (type == 1) {
    char url[260] = "", user[260] = "", password[260] = "";
    // The call hands out all three values, but only the address is kept as the source name; the
    // password buffer is cleared at once.
    recorder.vcd.GetIPCameraParameters(url, user, password);
    memset(password, 0, sizeof password);
    memcpy(szSourceName, url, sizeof szSourceName);
  } else if (type == 0) {
    strcpy(szSourceName, "Screen");
  } else {
    // Copies the full size of szSourceName, which therefore must not exceed the buffers it is
    // filled from. The end is set below, since such a copy may lack a terminator.
    memcpy(szSourceName, recorder.vcd.szMoniker, sizeof szSourceName);
  }
  szSourceName[sizeof szSourceName - 1] = 0;
}

bool MainDialog::AnyAudioSourceEnabled() const {
  // Mouse click sounds count only for screen capture. The microphone is on by default, so settings
  // without these entries give true.
  return (LUserSettingGet<bool>("Settings", "CaptureSoundFromMouseClicks", false) && GetCaptureMode() == 0) ||
         LUserSettingGet<bool>("Settings", "CaptureSoundFromMic", true) ||
         LUserSettingGet<bool>("Settings", "CaptureSoundFromSpeakers", false);
}
// Wraps the captured source in one stage after another and returns the outermost. The order is
// pixel format, deinterlacing, mouse following, effects, watermark, fixed frame rate and last the
// output edits; each stage sees the frames as the previous one leaves them.
LVideoSource MainDialog::ModifySource(LVideoSource const& input) {
  effectPanel.CloseSource();
  LVideoSource source = input;
  fmtSource = source->vf;
  const LVideoCaptureDevice& device = recorder.vcd;
  if (device.IsScreenCapture()) {
    LRectangle rect;
    double rate = 0;
    int display = 0, windowId = 0;
    OpaqueWindowPtr* window = nullptr;
    SIZE size{0, 0};
    bool aero = false, bits16 = false, cursor = false, highlight = false;
    if (device.GetScreenCaptureParameters(rect, rate, display, window, size, aero, bits16, cursor, highlight,
                                          windowId)) {
      // For a screen capture the reported size is that of the chosen rectangle, in place of the
      // size the source gives.
      fmtSource.iWidth = rect.right - rect.left;
      fmtSource.iHeight = rect.bottom - rect.top;
    }
  }
  if (source->vf.pf != PF_B8G8R8A8) source = LVPConvertPixelFormat::OpenSource(source, PF_B8G8R8A8);
  const int mode = GetCaptureMode();
  if (mode == 2 && (LUserSettingGet<bool>("Settings", "WebcamDeinterlace", false) || device.IsDVCamera()))
    source = LVideoSource(new LDeinterlaceSource(source));
  // The probe behind the registration reads a frame: only a screen source has
  // a moving rectangle to report.
  if (device.IsScreenCapture()) LScreenCaptureDynamicTargetHelper::AddEventHandler_OnUpdate(source, &ScreenUpdate, this);
  if (mode == 0) source = followMouse.OpenSource(source, hwndDlg);
  source = effectPanel.OpenSource(source);
  // On the capture thread, which may run before the recorder holds it: the
  // recorder's own flag, set before the thread started, says what it is for.
  if (recorder.bRecording) effectPanel.captionPanel.UnpauseTime();
  // Taken after the effects but before the watermark, the frame rate and the output edits, so a
  // resize for the file does not show in it.
  fmtProcessed = source->vf;

  LWatermarkSource2* watermark = LWatermarkSource2::OpenSource(source);
  source = LVideoSource(watermark);
  // Must be set before UpdateWatermark; StartPreview and StopPreview clear it again.
  pWatermark.Set(source);
  UpdateWatermark();

  char section[260];
  const LVideoOutputSettings settings = CurrentOutputSettings(szFileName, section);
  const int preset = CurrentPresetType();
  if (settings.IsFixedFramerateRequired() || preset == 1) {
    // The format's own rate comes first, then 30000/1001 (about 29.97) for preset 1. A format that
    // needs a fixed rate but names none keeps the source's rate, now evenly spaced.
    double fps = source->vf.fps;
    const LVideoOutputFormat& row = LVideoOutputFormatOf(settings.iType);
    if (row.bFixedFrameRateOnCapture)
      fps = LVideoOutputTypeFrameRate(row, settings);
    else if (preset == 1)
      fps = 30000.0 / 1001.0;
    source = LVideoSource(new LFixedFramerateSource(source, fps));
  }
  LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(mode);
  // The rate of preset 1 is settled above; a rate change from the edit settings would override it.
  if (preset == 1) record.bChangeFramerate = false;
  source = LApplyEditOutputSettings(source, record);
  PostInterWinMessage(27, 0, 0);
  return source;
}

// Builds the encoder settings, lets the job open the file and hands its sinks to the caller. The
// sinks count only when the result is true: a false return may leave them already assigned.
bool MainDialog::OpenSinks(LProcessInterface& process, LVideoFormat const& format, int soundRate,
                           unsigned char soundChannels, LVideoSink& videoSink, LSoundSink& soundSink) {
  const LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(GetCaptureMode());
  if (szFileName[0] == 0) return false;
  char section[260];
  LVideoOutputSettings settings = CurrentOutputSettings(szFileName, section);
  // The user's bitrates are loaded first, because presets 0 to 4 replace the MP4 values in the
  // call below.
  settings.mp4.iAverageBitrate = LUserSettingGet<int>(section, "MP4_AverageBitrate", 2048);
  settings.mp4.iMaximumBitrate = LUserSettingGet<int>(section, "MP4_MaximumBitrate", 4096);
  settings.mov.iAverageBitrate = LUserSettingGet<int>(section, "MOV_AverageBitrate", 2048);
  settings.mov.iMaximumBitrate = LUserSettingGet<int>(section, "MOV_MaximumBitrate", 4096);
  MainApplyOutputPreset(settings, CurrentPresetType(), record, format);
  const LVideoOutputFormat& row = LVideoOutputFormatOf(settings.iType);
  // Adjustments that depend on the format come after the preset and so have the last word. The row
  // names the field to change; kLVideoOutputNoField, or a quality of 0, means there is nothing to
  // change.
  if (row.liveSourceWhenRecording != kLVideoOutputNoField)
    LVideoOutputFieldRef<bool>(settings, row.liveSourceWhenRecording) = true;
  if (row.recordingVideoQuality != 0)
    LVideoOutputFieldRef<int32_t>(settings, row.videoQuality) = row.recordingVideoQuality;
  if (record.bTimeLapse) {
    // A time lapse is recorded without sound, whatever the devices deliver.
    soundRate = 0;
    soundChannels = 0;
  }
  LProcessDataVideoConvert job(format, soundRate, soundChannels, szFileName, settings, false);
  if (Process(process, job) != 0) return false;
  videoSink = job.videoSink;
  soundSink = job.soundSink;
  if (videoSink->Error()) return false;
  if (record.bTimeLapse) {
    // The limiter takes the place of the plain sink, so its own error state is checked as well,
    // and dCaptureFps below is the rate of the sink actually returned.
    videoSink = LVideoSink(new LVideoSourceExposureLimiter(videoSink, record.dExposurerate));
    if (videoSink->Error()) return false;
  }
  dCaptureFps = videoSink->vf.fps;
  return true;
}

// Presets 0 to 4 take fixed device values from the table, 5 and -1 fit the output to the recorded
// frames, and other values leave the settings as they are.
void MainApplyOutputPreset(LVideoOutputSettings& settings, int preset, LVideoOutputSettings::tagEditOutput const& record,
                           LVideoFormat const& format) {
  struct Row {
    int32_t average, maximum, codec;
    bool psp, ipod;
    bool resize;
    int32_t width, height;
    bool changeRate;
  };
  // Indexed by the preset, so the order of the rows must match the preset numbers. Preset 1, for
  // example, gives bitrates 512 and 768, a 320x240 picture and a rate of 30000/1001. Rows without
  // resize leave the edit settings untouched.
  static const Row kRows[5] = {
      {512, 768, 13, false, true, true, 320, 240, false},    // "iPod"
      {512, 768, 13, true, false, true, 320, 240, true},     // "PSP"
      {512, 768, 28, false, false, true, 480, 320, false},   // "iPhone"
      {768, 1024, 28, false, false, false, 0, 0, false},     // "Xbox 360"
      {768, 1024, 28, false, false, false, 0, 0, false},     // "PlayStation 3"
  };
  if (preset >= 0 && preset <= 4) {
    const Row& r = kRows[preset];
    settings.mp4.iAverageBitrate = r.average;
    settings.mp4.iMaximumBitrate = r.maximum;
    settings.mp4.iVideoCodec = r.codec;
    settings.mp4.bPSPMuxer = r.psp;
    settings.mp4.bIPodMuxer = r.ipod;
    settings.mp4.iAudioBitrate = 128;
    settings.mp4.dCRF = 28.0;
    if (r.resize) {
      settings.edit.bResize = true;
      settings.edit.iWidth = r.width;
      settings.edit.iHeight = r.height;
      settings.edit.iResizeType = 0;
      settings.edit.bChangeFramerate = r.changeRate;
      if (r.changeRate) settings.edit.dFramerate = 30000.0 / 1001.0;
    }
    return;
  }
  if (preset == 5) {
    settings.avi.iType = 0;
    settings.avi.ffmpeg.iType = 1;
  }
  if (preset == 5 || preset == -1) {
    // The chain has already applied the record's edits to the frames.
    settings.edit.bResize = true;
    // Names the size the frames already have. A 1280x720 source with a resize to 640x360 gives
    // 640x360, without one 1280x720.
    settings.edit.iWidth = record.bResize ? record.iWidth : format.iWidth;
    settings.edit.iHeight = record.bResize ? record.iHeight : format.iHeight;
    settings.edit.bChangeFramerate = false;
  }
}

namespace {

// Forgets itself in the window when its chain frees it.
class MainSnapshotSink : public LVideoSnapshotSinkToFile {
 public:
  MainSnapshotSink(LVideoSink const& output, MainDialog& w)
      : LVideoSnapshotSinkToFile(output, w, w.bSnapshotFlash), slot(w.pDisplaySnapshotSink) {}
  ~MainSnapshotSink() override { slot.Forget(this); }
  // A reference into the window, used up to the destructor: the window must outlive every sink
  // made for it.
  LLockedPointer<LVideoSnapshotSinkToFile>& slot;
};

}  // namespace

LVideoSink MainDialog::ModifyDisplaySink(LVideoSink const& sink) {
  auto* snapshot = new MainSnapshotSink(sink, *this);
  // The handle owns the sink; the window's slot gets the bare pointer, which the sink's destructor
  // takes back.
  LVideoSink handle(snapshot);
  pDisplaySnapshotSink.Set(snapshot);
  return handle;
}
