/*
 * Declares the pages that OpenSettingsDialog builds as local objects and adds to one sheet, each
 * with its kGenData: a size, a caption and the DlgGendlg function that creates its controls. The
 * video and audio pages refer to the same capture mode and device name buffer, both locals of
 * OpenSettingsDialog, so what one page puts there the other can read. Those two and the record
 * page also hold a reference to the caller's changed flag, while the output, snapshot and other
 * pages are given no shared state. Control ids are more than labels: some code shows or enables
 * whole id ranges, so the numeric order within a page matters.
 */
#pragma once
// The "Tavio Preferences" sheet and its Video, Audio, Output, Record,
// Snapshots and Other pages (Hot-Keys is LHotKeyPage).
#include <cstdint>
#include <vector>

#include "app/devicecontrols.h"
#include "app/options/prefshost.h"
#include "gui/widgets/propertysheet.h"
#include "gui/timerhandler.h"
#include "video/capturedevice.h"

struct LKeyToCommandMap;

// True when closed with OK; changed tells whether the capture source changed.
bool OpenSettingsDialog(OpaqueWindowPtr* parent, bool& changed, LPreferencesHost& main, const LKeyToCommandMap* keys,
                        unsigned long keyCount, unsigned long startPage, int openMode);

// A password-form setting; a plain value of the same key (earlier versions)
// is read, moved into the password form and removed from the settings file.
bool LPrefsGetPassword(const char* section, const char* name, char* out);

// Works on variables it does not own: the references and the name pointer lead to objects of
// OpenSettingsDialog and its caller. They must outlive the page, which holds there because they
// are declared before it.
class LVideoPage : public LPropertyPage, public LTimerHandler {
 public:
  // Each page keeps its control ids in a block of its own, 156xx here, 166xx for audio and so on
  // up to 216xx, so ids of different pages do not meet in the sheet. The two link ids lie outside
  // the block.
  enum {
    kIdSourceGroup = 15601,
    kIdDevice = 15602,
    kIdDeviceList = 15603,
    kIdDeviceLabel = 15604,
    kIdFormatList = 15606,
    kIdFormatLabel = 15607,
    kIdStretch = 15610,
    kIdDeinterlace = 15611,
    kIdNetwork = 15614,
    kIdUrlLabel = 15616,
    kIdUrl = 15617,
    kIdUserLabel = 15619,
    kIdUser = 15620,
    kIdPasswordLabel = 15622,
    kIdPassword = 15623,
    kIdScreen = 15624,
    kIdLoadLast = 15625,
    kIdRate = 15627,
    kIdRateLabel = 15628,
    kIdRateText = 15629,
    kIdDevicesLink = 1500,
    kIdUrlHelpLink = 1501,
    kMaxCameras = 10,
    kTimerUrlBubble = 13,
    // The wait between looks for the sheet taking input.
    kUrlBubbleRetryMs = 200,
  };
  static const LDialog::OpenGenData kGenData;

  LVideoPage(bool& changed, LPreferencesHost* main, int& captureMode, char* deviceName, int openMode);
  ~LVideoPage() override;

  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  bool CmCancel() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int code) override;
  void Deactivate() override;
  void EvTimer(int id) override;

  void LoadIPCam();
  void SaveIPCam() const;
  void RemoveIPCam(int index);
  void UpdateUserInfo();

  // Each buffer holds up to 259 characters and the ending null. There are no initialisers, so an
  // Entry declared without braces starts with undefined text.
  struct Entry {
    char user[260];
    char password[260];
  };

  bool& bChanged;
  LPreferencesHost* pMain;
  int& iCaptureMode;
  // Points at a buffer of 260 bytes, but the size does not travel with the pointer, so writers
  // must keep to it themselves. Empty means no name is known, and the audio page then uses a
  // general wording.
  char* szDeviceName;
  int iOpenMode;
  // Takes *this while the page is still being constructed; the base classes are complete by then,
  // but the members declared below are not.
  LWindowDeviceControls deviceControls{*this};
  LVideoCaptureDeviceControl device{0, 0, kIdDeviceList, kIdFormatList, 0, 0, 0, kIdStretch, 0};
  bool bReady = false;

  // One per entry of the URL list, in its order.
  std::vector<Entry> entries;

 private:
  bool IsDVChosen();
  void SetDeinterlaceFromDevice();
};
void DlgGendlgVIDEO(LDialog& dialog, int x0, int y0, bool buttons);

// Has two appearances: the usual check box and device list, or a single line of text when the
// sound comes from a DV camera. EnableControls chooses between them each time it runs.
class LAudioPage : public LPropertyPage {
 public:
  enum {
    kIdIntro = 16602,
    kIdCapture = 16604,
    kIdNameLabel = 16606,
    kIdDevice = 16607,
    kIdMixer = 16608,
    // No control has this id; it closes the range 16602 to 16609 that is shown or hidden as one. A
    // new normal control needs an id inside the range, and the DV text must stay outside it.
    kIdNormalLast = 16609,
    kIdDvPanel = 16610,
    kIdDvText = 16611,
  };
  static const LDialog::OpenGenData kGenData;

  LAudioPage(bool& changed, LPreferencesHost* main, int& captureMode, char* deviceName)
      : bChanged(changed), pMain(main), iCaptureMode(captureMode), szDeviceName(deviceName) {}

  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  bool CmCancel() override;
  void CmHelp() override;
  void EnableControls() override;
  // Empty because the page's one button, the mixer, is removed in InitDialog.
  void Command(int, int) override {}

