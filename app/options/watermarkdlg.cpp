/*
 * Lays out and runs the modal dialog for the watermark picture, with the "OverlayEffect" settings
 * section as its storage. InitDialog copies the stored values into the controls, Command keeps the
 * percent texts and the linked width and height in step while the user edits, and CmOk checks the
 * picture and writes the values back. A browsed picture passes through UseWatermarkFile, which
 * fills the path and the pixel size. The size fields share dRatio and bUpdating: the first holds
 * the proportion to keep, the second stops writes made by the dialog itself from being handled as
 * typing.
 */
#include "app/options/watermarkdlg.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/linux/bookmarks.h"
#include "gui/alert.h"
#include "gui/webpages.h"
#include "image/image.h"

namespace {

constexpr char kSection[] = "OverlayEffect";
constexpr char kBadImage[] = "Unable to load image.";
constexpr char kBadImageTitle[] = "Image Format Unknown";

// Loads the picture to prove that it can be read, and hands back its size. A null or empty path
// fails before any loading, and so does a picture whose width or height is not positive. The size
// is meaningful only when the result is true.
bool LoadsAsPicture(const char* path, int& width, int& height) {
  LImageBuffer image;
  if (!path || !path[0] || LImage::Load(image, path, 3000) == 0) return false;
  width = image.imf.iWidth;
  height = image.imf.iHeight;
  return width > 0 && height > 0;
}

// The folder part of a path, without its last separator.
void FolderOf(const char* path, char* out) {
  // "/home/u/a.png" becomes "/home/u", while "/a.png" becomes "/": a slash at the very start is
  // kept, because cutting it would leave an empty folder.
  snprintf(out, 260, "%s", path);
  if (char* slash = strrchr(out, '/')) *(slash == out ? slash + 1 : slash) = 0;
}

}  // namespace

const LDialog::OpenGenData LWatermarkDlg::kGenData{540, 402, "Watermark", true, DlgGendlgWATERMARK};

// Creates the controls relative to x0 and y0; without buttons, the help, OK and cancel row is left
// out so that the same layout can sit inside another dialog. The pixel panel and the alignment
// groups occupy the same area from y0 + 172 down, and EnableControls shows one of them at a time.
// The "50%" and "10%" texts are replaced once InitDialog has set the track bars.
void DlgGendlgWATERMARK(LDialog& d, int x0, int y0, bool buttons) {
  LInputFlags none;
  d.AddCheckBox(kWmIdEnabled, "Apply watermark to videos", x0 + 18, y0 + 14, 504, 20);
  d.AddStatic(kWmIdPathLabel, "File path:", x0 + 38, y0 + 42, 196, 18);
  d._AddInput(kWmIdPath, none, x0 + 243, y0 + 40, 234);
  d.AddButton(kWmIdBrowse, "...", 0, x0 + 486, y0 + 40, 36, 20);
  d.AddStatic(kWmIdOpacityLabel, "Opacity:", x0 + 38, y0 + 72, 205, 18);
  d.AddHTrackBar(kWmIdOpacity, LTrackBarFlags{}, x0 + 243, y0 + 70, 225, 0, 100);
  d.AddStatic(kWmIdOpacityText, "50%", x0 + 474, y0 + 72, 45, 18);
  d.AddHLine(kWmIdLine, x0 + 38, y0 + 106, 484);
  d.AddCheckBox(kWmIdKeepAspect, "Keep Aspect Ratio", x0 + 38, y0 + 116, 484, 20);
  d.AddPullDownList(kWmIdMode, x0 + 38, y0 + 142, 484);
  // The pixel panel first: made after the groups it would land inside them.
  d.AddStatic(kWmIdWidthLabel, "Width (pixels):", x0 + 65, y0 + 174, 358, 18);
  d.AddInputUpDown(kWmIdWidth, none, x0 + 432, y0 + 172, 90);
  d.AddStatic(kWmIdHeightLabel, "Height (pixels):", x0 + 65, y0 + 206, 358, 18);
  d.AddInputUpDown(kWmIdHeight, none, x0 + 432, y0 + 204, 90);
  d.AddStatic(kWmIdXLabel, "Horizontal position:", x0 + 65, y0 + 238, 358, 18);
  d.AddInputUpDown(kWmIdX, none, x0 + 432, y0 + 236, 90);
  d.AddStatic(kWmIdYLabel, "Vertical position:", x0 + 65, y0 + 270, 358, 18);
  d.AddInputUpDown(kWmIdY, none, x0 + 432, y0 + 268, 90);
  d.AddGroup(kWmIdHGroup, "Horizontal alignment", LGroupBoxFlags{}, x0 + 65, y0 + 172, 225, 108);
  d.AddRadioButton(kWmIdLeft, "Left", x0 + 77, y0 + 198, 199, 20);
  d.AddRadioButton(kWmIdCenter, "Center", x0 + 77, y0 + 224, 199, 20);
  d.AddRadioButton(kWmIdRight, "Right", x0 + 77, y0 + 250, 199, 20);
  d.AddGroup(kWmIdVGroup, "Vertical alignment", LGroupBoxFlags{}, x0 + 296, y0 + 172, 226, 108);
  d.AddRadioButton(kWmIdTop, "Top", x0 + 308, y0 + 198, 200, 20);
  d.AddRadioButton(kWmIdMiddle, "Middle", x0 + 308, y0 + 224, 200, 20);
  d.AddRadioButton(kWmIdBottom, "Bottom", x0 + 308, y0 + 250, 200, 20);
  d.AddStatic(kWmIdResizeLabel, "Resize:", x0 + 65, y0 + 290, 206, 18);
  d.AddHTrackBar(kWmIdResize, LTrackBarFlags{}, x0 + 271, y0 + 288, 205, 1, 100);
  d.AddStatic(kWmIdResizeText, "10%", x0 + 482, y0 + 290, 40, 18);
  d.AddStatic(kWmIdMarginLabel, "Watermark margin percentage:", x0 + 65, y0 + 326, 358, 18);
  d.AddInputUpDown(kWmIdMargin, none, x0 + 432, y0 + 324, 90);
  d.AddHLine(-1, x0 + 18, y0 + 356, 504);
  if (!buttons) return;
  d.AddHelpButton(x0 + 18, y0 + 366);
  d.AddOkButton(x0 + 422, y0 + 366, 100);
  d.AddCancelButton(x0 + 308, y0 + 366, 100);
}

