#pragma once
// The application's one main window: owner of the recorder, the preview, the
// panels under it, the timers, the hot keys and the command interface. Its
// operations are spread over the maindialog*.cpp files by topic.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/effectpanel.h"
#include "app/lockedhandle.h"
#include "app/monitorpanels.h"
#include "app/outputoptionpanel.h"
#include "app/options/prefshost.h"
#include "app/selectionmap.h"
#include "base/gen/list.h"
#include "base/gen/mutex.h"
#include "base/gen/recordstore.h"
#include "base/gen/scheduletask.h"
#include "base/gen/stringlong.h"
#include "base/linux/mainthread.h"
#include "encode/ffmpeg/multithreadedscope.h"
#include "encode/videooutputsettings.h"
#include "gui/commandlink.h"
#include "gui/fullscreenwindow.h"
#include "gui/iconids.h"
#include "gui/key.h"
#include "gui/mainwindow.h"
#include "gui/widgets/smalldialogs.h"
#include "gui/timerhandler.h"
#include "gui/widgets/videorender.h"
#include "image/rotoclip.h"
#include "sound/soundrecorder.h"
#include "video/followmouse.h"
#include "video/snapshot.h"
#include "video/textoverlay.h"
#include "video/videoformat.h"
#include "video/videorecorder.h"

class LPlayResourceSoundThread;

// The recording state every command tests.
enum enGUISTATE : int32_t {
  kGuiIdle = 0,
  kGuiPaused = 1,
  kGuiRecording = 2,
  // The second phase of the once-a-second tick; the same as recording.
  kGuiRecordingTick = 3,
  // The preview is paused because the window was hidden.
  kGuiPreviewHidden = 4,
};

// The preview area's status (ShowError).
enum STATUS : int32_t {
  kStatusNone = 0,
  kStatusPreview = 1,
  kStatusError = 2,
  kStatusRecording = 3,
  kStatusMessage = 4,
  kStatusHidden = 5,
};

// Ids of the main window's controls.
enum : int32_t {
  kIdRecord = 102,
  kIdPause = 103,
  kIdStop = 104,
  kIdSnapshot = 105,
  kIdPreview = 5003,
  kIdSelectionMap = 5004,
  kIdLogo = 5005,
};

// The main window's timers.
enum : int {
  kTimerStartUp = 1,            // the first tasks, once the window is up
  kTimerIntervalTone = 5,       // a tone at each interval while recording
  kTimerAfterSourceChange = 6,  // the slow-computer notice and disk-space check; also soon after the source changes
  kTimerSnapshotFlash = 7,      // the end of a snapshot's flash
  kTimerScheduleCheck = 8,      // the Scheduler's tasks, each second
  kTimerFirstRunTip = 9,        // the first start's tip on Record
  kTimerRecordingTick = 10,     // the panel's icon and the recording state, each second
  kTimerMaxTimeArm = 11,        // the longest-recording limit takes effect
  kTimerCommandLine = 13,       // a command line's task, after its delay
  kTimerScheduledMessage = 14,  // the end of a scheduled task's status message
  kTimerWaitForFront = 15,      // until the window is in front (or a log-in start)
  kTimerRecordWhenRun = 16,     // "record when run"
};
inline constexpr unsigned kSourceChangeDelayMs = 800;

// Commands the framework sends when the window is shown and hidden.
enum : int32_t {
  kCmdWindowShown = 12342,
  kCmdWindowHidden = 12343,
};

// Geometry of the window's layout.
enum : int32_t {
  kMainMinWidth = 1024,
  kMainMinHeight = 646,
  kEffectPanelWidth = 346,
  kPreviewStripHeight = 140,
  kOutputPanelHeight = 54,
  kButtonRowOffset = 70,
  kButtonRowHeight = 54,
};

// The job of the stop dialog: stops the recorder and waits for its writers.
struct TavioStopRecording {
  LVideoRecorder* pRecorder = nullptr;
};
LProcessResult Process(LProcessInterface& process, TavioStopRecording& job);

