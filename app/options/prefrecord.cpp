// The Record page of the preferences.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/options/preferences.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/webpages.h"

namespace {

// Edits the longest recording time, what happens when it is reached, and the screen capture
// options. The time travels as milliseconds in the settings and as h:mm:ss in the field:
// FormatHMMSS turns it one way, ParseMaxTime the other. CmOk parses and checks the time before it
// writes anything, so a refusal leaves the stored settings as they were. Command answers a change
// by running EnableControls, which greys the boxes that depend on another one.
constexpr char kSection[] = "Settings";
constexpr int kMinTimeMs = 2000;
// 10 hours. Both limits are themselves allowed, and CmOk spells them out in its message, so
// numbers and text have to change together.
constexpr int kMaxTimeMs = 36000000;
constexpr char kTimeTitle[] = "Invalid time";
// The screen grab leaves the cursor out and draws it itself.
constexpr bool kCursorHideable = true;

// Whole seconds only, the rest is dropped: 5025999 ms gives 5025 s and so 1:23:45, or 01:23:45
// with twoDigitHours.
void FormatHMMSS(char* out, size_t size, int ms, bool twoDigitHours) {
  const int s = ms / 1000;
  snprintf(out, size, twoDigitHours ? "%.2d:%.2d:%.2d" : "%d:%.2d:%.2d", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

// ---- record page

const LDialog::OpenGenData LRecordPage::kGenData{747, 308, "Record", false, DlgGendlgRECORD};

void DlgGendlgRECORD(LDialog& d, int x0, int y0, bool) {
  y0 -= 12;  // the sheet adds its own top margin
  using P = LRecordPage;
  d.AddGroup(P::kIdLimits, "Limits", LGroupBoxFlags{}, x0 + 18, y0 + 12, 711, 124);
  d.AddStatic(P::kIdTimeLabel, "Limit maximum recording time (h:mm:ss) to:", x0 + 32, y0 + 40, 330);
  d._AddInput(P::kIdTime, LInputFlags{}, x0 + 370, y0 + 38, 140);
  d.AddStatic(P::kIdReachedLabel, "When the maximum recording time is reached:", x0 + 32, y0 + 68, 400);
  d.AddRadioButtonGroup(-1, "", x0 + 54, y0 + 90, 600, 44);
  d.AddRadioButton(P::kIdStop, "Stop recording", x0 + 54, y0 + 90, 600, 18);
  d.AddRadioButton(P::kIdContinue, "Create new recording and continue", x0 + 54, y0 + 112, 600, 18);
  d.AddGroup(P::kIdScreenGroup, "Screen Capture", LGroupBoxFlags{}, x0 + 18, y0 + 148, 711, 150);
  d.AddCheckBox(P::kIdDisablePreview, "Disable preview when recording in screen capture", x0 + 32, y0 + 174, 680, 18);
  d.AddCheckBox(P::kIdHide, "Hide Tavio window before starting screen capture", x0 + 32, y0 + 198, 680, 18);
  // Set in by 22 under the box it depends on, as EnableControls enables it only while kIdHide is
  // checked.
  d.AddCheckBox(P::kIdQuickStop, "Stop recording when Tavio is opened again", x0 + 54, y0 + 222, 658, 18);
  d.AddCheckBox(P::kIdCursor, "Show Mouse Cursor", x0 + 32, y0 + 246, 680, 18);
  d.AddCheckBox(P::kIdClicks, "Show Mouse Clicks", x0 + 54, y0 + 270, 658, 18);
}

// Leaves 0 in ms for a bad format, but the parsed value when that is merely out of range.
LRecordPage::TimeCheck LRecordPage::ParseMaxTime(const char* text, int64_t& ms) {
  ms = 0;
  if (!text || !text[0]) return kTimeBadFormat;
  // The cast is needed because isdigit is undefined for a negative char. Signs and spaces, which
  // atoi would take, stop here.
  for (const char* p = text; *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != ':') return kTimeBadFormat;
  const char* first = strchr(text, ':');
  const char* second = first ? strchr(first + 1, ':') : nullptr;
  if (!first || !second || strchr(second + 1, ':')) return kTimeBadFormat;
  const size_t minuteLen = static_cast<size_t>(second - first - 1), secondLen = strlen(second + 1);
  // Hours need at least one digit; minutes and seconds take one or two, so 1:2:3 passes as 3723
  // seconds.
  if (first == text || minuteLen == 0 || minuteLen > 2 || secondLen == 0 || secondLen > 2) return kTimeBadFormat;
  const int minutes = atoi(first + 1), seconds = atoi(second + 1);
  if (minutes > 59 || seconds > 59) return kTimeBadFormat;
  // Any number of hour digits: past the range the value stops growing.
  int64_t hours = 0;
  for (const char* p = text; p < first; ++p) {
    hours = hours * 10 + (*p - '0');
    // The cap keeps a long row of digits from overflowing int64_t, and 1000000 hours is still far
    // out of range.
    if (hours > 1000000) hours = 1000000;
  }
  // 1:30:00 gives ((1 * 60 + 30) * 60 + 0) * 1000 = 5400000.
  ms = ((hours * 60 + minutes) * 60 + seconds) * 1000;
  return ms < kMinTimeMs || ms > kMaxTimeMs ? kTimeOutOfRange : kTimeOk;
}

void LRecordPage::InitDialog() {
  char text[64];
  FormatHMMSS(text, sizeof text, LUserSettingGetInt(kSection, "MaxTimeMilliSeconds", kMaxTimeMs, 0, 0x7fffffff),
              false);
  SetText(kIdTime, text);
  const bool stop = LUserSettingGet<bool>(kSection, "StopReachMaxTime", true);
  SetCheck(kIdStop, stop);
  SetCheck(kIdContinue, !stop);
  SetCheck(kIdDisablePreview, LUserSettingGet<bool>(kSection, "DisableMirror", false));
  SetCheck(kIdHide, LUserSettingGet<bool>(kSection, "MinimizeOnScreenCapture", true));
  SetCheck(kIdQuickStop, LUserSettingGet<bool>(kSection, "QuickStopTray", true));
  SetCheck(kIdCursor, LSettings::IsShowCursor());
  SetCheck(kIdClicks, LUserSettingGet<bool>(kSection, "HighlightCursor", true));
  EnableControls();
}

void LRecordPage::EnableControls() {
  const bool hideable = kCursorHideable;
  EnableControl(kIdCursor, hideable);
  EnableControl(kIdClicks, !hideable || GetCheck(kIdCursor));
  EnableControl(kIdQuickStop, GetCheck(kIdHide));
}

void LRecordPage::Command(int, int) { EnableControls(); }

bool LRecordPage::CmOk() {
  char text[260] = "";
  GetText(kIdTime, text, sizeof text);
  int64_t ms = 0;
  switch (ParseMaxTime(text, ms)) {
    case kTimeBadFormat:
      BubbleTipRun(kIdTime, "Please enter a valid maximum recording time.", 2, kTimeTitle);
      return false;
    case kTimeOutOfRange:
      BubbleTipRun(kIdTime, "Maximum recording time must be between 2 seconds to 10 hours.", 2, kTimeTitle);
      return false;
    case kTimeOk: break;
  }
  // kTimeOk means at most 36000000, which fits an int.
  const int maxMs = static_cast<int>(ms);
  const bool stop = GetCheck(kIdStop);
  // Stopping at the limit would cut a longer scheduled recording short, so this pair is refused.
  // Without a main window there is nothing to ask.
  if (stop && pMain && pMain->IsAnyScheduledTaskLonger(maxMs)) {
    char hms[32], message[400];
    FormatHMMSS(hms, sizeof hms, maxMs, true);
    snprintf(message, sizeof message,
             "One or more scheduled recordings have a duration longer than %s (h:mm:ss).\r\n\r\n"
             "\"Create new recording and continue\" must be enabled.",
             hms);
    BubbleTipRun(kIdTime, message, 2, kTimeTitle);
    return false;
  }
  LUserSettingSet<bool>(kSection, "StopReachMaxTime", stop);
  // Compared before the write below, or the two would never differ.
  if (LUserSettingGet<int>(kSection, "MaxTimeMilliSeconds", kMaxTimeMs) != maxMs) bChanged = true;
  LUserSettingSet<int>(kSection, "MaxTimeMilliSeconds", maxMs);
  LUserSettingSet<bool>(kSection, "DisableMirror", GetCheck(kIdDisablePreview));
  LUserSettingSet<bool>(kSection, "MinimizeOnScreenCapture", GetCheck(kIdHide));
  // Stored as off when hiding is off, even if the disabled box still shows a check.
  LUserSettingSet<bool>(kSection, "QuickStopTray", GetCheck(kIdHide) && GetCheck(kIdQuickStop));
  LUserSettingSet<bool>(kSection, "ShowCursor", GetCheck(kIdCursor));
  LUserSettingSet<bool>(kSection, "HighlightCursor", GetCheck(kIdClicks));
  return true;
}

void LRecordPage::CmHelp() { LOpenHelpPage(hwndDlg, "record"); }