  bool& bChanged;
  LPreferencesHost* pMain;
  // A reference, not a copy: it is -1 when the sheet is built, and EnableControls reads whatever
  // value it has by then.
  int& iCaptureMode;
  char* szDeviceName;
  LWindowDeviceControls deviceControls{*this};
  LSoundCaptureDeviceControl sound{kIdDevice, 0, 0};
  // False until InitDialog has filled the controls, so that an earlier EnableControls call does
  // nothing.
  bool bReady = false;
};
void DlgGendlgAUDIO(LDialog& dialog, int x0, int y0, bool buttons);

class LOutputPage : public LPropertyPage {
 public:
  // LPrefsNamingIdsOf picks these up by name, so this page and LSnapshotPage must spell the shared
  // ones alike. LPrefsNaming::Enable switches everything from kIdFormatLabel to kIdCounterReset,
  // here 17612 to 17620, so an unrelated control must not get an id in between; kIdMirror at 17621
  // is just outside.
  enum {
    kIdSpaceLabel = 17602,
    kIdSpace = 17603,
    kIdFolderGroup = 17605,
    kIdFolder = 17606,
    kIdFolderButton = 17607,
    kIdNameGroup = 17608,
    kIdPrompt = 17609,
    kIdUseFormat = 17610,
    kIdFormatLabel = 17612,
    kIdFormat = 17613,
    kIdFormatReset = 17614,
    kIdExampleLabel = 17615,
    kIdExamples = 17617,
    kIdCounter = 17619,
    kIdCounterReset = 17620,
    kIdMirror = 17621,
    kIdMirrorFolder = 17622,
    kIdMirrorButton = 17623,
    kCmdExamples = 21,
  };
  static const LDialog::OpenGenData kGenData;

  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int code) override;
  bool UpdateAutoNameFormat();
  void UpdateAutoNumberCounter();
};
void DlgGendlgOUTPUT(LDialog& dialog, int x0, int y0, bool buttons);

class LSnapshotPage : public LPropertyPage {
 public:
  // The same range rule as in LOutputPage applies from 20608 to 20616; the picture type controls
  // start right after it at 20617 and stay enabled whichever naming choice is made.
  enum {
    kIdFolderGroup = 20601,
    kIdFolder = 20602,
    kIdFolderButton = 20603,
    kIdNameGroup = 20604,
    kIdPrompt = 20605,
    kIdUseFormat = 20606,
    kIdFormatLabel = 20608,
    kIdFormat = 20609,
    kIdFormatReset = 20610,
    kIdExampleLabel = 20611,
    kIdExamples = 20613,
    kIdCounter = 20615,
    kIdCounterReset = 20616,
    kIdTypeGroup = 20617,
    kIdType = 20618,
    kIdTypeLabel = 20619,
    kIdQuality = 20620,
    kIdQualityLabel = 20621,
    kIdFlash = 20622,
    kIdTone = 20623,
    kIdOverwrite = 20624,
    kCmdExamples = 22,
  };
  static const LDialog::OpenGenData kGenData;

  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int code) override;
  bool UpdateAutoNameFormat();
  void UpdateAutoNumberCounter();
};
void DlgGendlgSNAPSHOT(LDialog& dialog, int x0, int y0, bool buttons);

class LRecordPage : public LPropertyPage {
 public:
  enum {
    kIdLimits = 19601,
    kIdTimeLabel = 19603,
    kIdTime = 19604,
    kIdReachedLabel = 19605,
    kIdStop = 19607,
    kIdContinue = 19608,
    kIdScreenGroup = 19609,
    kIdDisablePreview = 19610,
    kIdHide = 19611,
    kIdQuickStop = 19612,
    kIdCursor = 19613,
    kIdClicks = 19614,
  };
  // Success is 0, so a result used directly as a condition is true for a refused time.
  enum TimeCheck { kTimeOk = 0, kTimeBadFormat = 1, kTimeOutOfRange = 2 };
  static const LDialog::OpenGenData kGenData;

  LRecordPage(bool& changed, LPreferencesHost* main) : bChanged(changed), pMain(main) {}

  // "h:mm:ss" in milliseconds, computed in 64 bits (a long hour saturates).
  static TimeCheck ParseMaxTime(const char* text, int64_t& ms);

  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int code) override;

  // The same flag the video and audio pages set; a page should only ever raise it, since clearing
  // it would lose a change noted by another page.
  bool& bChanged;
  LPreferencesHost* pMain;
};
void DlgGendlgRECORD(LDialog& dialog, int x0, int y0, bool buttons);

class LOtherPage : public LPropertyPage {
 public:
  enum {
    kIdStartGroup = 21601,
    kIdRunAtLogin = 21602,
    kIdRecordWhenRun = 21603,
    kIdDialogsGroup = 21605,
    kIdWarnMinimizing = 21606,
    kIdWarnMpg = 21607,
    kIdWarnAvi = 21608,
    kIdWarnTimeLapse = 21609,
    kIdLaunchPlay = 21610,
    kIdRenderGroup = 21611,
    kIdOpenGL = 21612,
    kIdSoftware = 21613,
    kIdToneGroup = 21614,
    kIdRecordTone = 21615,
    kIdStoppedTone = 21617,
    kIdIntervalTone = 21619,
    kIdInterval = 21620,
  };
  static const LDialog::OpenGenData kGenData;

  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int code) override;

  // The start-at-login box as shown; applied only when the user changed it.
  bool bRunAtLoginShown = false;
};
void DlgGendlgOTHER(LDialog& dialog, int x0, int y0, bool buttons);