// Runs the program of "Settings"/"SendRunExe" with "%file%" standing for path.
bool LRunExternalApplicationWithFilePathParameter(WindowRef window, char const* path);
// Sets a damaged recordings log aside and says so; nothing when it reads.
void LRecordingsLogCheck(WindowRef parent, char const* path);

class MainDialog : public LMainWindow,
                   public LQueuedNotifyDataHandler,
                   public LVideoRecorderHelper,
                   public LSoundRecorderNotify,
                   public LTimerHandler,
                   public LInterWinMessageHandler,
                   public LHotKeyHandler,
                   public LCaptionEffectSettingPanel2Notify,
                   public LCoolButtonContainer,
                   public LPreferencesHost {
 public:
  MainDialog();
  ~MainDialog() override;

  // ---- Overrides (life cycle here; the rest in the files of their topics).
  void InitDialog() override;
  void DestroyDialog() override;
  bool CmCancel() override;
  void EnableControls() override;
  void Command(int id, int) override;
  int ConvertAppCmdToHotKeyCmd(int command) const override;
  bool EvKeyDown(LKey key) override;
  void CmSettings() override;
  void EvNotifyIconContextMenu() override;
  void EvNotifyBubbleLeftClicked() override;
  void LayoutControls(int width, int height) override;
  bool IsFullScreen() const override { return bFullScreen; }
  void EvQueuedNotifyData(uint32_t id, void const* data, size_t size) override;
  void EvShow() override;
  void EvHide() override;
  void EvInterWinMessage(int id, long d1, long d2) override;
  void EvTimer(int id) override;
  void EvHotKey(unsigned id) override;
  int EvAPICommand(int argc, char const* const* argv, char* reply) override;
  bool CommandEndsProgram(int argc, char const* const* argv) const override;
  void EvCaptionEffectAutoText(LStringLongTemplate<char>& text, const char* format) override;
  LVideoSource ModifySource(LVideoSource const& source) override;
  bool OpenSinks(LProcessInterface& process, LVideoFormat const& format, int soundRate, unsigned char soundChannels,
                 LVideoSink& videoSink, LSoundSink& soundSink) override;
  LVideoSink ModifyDisplaySink(LVideoSink const& sink) override;

  // ---- Child dialogs.
  // False when one is already open; stop ends recording and preview first.
  bool EnterChildDialog(bool stop);
  void ExitChildDialog(bool restart);

  // ---- Commands and control states.
  void CmRecordStart();
  void CmRecordPause();
  void CmRecordStop(bool interactive);
  void CmRecordRestart();
  void CmSnapshot();
  // A snapshot the preview's sink took answered: one fewer waits for a frame.
  void SnapshotServed();
  void CmToggleSound(bool on) override;
  void CmFindDlg();
  // Asked before the finder or the player stops a recording: true to go on.
  bool ContinueToViewRecordings();
  void _CmSettings(int openMode);
  void EnableScreenControls(bool on);
  void EnableVideoControls(bool on);
  void ShowControls();
  void ToggleCaptionEffect();
  void _HideEffect();
  void UpdateWatermark();

  // ---- Recording: start, chain, stop, log.
  bool StartRecording();
  // Display sleep held at most once for a recording; every end and every
  // failed start releases it. Both are safe to call in any state.
  void DenySleepOnce();
  void AllowSleep();
  void SetCaptureDevices();
  void StoreSourceName();
  bool AnyAudioSourceEnabled() const;
  // True when the recordings finder is to be opened afterwards.
  bool StopRecording() override;
  void _StopRecording();
  void StopRecordingFinalize() override;
  bool SaveRecordingTime(char const* fileName, int durationMs, char const* device) const;
  bool MirrorFile(char const* path) const;
  // A note in the user data folder names the file being recorded until its
  // stop; one found at the program's start belongs to a recording that never
  // stopped, which is then repaired where it can be, logged and reported.
  void WriteUnfinishedRecordingNote() const;
  void RemoveUnfinishedRecordingNote() const;
  void RepairUnfinishedRecording();
  // After a failed write: when the recording's disk is full, says so and
  // where the file is, and logs the length the file holds; false otherwise.
  bool ReportDiskFull();
  bool GetVideoFullPathNameAndIncrementCount(char* path, char const* extension) const;

  // ---- Notifications, status and timers.
  void SetButtons(enGUISTATE state);
  // Sets the dock icon (300, 339, 359) only when it differs from iIconState.
  void UpdateIconState(int icon);
  // Notifications 522 (recording time, maximum-time rule) and 529.
  void EvRecordTime(int32_t ms);
  void EvCaptureThreadFinished();
  // Plays tone 376, 377 or 378 on the sound thread.
  void PlayTone(int number);
  // "IntervalSecs" in ms, at least one second.
  int IntervalToneMs() const;
  void ShowError(STATUS status);
  void ShowError(const char* text);
  void ShowMessage(const char* text);
  void SetRecordTime(int ms);
  // While the window cannot be seen: the first recording time it must still be
  // told of (0 when it is seen).
  int32_t RecordTimeDueWhileUnseen(int32_t ms, int limit) const;
  void PauseTime();
  void NotifyTrayBubbleRecordingStopped();
  void NotifyTrayBubbleSnapshotTaken(char const* path, bool ok);
  void EvLowDiskSpaceWarn();
  void EvSourceModified();

  // ---- Keys.
  static void SetDefaultGlobalHotKeys();
  // Seeks a record holding the key (nothing changes), then the command's
  // (re-keyed); else adds one.
  static void SetHotKey(int command, LKey key);
  // The description of the hot-key command's key while hot keys are active;
  // false (text empty) otherwise. text holds 260 bytes.
  bool GetHotKey(char* text, int command) const;
  // Where the zoom and the follow-mouse items are enabled.
  bool IsZoomAllowed() const;
  bool IsFollowMouseAllowed() const;
  void UpdateMenuKeyboardShortcuts();

  // ---- Preview, source and display modes.
  void StartPreview();
  void StopPreview() override;
  void InitCapture();
  void CmChangeSourceCapture(int mode);
  bool ChangeSourceCaptureDevice(int mode);
  void SwitchSourceTo(int mode);
  void SelectScreenAreaAfterSourceChange();
  void CmScreenResolutionChanged();
  void GetErrorPanelRect(RECT& rect) const;
  void GetWindowSizeInfo(int& minWidth, int& minHeight, LRectangle& monitor, int& left, int& top, int& extraWidth,
                         int& extraHeight) const;
  void SwitchToActualSizePreview();
  void CmActualSize();
  void CmToggleFullScreenMode();
  bool IsToHidePreview() const;
  void CmMinimize();
  void CmOpenMini();
  void EvShowWindow();
  void EvHideWindow();

  // ---- Screen area, follow mouse and zoom.
  void CmToggleFollowMouse();
  void CmZoomSelection(int percent, bool force);
  void CmUpdateZoomSettings(int percent);
  void GetFollowMouseAndZoomSettings();
  // Registered on the screen source; called on the capture thread.
  static void OnScreenCaptureSourceUpdate(LRectangle* rect, void* window);
  void _OnScreenCaptureSourceUpdate(LRectangle& rect);
  // Inter-window message 1: 0 the last rectangle again, 1 a new rectangle or
  // the whole display, 2 a window.
  void OnScreenAreaChanged(long kind);
  // Inter-window message 28: a rectangle to show on the selection map, freed here.
  void EvScreenRectMessage(long window, long rect);

  // ---- Command interface.
  void PerformCommandLineTask();
  // The play task: the named file, else the last recording, in the player.
  void PlayFromCommand();
  bool GetCommandPlayFile(char* path) const;

  // ---- Snapshots.
  bool GetSnapshotTempFilePath(char* path);
  bool SaveSnapshotFile(char const* tempPath, char* finalPath);

  // ---- Scheduled recordings.
  void InitScheduledTasks();
  void CmCheckScheduledTasks();
  bool CmRunScheduledTask(ScheduledTaskHelper& task);
  void StopScheduledTasks();
  bool IsAnyScheduledTaskLonger(int ms) const override;
  void CmSchedule();

  // ---- Menus, tool bar and tool tips.
  void CreateMenu();
  void CreateToolBar();
  void UpdateToolTips();

  // ---- Capture device and output names.
  int GetVideoCaptureDeviceType(LVideoCaptureDevice const& device) const;
  int GetVideoCaptureDeviceType(LVideoCaptureDevice& device, int mode) const;
  int GetVideoCaptureDeviceTypeFromSettings(LVideoCaptureDevice& device);

  // The capture mode the layout and the commands follow ("Settings"/"CaptureMode").
  int GetCaptureMode() const;
  // The caption or the colour panel is beside the preview.
  bool IsEffectPanelShown() const { return bCaptionPanel || bColourPanel; }
  bool IsRecording() const { return iGuiState == kGuiRecording || iGuiState == kGuiRecordingTick; }
  bool IsRecordingOrPaused() const override { return IsRecording() || iGuiState == kGuiPaused; }

  // ---- The main window's whole life, from the program's entry.
  static int RunApplication(void* context);
  static void OnInstall();
  // Defaults that depend on the machine; the path is not read.
  static void OnInstallWithExe(const char* bundlePath);
  // Hands both steps to the installer of the base library.
  static void RegisterInstallSteps();

  // ---- Fields, in their order.
  LSimpleFollowMouseAndZoom followMouse;
  char szStatusText[260];
  char szSourceName[260];
  LToolTip toolTip;
  LHelpLinks helpLinks;
  bool bLogonStart = false;
  bool bScheduledMessage = false;
  bool bCaptionPanel = false;
  bool bColourPanel = false;
  bool bOpenFinderOnStop = true;
  bool bRecorderStopPending = false;
  bool bSlowPcNotice = false;
  bool bScheduledRun = false;
  bool bQuietRestart = false;
  bool bRestartAfterStop = false;
  bool bMaxTimeArmed = true;
  bool bStopping = false;
  bool bStartGuard = false;
  bool bSnapshotFlash = false;
  bool bChildDialogOpen = false;
  bool bFullScreen = false;
  bool bBubbleShowsFile = false;
  bool bPowerSuspended = false;
  bool bResumeAfterPower = false;
  RECT rcWindow{0, 0, 0, 0};
  enGUISTATE iGuiState = kGuiIdle;
  int32_t iIconState = kIconNormal;
  // The snapshot sink around the preview sink, while its chain keeps it.
  LLockedPointer<LVideoSnapshotSinkToFile> pDisplaySnapshotSink;
  int32_t iRecordTimeMs = 0;
  // False from a recording's start until its thread reports it started: times
  // the preview posted before are not the recording's.
  bool bRecordTimeLive = false;
  uint32_t uRecordStartTick = 0;
  // The maximum recording time, read once for each second of the record time
  // (iMaxTimeSecond) rather than for every frame.
  int32_t iMaxTimeMs = 0;
  int32_t iMaxTimeSecond = -1;
  // The record time the label waits to show: it is not set while the window
  // is minimised or hidden, and is set when the window is shown (-1: none).
  int32_t iRecordTimeUnshownMs = -1;
  bool bWindowUnseen = false;  // minimised or hidden since it was last shown
  int32_t iScheduledRemainingMs = 0;
  int32_t bSoundOn = 1;
  bool bStarted = false;
  bool bChangingSource = false;
  bool bAllowStandby = false;
  // The display-sleep inhibit is held (DenySleepOnce).
  bool bDisplaySleepDenied = false;
  char szFileName[260];
  char szBubbleFile[260];
  char szCommandFileName[260];
  // Snapshots the preview saves later: the temporary file and the name its
  // command gave; while one is named, the name in use.
  std::map<std::string, std::string> snapshotCommandNames;
  const char* pSnapshotCommandName = nullptr;
  bool bCommandDelayed = false;
  int32_t iCommandLineTask = 0;
  LVideoRecorder recorder;
  // Plays the record, interval, stop and snapshot tones off the main thread;
  // made with the first tone.
  std::unique_ptr<LPlayResourceSoundThread> soundThread;
  // The panels under and over the preview.
  VideoErrorPanel errorPanel;
  // The colour and caption editors beside the preview, and their stages.
  EffectPanel effectPanel{*this};
  OutputOptionPanel outputPanel;
  CaptureMonitorPanel capturePanel;
  TimelapseMonitorPanel timelapsePanel;
  // The recorder's view of this window, which holds the preview control.
  LWindowRecorderDisplay recorderDisplay{*this};
  LFileStoreDataStoreAppFolder taskStore;
  LList<ScheduledTaskHelper> scheduledTasks;
  char szScheduledTaskName[260];
  LVideoFormat fmtSource;
  LFFMPEGMultithreadedScope encoderThreads;
  LRecorderSessionManager sessions;
  uint32_t iSessionId = 0xFFFFFFFFu;
  int32_t iZoom = -1;
  bool bSavedRectValid = false;
  LRectangle rcSavedRect{0, 0, 0, 0};
  LRectangle rcLastSelection{0, 0, 0, 0};
  double dCaptureFps = 30.0;
  // The watermark stage of the running chain (a LWatermarkSource2).
  LLockedHandle<LVideoSource> pWatermark;
  LVideoFormat fmtProcessed;
  bool bActualSizePreview = false;
  // The window's frame before the actual-size preview was turned on, given
  // back when it is turned off.
  LQtRect rcBeforeActualSize{0, 0, 0, 0};
  bool bBeforeActualSizeValid = false;
  bool bActualSizeRectValid = false;
  LRectangle rcActualSize{0, 0, 0, 0};
  // The map of the main display on 5004.
  LPaintControlSelectionMap selectionMap;
  // The full-screen presentation of this window.
  LFullscreenWindow fullScreenWindow;

  // The screen rectangle currently targeted; the capture thread writes it
  // while the main thread reads it, so it is only read and written whole.
  class LDesktopTarget {
   public:
    LRectangle Get() const {
      LLockGuard guard(lock);
      return rect;
    }
    void Set(LRectangle const& r) {
      LLockGuard guard(lock);
      rect = r;
    }
    // Sets the rectangle; true when the window over it is to be looked up
    // again: the first time, once it moved, or a second after the last look.
    bool SetAndLookUpDue(LRectangle const& r, uint32_t nowMs) {
      LLockGuard guard(lock);
      rect = r;
      if (bLookedUp && r == rcLookedUp && nowMs - uLookedUpMs < 1000) return false;
      bLookedUp = true;
      rcLookedUp = r;
      uLookedUpMs = nowMs;
      return true;
    }

   private:
    mutable LLockObject lock;
    LRectangle rect{0, 0, 0, 0};
    LRectangle rcLookedUp{0, 0, 0, 0};
    uint32_t uLookedUpMs = 0;
    bool bLookedUp = false;
  };
  static LDesktopTarget rcDesktopTarget;

  // The file of the last entry written to the recordings log, so that the
  // window's end does not log a recording a second time.
  char szLoggedFileName[260] = {};
  // What the error panel over the preview was last asked to show (ShowError
  // and ShowMessage): kind 0 nothing, 1 error, 2 message, 3 recording picture.
  int32_t iErrorPanelKind = 0;
  char szErrorPanelText[260] = {};

  // Where the last layout put the error panel (the preview area).
  RECT rcErrorPanel{0, 0, 0, 0};

  // The stored sound input found gone and already reported, so the preview
  // and the recordings after it do not report it again.
  char szSoundGoneReported[260] = {};
};

// The output-format presets (0-4 the players' table, 5 "Fast Capture", -1 no
// preset) applied to the settings of a recording of the given frame format.
void MainApplyOutputPreset(LVideoOutputSettings& settings, int preset,
                           LVideoOutputSettings::tagEditOutput const& record, LVideoFormat const& format);

// The watermark's rectangle in a frame of the given size from the settings of
// "OverlayEffect" (pixels, or percent of the frame with alignment and margins).
LRectangle MainWatermarkRectangle(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight);