LWatermarkDlg::~LWatermarkDlg() = default;

// Remembers width over height, for example 300 by 100 gives 3.0. A size that is not positive gives
// 0, which Command reads as no ratio, so the division there never meets a zero.
void LWatermarkDlg::TakeRatio(int width, int height) { dRatio = width > 0 && height > 0 ? double(width) / height : 0; }

void LWatermarkDlg::InitDialog() {
  static const ToolListItem kTips[] = {
      {kWmIdBrowse, "Browse Watermark File"},      {kWmIdOpacity, "Watermark Opacity"},
      {kWmIdResize, "Resize Watermark"},           {kWmIdMargin, "Change Watermark Margin"},
      {kWmIdWidth, "Watermark Width (pixels)"},    {kWmIdHeight, "Watermark Height (pixels)"},
      {kWmIdX, "Horizontal Watermark Position"},   {kWmIdY, "Vertical Watermark Position"},
  };
  AddTools(LToolTip(), kTips, sizeof kTips / sizeof kTips[0], nullptr, 0);
  _HandleTBChange(kWmIdOpacity, kWmIdOpacity, false);
  _HandleTBChange(kWmIdResize, kWmIdResize, false);
  // Ranges come before values. Sizes start at 1, since a size of 0 has no ratio, while positions
  // and the margin may be 0.
  UDInit(kWmIdMargin, 0, 100, 1);
  UDInit(kWmIdWidth, 1, 10000, 1);
  UDInit(kWmIdHeight, 1, 10000, 1);
  UDInit(kWmIdX, 0, 10000, 1);
  UDInit(kWmIdY, 0, 10000, 1);
  HandleUDChange(kWmIdWidth, kWmIdWidth);
  HandleUDChange(kWmIdHeight, kWmIdHeight);
  static const char* const kModes[] = {"Size and position in percentage of screen size", "Size and position in pixels",
                                       nullptr};
  PDLFill(kWmIdMode, kModes);

  SetCheck(kWmIdEnabled, LUserSettingGet<bool>(kSection, "Enabled", false));
  char path[260];
  _LUserSettingGetString(kSection, "SourcePath", "", path);
  SetText(kWmIdPath, path);
  const int alpha = LUserSettingGet<int>(kSection, "AlphaChannel", 128);
  // The setting holds 0 to 255 and the track bar 0 to 100. The default 128 gives 50.2, shown as
  // 50, and CmOk turns 50 back into 128.
  TBSetPosition(kWmIdOpacity, static_cast<int>(std::lround(alpha / 255.0 * 100.0)));
  SetCheck(kWmIdKeepAspect, LUserSettingGet<bool>(kSection, "KeepAspectRatio", true));
  char type[260];
  _LUserSettingGetString(kSection, "SettingsType", "Percent", type);
  // Any stored text other than "Percent" selects the pixel mode.
  PDLSetCurSel(kWmIdMode, strcmp(type, "Percent") == 0 ? 0 : 1);
  const int h = LUserSettingGet<int>(kSection, "HorizontalAlign", 2);
  // Stored alignments are 0, 1 and 2 in the order of the buttons; anything else falls to the last
  // one, as the default of 2 does. CmOk writes the same numbers.
  SetRadioItem(kWmIdLeft, kWmIdRight, h == 0 ? kWmIdLeft : h == 1 ? kWmIdCenter : kWmIdRight);
  const int v = LUserSettingGet<int>(kSection, "VerticalAlign", 2);
  SetRadioItem(kWmIdTop, kWmIdBottom, v == 0 ? kWmIdTop : v == 1 ? kWmIdMiddle : kWmIdBottom);
  UDSetInt(kWmIdMargin, LUserSettingGet<int>(kSection, "MarginXPercent", 1));
  TBSetPosition(kWmIdResize, LUserSettingGet<int>(kSection, "ResizeValue", 10));
  const int width = LUserSettingGet<int>(kSection, "WatermarkWidth", 100);
  const int height = LUserSettingGet<int>(kSection, "WatermarkHeight", 100);
  // While this is set, Command ignores size changes, so the stored width and height both stand as
  // they are, instead of one being recalculated from the other.
  bUpdating = true;
  UDSetInt(kWmIdWidth, width);
  UDSetInt(kWmIdHeight, height);
  UDSetInt(kWmIdX, LUserSettingGet<int>(kSection, "WatermarkPositionX", 5));
  UDSetInt(kWmIdY, LUserSettingGet<int>(kSection, "WatermarkPositionY", 5));
  bUpdating = false;
  // The ratio comes from the stored pair, after both fields are filled; the defaults 100 and 100
  // give 1.0.
  TakeRatio(width, height);
  // Run by hand to bring the percent texts in line with the track bar positions set above.
  Command(kWmIdOpacity, 0);
  Command(kWmIdResize, 0);
  EnableControls();
}

void LWatermarkDlg::EnableControls() {
  const bool on = GetCheck(kWmIdEnabled);
  // The range runs from the path to the last pixel label by id. The check box that switches the
  // watermark on has the id just below it and stays usable, otherwise the dialog could not be
  // switched back on.
  EnableControlRange(kWmIdPath, kWmIdYLabel, on);
  for (int id : {kWmIdMargin, kWmIdWidth, kWmIdHeight, kWmIdX, kWmIdY}) UDEnable(id, on);
  const bool percent = PDLGetCurSel(kWmIdMode) == 0;
  // These bounds are control ids: up to 132 lie the alignment groups, the resize bar and the
  // margin, and from 133 to 144 the pixel size and position. A new control must take an id inside
  // the range of its panel, or it will not be shown and hidden with it.
  ShowControlRange(117, 132, percent);
  ShowControlRange(133, 144, !percent);
}

void LWatermarkDlg::Command(int id, int) {
  char text[32];
  switch (id) {
    case kWmIdBrowse:
      CmBrowseWaterMark();
      break;
    case kWmIdOpacity:
    case kWmIdResize:
      // Both bars share this case, and both texts are rewritten whichever one moved.
      snprintf(text, sizeof text, "%d%%", TBGetPosition(kWmIdOpacity));
      SetStaticText(kWmIdOpacityText, text);
      snprintf(text, sizeof text, "%d%%", TBGetPosition(kWmIdResize));
      SetStaticText(kWmIdResizeText, text);
      break;
    case kWmIdKeepAspect:
      // Clicking the box takes the ratio from the sizes now in the fields, so what is kept is the
      // proportion the user sees at that moment.
      TakeRatio(GetInt(kWmIdWidthText), GetInt(kWmIdHeightText));
      break;
    case kWmIdWidth:
    case kWmIdWidthText:
    case kWmIdHeight:
    case kWmIdHeightText: {
      // The up-down and its text field have separate ids, and either may report the change; the
      // value is read from the text field in both cases.
      const bool byWidth = id == kWmIdWidth || id == kWmIdWidthText;
      const int value = GetInt(byWidth ? kWmIdWidthText : kWmIdHeightText);
      // Without a ratio (a size of 0 was shown) keeping the aspect changes nothing.
      if (value < 1 || value > 10000 || !GetCheck(kWmIdKeepAspect) || bUpdating || dRatio <= 0) break;
      // Writing the other field can bring a size command of its own. The flag makes that one stop
      // at the check above, so the two fields do not keep correcting each other. With a ratio of
      // 2.0, a typed width of 301 gives a height of 150, as the fraction is cut off.
      bUpdating = true;
      if (byWidth)
        UDSetInt(kWmIdHeight, static_cast<int>(value / dRatio));
      else
        UDSetInt(kWmIdWidth, static_cast<int>(value * dRatio));
      bUpdating = false;
      break;
    }
    default:
      break;
  }
}

// Checks before it writes, so a picture that fails to load leaves the path, the size and the
// remembered folder alone.
bool LWatermarkDlg::UseWatermarkFile(const char* path) {
  int width = 0, height = 0;
  if (!LoadsAsPicture(path, width, height)) {
    LAlert::DisplayOkError(hwndDlg, kBadImage, kBadImageTitle);
    return false;
  }
  SetText(kWmIdPath, path);
  char folder[260];
  FolderOf(path, folder);
  // Stored at once, not on OK, so the next browse starts in this folder even if the dialog is
  // cancelled.
  LUserSettingSetString(kSection, "SourceDir", folder);
  bUpdating = true;
  UDSetInt(kWmIdWidth, width);
  UDSetInt(kWmIdHeight, height);
  bUpdating = false;
  return true;
}

void LWatermarkDlg::CmBrowseWaterMark() {
  char pictures[260] = "";
  // The user's pictures folder is only the default, used until a "SourceDir" has been stored.
  LFile::GetUserPicturesFolder(pictures);
  char folder[260];
  _LUserSettingGetString(kSection, "SourceDir", pictures, folder);
  char path[260] = "";
  // Pairs of a name and its patterns, each ended by a zero character. The zero that C++ adds after
  // the literal closes the list, so the last written one must stay.
  static const char kFilter[] = "Image Files\0*.bmp;*.tga;*.icns;*.jpeg;*.jpg;*.png\0All Files\0*.*\0";
  if (!LFile::BrowseReadFilePath(hwndDlg, path, "Locate Image File", folder, kFilter, nullptr, nullptr, nullptr))
    return;
  UseWatermarkFile(path);
}

// Returning false keeps anything from being stored, because both checks come before the first
// write. They run only when the watermark is on: switching it off must work even if the picture
// has since been moved or deleted.
bool LWatermarkDlg::CmOk() {
  char path[260] = "";
  GetText(kWmIdPath, path, sizeof path);
  const bool on = GetCheck(kWmIdEnabled);
  if (on) {
    if (!LFile::TestFileExists(path)) {
      BubbleTipRun(kWmIdPath, "Invalid file path", 0, nullptr);
      return false;
    }
    int width = 0, height = 0;
    if (!LoadsAsPicture(path, width, height)) {
      LAlert::DisplayOkError(hwndDlg, kBadImage, kBadImageTitle);
      return false;
    }
  }
  LUserSettingSet<bool>(kSection, "Enabled", on);
  LUserSettingSetString(kSection, "SourcePath", path);
  // The reverse of the conversion in InitDialog: 0 gives 0, 50 gives 128 and 100 gives 255.
  LUserSettingSet<int>(kSection, "AlphaChannel",
                       static_cast<int>(std::lround(TBGetPosition(kWmIdOpacity) / 100.0 * 255.0)));
  LUserSettingSet<bool>(kSection, "KeepAspectRatio", GetCheck(kWmIdKeepAspect));
  // With the watermark off the path may be empty, and then there is no file to register.
  if (path[0]) LSandboxBookmarkManager::AddFilePathToSettings(path, false, "WatermarkOverlayEffectSourcePath");
  LUserSettingSetString(kSection, "SettingsType", PDLGetCurSel(kWmIdMode) == 1 ? "Pixels" : "Percent");
  LUserSettingSet<int>(kSection, "HorizontalAlign", GetCheck(kWmIdRight) ? 2 : GetCheck(kWmIdCenter) ? 1 : 0);
  LUserSettingSet<int>(kSection, "VerticalAlign", GetCheck(kWmIdBottom) ? 2 : GetCheck(kWmIdMiddle) ? 1 : 0);
  // The text field of an up-down has the next id after it, as kWmIdWidthText follows kWmIdWidth.
  // The one margin shown is stored for both directions.
  const int margin = GetInt(kWmIdMargin + 1);
  LUserSettingSet<int>(kSection, "MarginXPercent", margin);
  LUserSettingSet<int>(kSection, "MarginYPercent", margin);
  LUserSettingSet<int>(kSection, "ResizeValue", TBGetPosition(kWmIdResize));
  LUserSettingSet<int>(kSection, "WatermarkWidth", GetInt(kWmIdWidthText));
  LUserSettingSet<int>(kSection, "WatermarkHeight", GetInt(kWmIdHeightText));
  LUserSettingSet<int>(kSection, "WatermarkPositionX", GetInt(kWmIdX + 1));
  LUserSettingSet<int>(kSection, "WatermarkPositionY", GetInt(kWmIdY + 1));
  return true;
}

void LWatermarkDlg::CmHelp() { LOpenHelpPage(hwndDlg, "watermark"); }

bool OpenWatermarkDialog(WindowRef parent) {
  LWatermarkDlg dialog;
  return dialog.Open(parent);
}
