/*
 * Implements the dialog that lists recorded videos and snapshots and acts on the selected ones.
 * Toolbar, shortcut keys, list events and popup menus arrive as command ids in Command, which
 * hands most work to the Cm methods. SetupList rebuilds the list from two folders and fills paths;
 * a row's item data is the index of its path there, so GetFilePath turns rows into files. The
 * recordings log, loaded in the constructor, supplies source and duration, follows renames and
 * deletions, and is saved in DestroyDialog if modified. Row numbers hold until the next SetupList
 * or sort.
 */
#include "app/finddlg.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/maindialog.h"
#include "app/settings.h"
#include "app/videopreview.h"
#include "base/gen/component.h"
#include "base/gen/datetime.h"
#include "base/gen/file.h"
#include "base/gen/folderiter.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "gui/alert.h"
#include "gui/iconids.h"
#include "gui/widgets/imageviewer.h"
#include "gui/mainmenu.h"
#include "gui/qt/property.h"
#include "gui/menu.h"
#include "gui/widgets/progressdialog.h"
#include "gui/widgets/smalldialogs.h"
#include "gui/texthelpers.h"
#include "gui/webpages.h"
#include "image/image.h"
#include "encode/videofile.h"
#include "net/openssl/sslbinding.h"
#include "net/uploaddialog.h"
#include "net/videoexport.h"

namespace {

constexpr char kSection[] = "FindPlay";
constexpr char kColumnsSection[] = "FindDialogListView";
constexpr char kHelpPage[] = "recordingslist";
constexpr int kColumnCount = 7;
// Positions in kColumns. ListFolder and LVCompareFunc address columns 1 to 3 by plain number, so
// reordering the table means changing those places too.
constexpr int kColDevice = 4, kColDuration = 5, kColStatus = 6;

// The entry with the null name ends the table, since LVInit is given no count. The seven entries
// before it have to agree with kColumnCount, which LayoutControls uses for resizing.
const LVColDynamicGlobal kColumns[] = {
    {"Name", 20, 1, false},         {"Format", 7, 4, false},   {"Date Created", 15, 4, false},
    {"Size", 7, 4, false},          {"Video Source", 15, 4, false}, {"Duration", 10, 4, false},
    {"Status", 10, 4, false},       {nullptr, 0, 0, false},
};

// Shared by the toolbar, EvKeyDown and the context menu, so a changed shortcut has to make sense
// in all three.
const LKeyToCommandMap kKeys[] = {
    {0x01, kLModCommand, 's', FindDlg::kCmdSaveAs},
    {49, 0, ' ', FindDlg::kCmdPlay},
    {51, kLModCommand, 8, FindDlg::kCmdDelete},
    {53, 0, 0, FindDlg::kCmdClose},
    {0x0F, kLModCommand, 'r', FindDlg::kCmdRefresh},
    {120, 0, 16, FindDlg::kCmdRename},
    {0x00, kLModCommand, 'a', FindDlg::kCmdSelectAll},
    {0x1F, kLModCommand, 'o', FindDlg::kCmdVideos},
    {0x1F, kLModShift, 'o', FindDlg::kCmdSnapshots},
    {0x20, kLModCommand, 'u', FindDlg::kCmdUpload},
};
constexpr unsigned long kKeyCount = sizeof kKeys / sizeof kKeys[0];

// EnableControls switches Play, Save As, Delete and Share by their ids; the two folder buttons do
// not depend on a selection.
const LToolBar::ToolBarItem kToolBar[] = {
    {LToolBar::kKindButton, FindDlg::kCmdPlay, kIconPlay, "Play", "Play/View",
     "Play the selected recording or view the selected snapshot", 0, 0},
    {LToolBar::kKindButton, FindDlg::kCmdSaveAs, kIconDisk, "SaveAs", "Save As...",
     "Save the selected recordings and snapshots", 0, 0},
    {LToolBar::kKindButton, FindDlg::kCmdDelete, kIconBin, "Delete", "Delete",
     "Delete the selected recordings and snapshots", 0, 0},
    {LToolBar::kKindButton, FindDlg::kCmdVideos, kIconVideosFolder, "Videos", "Videos", "Open videos folder", 0, 0},
    {LToolBar::kKindButton, FindDlg::kCmdSnapshots, kIconSnapshotsFolder, "Snapshots", "Snapshots",
     "Open snapshots folder", 0, 0},
    {LToolBar::kKindDropDown, FindDlg::kCmdShare, kIconShare, "Share", "Share", "Share recorded videos", 0, 0},
};
constexpr unsigned long kToolBarCount = sizeof kToolBar / sizeof kToolBar[0];

// Expects the extension with its leading dot and ignores case: ".JPG" matches, "jpg" does not.
bool IsPictureExtension(char const* ext) { return strcasecmp(ext, ".jpg") == 0 || strcasecmp(ext, ".png") == 0; }

}  // namespace

int FindDlg::iTestAnswer = 0;

void OpenFindDialog(MainDialog& owner) {
  FindDlg dialog(&owner);
  dialog.Open(owner.hwndDlg, "FindDialog", 120, 20, 120, 10, true);
}

// The log starts without a path and gets it here, cut to the size of its buffer. The check of the
// file runs before Load, with a null parent window when there is no owner.
FindDlg::FindDlg(MainDialog* owner) : log(""), pMain(owner) {
  char path[260];
  LFile::GetUserDataFolderApp(path);
  LFile::_MakeFilePath(path, path, "recordings.log");
  LStringCopyCut(log.szPath, path, sizeof log.szPath);
  LRecordingsLogCheck(owner ? owner->hwndDlg : nullptr, path);
  log.Load();
}

FindDlg::~FindDlg() = default;

// Answers 1 for the first button and 2 for the second. A nonzero iTestAnswer is returned without
// opening an alert, so callers compare with 1 to go ahead.
int FindDlg::Ask(char const* text, char const* caption, char const* yes, char const* no) {
  if (iTestAnswer) return iTestAnswer;
  return LAlertWithButtonText::DisplayOkCancel(hwndDlg, text, caption, yes, no) ? 1 : 2;
}

void FindDlg::InitDialog() {
  SetCaption("Find and Play");
  SetToolBar(*this, kToolBar, kToolBarCount, kKeys, kKeyCount);
  LListFlags flags;
  flags.bSortableHeader = 1;
  flags.bNoIcon = 1;
  AddList(kIdList, flags);
  LVInit(kIdList, kColumns, kColumnsSection);
  LVSetStyleDefaultText(kIdList, "You don't have any recordings yet.");
  LVSorterInit(*this, kIdList);
  LVAlternateColorInit(*this, kIdList, LGuiColorRef(0xF400, 0xF400, 0xF400));
  // The list reports a double click, a row's context click and a selection change as ordinary
  // command ids, which Command then handles like toolbar clicks.
  ControlRef list = FindControlHandle(kIdList);
  LQtSetPropertyValue(list, kLTagListDoubleClickCmd, static_cast<int32_t>(kCmdPlay));
  LQtSetPropertyValue(list, kLTagListRowContextCmd, static_cast<int32_t>(kCmdContextMenu));
  LQtSetPropertyValue(list, kLTagListSelChangeCmd, static_cast<int32_t>(kCmdSelChanged));
  // Runs while bWindowReady is still false, so the EnableControls call at its end does nothing;
  // the one at the end of this method sets the first real button state.
  SetupList();
  bWindowReady = true;
  if (LVGetCount(kIdList) > 0) {
    LVSetCurSel(kIdList, 0);
    LVEnsureVisible(kIdList, 0);
  }
  EnableControls();
}

// The sort state is read from the list view, so it has to be saved before LVDestroy. With paths
// emptied, GetFilePath answers false for whatever row is still asked about.
void FindDlg::DestroyDialog() {
  paths.clear();
  SaveSortState();
  // Written over a fresh read, so entries added meanwhile stay.
  if (log.IsModified()) log.Save();
  LVDestroy(kIdList, kColumnsSection);
  LFrameWindow::DestroyDialog();
}

void FindDlg::CmHelp() { LOpenHelpPage(hwndDlg, kHelpPage); }

// Without a list view or a chosen sort column, the stored values stay as they are. SetupList reads
// both values back.
void FindDlg::SaveSortState() const {
  if (!pListView || pListView->GetSortColumn() < 0) return;
  LUserSettingSet<int>(kSection, "LVColumn", pListView->GetSortColumn());
  LUserSettingSet<int>(kSection, "LVAscending", pListView->GetSortOrder() == 1 ? 1 : 0);
}

// Play needs exactly one selected row, the other three at least one. With three rows selected,
// Play is off while Save As, Delete and Share are on.
void FindDlg::EnableControls() {
  if (!bWindowReady) return;
  const int selected = LVGetSelCount(kIdList);
  EnableToolBarItem(kCmdPlay, selected == 1);
  EnableToolBarItem(kCmdSaveAs, selected >= 1);
  EnableToolBarItem(kCmdDelete, selected >= 1);
  EnableToolBarItem(kCmdShare, selected >= 1);
}

bool FindDlg::EvKeyDown(LKey key) { return MapKeyToCommand(key, kKeys, kKeyCount); }

void FindDlg::LayoutControls(int width, int height) {
  int x = 0, y = 0, w = width, h = height;
  _LayoutBase(x, y, w, h);
  MoveControlPixels(kIdList, x, y, w, h);
  LVResizeColumns(kIdList, kColumnCount, 0, 160);
}

// The size column holds formatted text, which plain text order would sort wrongly, so
// LFindCompareSizes gets the first try. Its result is for ascending order and is negated
// otherwise: -1 becomes 1 when the sort order is not 1. If it cannot compare the two texts, the
// general comparison decides.
int FindDlg::LVCompareFunc(LListViewSorter* sorter, char const* a, char const* b) {
  int result = 0;
  if (pListView && pListView->GetSortColumn() == 3 && LFindCompareSizes(a, b, result))
    return pListView->GetSortOrder() == 1 ? result : -result;
  return LListViewSorter::LVCompareFunc(sorter, a, b);
}

void FindDlg::Command(int id, int) {
  char path[260];
  switch (id) {
    case kCmdClose:
      Close(0);
      return;
    case kCmdDelete:
      CmDelete();
      return;
    case kCmdPlay:
      CmPlay();
      return;
    case kCmdSaveAs:
      CmSaveAs();
      return;
    case kCmdSelectAll:
      LVSelectAll(kIdList);
      EnableControls();
      return;
    case kCmdSnapshots:
      LSettings::GetSnapshotFolderPath(path);
      LRevealInFinder(path);
      return;
    case kCmdVideos:
      LSettings::GetVideoFolderPath(path);
      LRevealInFinder(path);
      return;
    case kCmdRefresh:
      SetupList();
      return;
    case kCmdRename:
      CmRename();
      return;
    case kCmdReveal:
      if (GetFilePath(LVGetCurSel(kIdList), path)) LRevealInFinder(path);
      return;
    case kCmdUpload:
      // -1 keeps the upload type stored in the export settings; the share commands below pass a
      // fixed type instead.
      CmUpload(-1);
      return;
    case kCmdContextMenu:
      DisplayContextMenu();
      return;
    case kCmdSelChanged:
      EnableControls();
      return;
    case kCmdShare:
      DisplayShareMenu();
      return;
    case kCmdShareVideo:
      CmUpload(5);
      return;
    case kCmdShareSocial:
      CmUpload(8);
      return;
    case kCmdSharePhoto:
      CmUpload(9);
      return;
    default:
      return;
  }
}

// Goes through the item data rather than the row number, because sorting moves rows while paths
// keeps its order. Row -1, as from an empty selection, is refused, and out is then an empty
// string. The caller's buffer must hold 260 characters.
bool FindDlg::GetFilePath(int row, char* out) const {
  out[0] = 0;
  if (row < 0 || row >= LVGetCount(kIdList)) return false;
  const unsigned index = LVGetItemData(kIdList, row);
  if (index >= paths.size()) return false;
  LStringCopyCut(out, paths[index].c_str(), 260);
  return out[0] != 0;
}

// Compares the whole path, case included, so equal names in the video and snapshot folders are not
// confused.
int FindDlg::FindRow(char const* path) const {
  char p[260];
  for (int row = 0; row < LVGetCount(kIdList); ++row)
    if (GetFilePath(row, p) && strcmp(p, path) == 0) return row;
  return -1;
}

// A selected file that is neither a picture by IsPictureExtension nor a supported video is counted
// in neither total.
void FindDlg::GetNumSelectedFiles(unsigned long& pictures, unsigned long& videos) const {
  pictures = videos = 0;
  char path[260], ext[260];
  for (int row = 0; row < LVGetCount(kIdList); ++row) {
    if (!LVGetSel(kIdList, row) || !GetFilePath(row, path)) continue;
    LFile::_GetFileExtensionFromPath(ext, path);
    if (IsPictureExtension(ext))
      ++pictures;
    else if (LVidSourceIsSupported(ext))
      ++videos;
  }
}

// Appends the files of one folder to the list and to paths without clearing either, so SetupList
// can call it once per folder. Hidden names, anything but regular files, and files of zero bytes
// are left out.
void FindDlg::ListFolder(char const* folder, bool videos) {
  LFile::FolderIterator it;
  for (it.Open(folder, "*"); it.IsOpen(); it.Next()) {
    char const* name = it.GetFileName();
    if (!name[0] || name[0] == '.') continue;
    char path[260];
    if (!it.GetFilePath(path)) continue;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
    // The same loop serves both folders; videos selects which name test a file has to pass.
    if (videos ? !LFindIsVideoName(name) : !LImage::IsLoadableImageName(name)) continue;
    char base[260], ext[260], created[64], size[64];
    LFile::_GetFileNameFromPath(base, path);
    LFile::_GetFileExtensionFromPath(ext, path);
    LDateTime(LFile::GetFileCreateTime(path)).GetDateTime(created);
    LFile::GetSizeFormattedBytes(static_cast<uint64_t>(st.st_size), size);
    const int row = LVAddString(kIdList, base);
    // The index is taken before the path is appended: with 5 paths stored, the new row gets 5,
    // which is where emplace_back puts its path.
    LVSetItemData(kIdList, row, static_cast<unsigned>(paths.size()));
    paths.emplace_back(path);
    LVSetColumnString(kIdList, row, 1, ext);
    LVSetColumnString(kIdList, row, 2, created);
    LVSetColumnString(kIdList, row, 3, size);
    if (videos) {
      // The lookup takes the creation time as well as the path, in the same text form as shown in
      // the date column. Without a matching entry, source and duration stay blank, and CmPlay then
      // passes 0 as the known duration.
      if (LRecordingsLog::Entry const* entry = log.Find(path, created)) {
        LVSetColumnString(kIdList, row, kColDevice, entry->device.c_str());
        LVSetColumnString(kIdList, row, kColDuration, entry->duration.c_str());
      }
    }
  }
}

// Rebuilds everything from disk and carries the selection across by path, since both row numbers
// and path indexes are assigned anew. Files that are gone simply drop out of the selection.
void FindDlg::SetupList() {
  std::vector<std::string> selected;
  char path[260];
  for (int row = 0; row < LVGetCount(kIdList); ++row)
    if (LVGetSel(kIdList, row) && GetFilePath(row, path)) selected.emplace_back(path);
  // The selected paths must have been collected by now, because GetFilePath needs both the rows
  // and this vector.
  paths.clear();
  LVClear(kIdList);
  char folder[260];
  LSettings::GetVideoFolderPath(folder);
  if (LFile::TestFolderExists(folder)) ListFolder(folder, true);
  LSettings::GetSnapshotFolderPath(folder);
  if (LFile::TestFolderExists(folder)) ListFolder(folder, false);
  if (pListView) {
    // Without a stored column, or with a negative one, the list sorts by creation date, and
    // descending unless ascending was stored.
    int column = LUserSettingGet<int>(kSection, "LVColumn", 2);
    if (column < 0) column = 2;
    pListView->Sort(column, LUserSettingGet<int>(kSection, "LVAscending", 0) != 0);
  }
  // Done after sorting, so that FindRow returns the rows' final positions.
  for (std::string const& p : selected) {
    const int row = FindRow(p.c_str());
    if (row >= 0) LVSetSel(kIdList, row, true);
  }
  EnableControls();
}

// Keeps folder and extension and changes only the base name: "/v/a.avi" with "b" typed becomes
// "/v/b.avi". newPath is filled as soon as the target is known, thus also for kRenameExists and
// later failures, but not when the name is rejected. The row must still belong to the current
// list, because its path and log columns are read from it.
FindDlg::RenameResult FindDlg::RenameRow(int row, char const* typed, bool replace, std::string& newPath) {
  char oldPath[260], folder[260], name[260], ext[260], clean[260];
  if (!GetFilePath(row, oldPath)) return kRenameFailed;
  LFile::_GetFolderFromPath(folder, oldPath);
  LFile::_GetFileNameFromPath(name, oldPath);
  LFile::_GetFileExtensionFromPath(ext, oldPath);
  const int cleaned = LFindCleanNewName(typed, name, folder, ext, clean);
  if (cleaned == 1) return kRenameSameName;
  if (cleaned == 2) return kRenameEmpty;
  char target[260];
  LFile::_MakeFilePath(target, folder, clean, ext);
  newPath = target;
  const bool existed = LFile::TestFileExists(target);
  // A target equal to the old path is the file itself and must not be deleted as an obstacle. For
  // another existing file, the caller has to ask first and call again with replace set; its log
  // entry goes along with it.
  if (existed && strcmp(target, oldPath) != 0) {
    if (!replace) return kRenameExists;
    if (unlink(target) != 0) return kRenameFailed;
    log.RemoveFirst(target);
  }
  if (!LFile::RenameFile(oldPath, target)) return kRenameFailed;
  // The log identifies a recording by path and creation time, so the renamed file needs a new
  // entry. Source and duration come from the list row, which still shows the values of the old
  // entry.
  if (log.IsUsable()) {
    char created[64], device[260], duration[260];
    LDateTime(LFile::GetFileCreateTime(target)).GetDateTime(created);
    LVGetColumnString(kIdList, row, kColDevice, device);
    LVGetColumnString(kIdList, row, kColDuration, duration);
    log.Append(target, created, device, duration);
    log.RemoveFirst(oldPath);
  }
  return kRenameDone;
}

void FindDlg::CmRename() {
  if (LVGetSelCount(kIdList) != 1) return;
  const int row = LVGetCurSel(kIdList);
  char path[260], name[260];
  if (!GetFilePath(row, path)) return;
  LFile::_GetFileNameFromPath(name, path);
  if (!LTextEdit(name, "Rename File", hwndDlg, "Enter File Name:", kHelpPage)) return;
  std::string newPath;
  // The first try never replaces anything. If the name is taken, the same row is tried again after
  // the user agrees; the list has not been rebuilt in between, so the row number still fits.
  RenameResult r = RenameRow(row, name, false, newPath);
  if (r == kRenameExists) {
    if (Ask("Another file with the same name and format already exists. Do you want to replace it? ", "File Exists",
            "Replace", "Cancel") != 1)
      return;
    r = RenameRow(row, name, true, newPath);
  }
  switch (r) {
    case kRenameSameName:
      LAlert::DisplayOkInfo(hwndDlg, "Please use a different filename.", "Name Invalid");
      return;
    case kRenameEmpty:
      LAlert::DisplayOkInfo(hwndDlg, "The name must contain text.", "Name Invalid");
      return;
    case kRenameFailed:
    case kRenameExists:
      break;
    case kRenameDone:
      break;
  }
  SetupList();
  // SetupList restores the selection by old path, which a renamed file no longer has, so the row
  // is looked up under its new path. An empty newPath matches no row.
  const int found = FindRow(newPath.c_str());
  if (found >= 0) {
    LVSetCurSel(kIdList, found);
    LVEnsureVisible(kIdList, found);
  }
}

// A path that is no longer a file skips the unlink but still loses its log entry and counts as
// success.
bool FindDlg::DeleteRowFile(char const* path) {
  if (LFile::IsFile(path) && unlink(path) != 0) return false;
  log.RemoveFirst(path);
  return true;
}

void FindDlg::CmDelete() {
  const int current = LVGetCurSel(kIdList);
  if (current < 0 || LVGetCount(kIdList) == 0) return;
  if (Ask("Are you sure you want to delete the file(s) permanently?", TAVIO_PRODUCT_NAME, "Delete", "Cancel") != 1)
    return;
  char path[260];
  // Rows stay in the list while files are deleted, so the indexes remain valid throughout the
  // loop; SetupList removes them afterwards.
  for (int row = 0; row < LVGetCount(kIdList); ++row) {
    if (!LVGetSel(kIdList, row) || !GetFilePath(row, path)) continue;
    if (!DeleteRowFile(path)) LAlert::DisplayOkError(hwndDlg, "The file could not be deleted.", TAVIO_PRODUCT_NAME);
  }
  // SetupList sorts by the stored settings, so a sort order chosen since the last save would be
  // lost without this.
  SaveSortState();
  SetupList();
  const int count = LVGetCount(kIdList);
  if (count > 0) {
    // Selects the row that moved up into the old position, or the last one: deleting row 4 of five
    // leaves a count of 4, so row 3 is selected.
    const int row = current < count ? current : count - 1;
    LVSetCurSel(kIdList, row);
    LVEnsureVisible(kIdList, row);
  }
  EnableControls();
}

int FindDlg::CopyForSaveAs(char const* source, char const* target) {
  // A copy onto the file itself would truncate it.
  if (LFile::IsSameFile(source, target)) return 3;
  LProcessCopyFile job{source, target};
  // The cast relies on the process results having the values 0 to 2 documented for this method; 3
  // is its own addition.
  return static_cast<int>(ProcessRunAsDialog(hwndDlg, "Save Recording", job));
}

// One selected file gets a save dialog with a free choice of name; several get a folder dialog and
// keep their names. Both remember the folder for next time.
void FindDlg::CmSaveAs() {
  const int selected = LVGetSelCount(kIdList);
  if (selected < 1) return;
  char folder[260], movies[260];
  LFile::GetUserVideoFolder(movies);
  _LUserSettingGetString(kSection, "SaveFolder", movies, folder);
  char source[260], file[260], ext[260], message[800];
  if (selected == 1) {
    if (!GetFilePath(LVGetCurSel(kIdList), source) || !LFile::TestFileExists(source)) return;
    LFile::_GetFileFromPath(file, source);
    LFile::_GetFileExtensionFromPath(ext, source);
    char target[260];
    LFile::_MakeFilePath(target, folder, file);
    char filter[300];
    const char* bare = ext[0] == '.' ? ext + 1 : ext;
    // The filter is a pair of strings with embedded zeros, so the return value is needed to find
    // its end. For ".mp4", snprintf counts 17 characters and puts its terminator at index 17; the
    // next line adds another zero at 18. The index is clamped to the buffer if the text was cut.
    const int n = snprintf(filter, sizeof filter, "All Files%c*%s;%c", 0, ext, 0);
    filter[n + 1 < static_cast<int>(sizeof filter) ? n + 1 : sizeof filter - 1] = 0;
    if (!LFile::BrowseSaveFilePathOverwrite(hwndDlg, target, "Save Recording As...", folder, filter, bare)) return;
    char chosen[260];
    LFile::_GetFolderFromPath(chosen, target);
    LUserSettingSetString(kSection, "SaveFolder", chosen);
    if (CopyForSaveAs(source, target) == 3) {
      snprintf(message, sizeof message, "\"%s\" cannot be saved onto itself.", target);
      LAlert::DisplayOkError(hwndDlg, message, "Error");
    }
    return;
  }
  if (!LFile::BrowseFolder(hwndDlg, folder, "Save recordings into folder...", nullptr)) return;
  for (int row = 0; row < LVGetCount(kIdList); ++row) {
    if (!LVGetSel(kIdList, row) || !GetFilePath(row, source) || !LFile::TestFileExists(source)) continue;
    LFile::_GetFileFromPath(file, source);
    char target[260];
    LFile::_MakeFilePath(target, folder, file);
    // The file itself is skipped: copying it onto itself would truncate it.
    if (LFile::IsSameFile(source, target)) continue;
    if (LFile::TestFileExists(target)) {
      snprintf(message, sizeof message, "File \"%s\" already exists. Do you want to overwrite it?", target);
      // Skip leaves out just this file and goes on with the next one.
      if (Ask(message, "File Already Exists", "Overwrite", "Skip") != 1) continue;
    }
    // A stopped or failed copy ends the whole run; files copied before it stay, and the folder is
    // still remembered.
    if (CopyForSaveAs(source, target) != 0) break;
  }
  LUserSettingSetString(kSection, "SaveFolder", folder);
}

void FindDlg::CmPlay() {
  if (LVGetSelCount(kIdList) != 1) return;
  const int row = LVGetCurSel(kIdList);
  char path[260];
  if (!GetFilePath(row, path)) return;
  // Pictures go to the image viewer and return here, before the conversion setting is touched.
  if (LImage::IsLoadableImageName(path)) {
    LImageBuffer picture;
    LImage::Load(picture, path, 3000);
    if (picture.IsValid()) {
      LImageViewer viewer(picture, path, true, 10);
      viewer.Open(hwndDlg);
    }
    return;
  }
  char ext[260], component[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  const bool installed = LComponentGetPathDownload("ffmpeg19", component, nullptr);
  const bool remembered = LUserSettingGet<int>("Conversions", "UseLibavcodec", 1) != 0;
  // Changes a stored setting for the duration of the playback: on for .swf or when the component
  // path was obtained, off otherwise. The remembered value has to be written back on each path
  // that leaves after this line.
  LUserSettingSet<int>("Conversions", "UseLibavcodec", (strcasecmp(ext, ".swf") == 0 || installed) ? 1 : 0);
  char durationText[260];
  LVGetColumnString(kIdList, row, kColDuration, durationText);
  int known = 0;
  if (durationText[0]) {
    const LDayTimeMillisec d(durationText);
    // Computed in 64 bits and then clamped to the int range: 75 seconds and 500 milliseconds give
    // 75500, while anything above 2147483647, about 24.8 days, is cut to that value.
    const int64_t ms = int64_t{d.iSeconds} * 1000 + d.iMilliseconds;
    known = ms > 2147483647 ? 2147483647 : (ms < 0 ? 0 : static_cast<int>(ms));
  }
  {
    // The inner block destroys the player before the setting is restored below.
    TavioVideoPreview player(pMain, path, known);
    player.Open(hwndDlg);
  }
  LUserSettingSet<int>("Conversions", "UseLibavcodec", remembered ? 1 : 0);
  SetupList();
}

// Uploads the selected rows one after another, pictures unchanged and videos through LVideoExport,
// and writes the outcome into the status column. A type of -1 means the stored one.
void FindDlg::CmUpload(int type) {
  if (LVGetCurSel(kIdList) < 0 || LVGetCount(kIdList) == 0) return;
  char component[260] = {};
  if (!LSSLDownloadComponent(hwndDlg, component)) {
    LAlert::DisplayOkError(hwndDlg, "Failed to download 'openssl' component needed for uploading the files.",
                           "Download install-on-demand");
    return;
  }
  LVideoExportSettings settings;
  settings.Load("");
  if (type == -1) type = settings.iType;
  settings.iType = type;
  std::vector<int> rows;
  for (int row = 0; row < LVGetCount(kIdList); ++row)
    if (LVGetSel(kIdList, row)) rows.push_back(row);
  bool eachFile = true;
  if (rows.size() > 1)
    eachFile = Ask("More than one file is selected for upload. Do you want to apply different upload settings to each "
                   "file (the upload dialog will be opened every time) or do you want to apply the same upload "
                   "settings for all files (the upload dialog will be opened only once)?",
                   TAVIO_PRODUCT_NAME, "Each file", "All files") == 1;
  int uploaded = 0, failed = 0;
  bool asked = false;
  char message[800];
  // Works on row numbers collected beforehand. The list must not be rebuilt inside this loop, or
  // the status texts would land on other rows.
  for (int row : rows) {
    char path[260], ext[260];
    if (!GetFilePath(row, path) || !LFile::TestFileExists(path)) continue;
    // With separate settings the dialog opens for each file, otherwise just for the first one that
    // still exists. Cancelling it leaves the method at once, without a summary and without saving
    // the settings.
    if (eachFile || !asked) {
      char name[260];
      if (eachFile || rows.size() == 1)
        LFile::_GetFileFromPath(name, path);
      else
        snprintf(name, sizeof name, "Multiple Files");
      LUploadDialog dialog(settings);
      if (!dialog.Open(hwndDlg, name)) return;
      // Reset after each dialog, whatever was chosen there, so the upload does not ask for the
      // file's deletion.
      settings.upload.bDeleteFile = false;
      asked = true;
    }
    LFile::_GetFileExtensionFromPath(ext, path);
    LProcessResult r = kLProcessFailed;
    if (IsPictureExtension(ext)) {
      if (settings.iType == kLExportYouTube) {
        snprintf(message, sizeof message, "%s upload failed.\n Youtube does not accept image files.", path);
        LAlert::DisplayOkWarning(hwndDlg, message, TAVIO_PRODUCT_NAME);
        LVSetColumnString(kIdList, row, kColStatus, "Uploading failed");
        ++failed;
        continue;
      }
      // The picture goes as it is; the dialog's export path stays for the next files.
      char exportPath[260];
      LStringCopyCut(exportPath, settings.upload.szFilePath, sizeof exportPath);
      LStringCopyCut(settings.upload.szFilePath, path, sizeof settings.upload.szFilePath);
      // Constructed after szFilePath was set to the picture and run before the export path is put
      // back.
      LVideoExportProcessUploadData upload(settings);
      r = ProcessRunAsDialogWithETA(hwndDlg, "Uploading...", "Are you sure you want to cancel the operation?", upload);
      LStringCopyCut(settings.upload.szFilePath, exportPath, sizeof settings.upload.szFilePath);
    } else {
      // The preset has to be in the settings before GetVideoOutputSettings derives the output
      // format from them.
      if (settings.iType == kLExportYouTube)
        snprintf(settings.upload.youtube.szPreset, sizeof settings.upload.youtube.szPreset, "YouTube 720p");
      LVideoOutputSettings output(-1, "VideoOutput");
      LVideoFormat format;
      settings.GetVideoOutputSettings(output, format);
      LVideoExportProcessData job(settings, output);
      LStringCopyCut(job.szSourcePath, path, sizeof job.szSourcePath);
      LProcessInterfaceVoid quiet;
      LVideoFile::OpenFFMPEGSource(quiet, path, job.videoSource, job.soundSource);
      r = LVideoExport(job, hwndDlg);
    }
    if (r == kLProcessDone) {
      LVSetColumnString(kIdList, row, kColStatus, "Uploading successful");
      ++uploaded;
      continue;
    }
    // Cancelling one upload ends the run for the remaining rows as well, and the file counts as
    // neither uploaded nor failed.
    if (r == kLProcessStopped) {
      LAlert::DisplayOkWarning(hwndDlg, "Uploading canceled", "Uploading canceled");
      LVSetColumnString(kIdList, row, kColStatus, "Uploading canceled");
      break;
    }
    if (settings.iType != kLExportYouTube) {
      snprintf(message, sizeof message, "Failed to upload %s", settings.upload.szFilePath);
      LAlert::DisplayOkError(hwndDlg, message, "Error");
    }
    LVSetColumnString(kIdList, row, kColStatus, "Uploading failed");
    ++failed;
    // With shared settings, a failed upload ends the run; with separate settings, the next file
    // gets its own dialog and another chance.
    if (!eachFile) break;
  }
  if (uploaded == 0) {
    LAlert::DisplayOkError(hwndDlg, "Uploading failed", TAVIO_PRODUCT_NAME);
  } else {
    // The total covers files that succeeded or failed: 2 uploaded and 1 failed give "2 of 3". Rows
    // skipped because their file is missing are not in it.
    snprintf(message, sizeof message, "Successfully uploaded %d of %d files", uploaded, uploaded + failed);
    LAlert::DisplayOkInfo(hwndDlg, message, TAVIO_PRODUCT_NAME);
  }
  settings.Save();
}

void FindDlg::DisplayContextMenu() {
  const int selected = LVGetSelCount(kIdList);
  LPopupMenu menu(kKeys, kKeyCount);
  menu.AppendMenuItem(kCmdPlay, "Play");
  menu.AppendMenuItem(kCmdSaveAs, "Save As...");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdDelete, "Delete");
  menu.AppendMenuItem(kCmdRename, "Rename");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdUpload, "Upload");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdRefresh, "Refresh");
  menu.AppendMenuItem(kCmdSelectAll, "Select All");
  menu.AppendMenuItem(kCmdReveal, "Reveal in File Manager");
  // Commands that work on a single file need exactly one selected row, those in the next line at
  // least one. Refresh and Select All stay available without a selection.
  for (int id : {kCmdPlay, kCmdRename, kCmdReveal}) menu.EnableMenuItem(id, selected == 1);
  for (int id : {kCmdSaveAs, kCmdDelete, kCmdUpload}) menu.EnableMenuItem(id, selected >= 1);
  DisplayPopupMenu(menu);
}

void FindDlg::DisplayShareMenu() {
  LPopupMenu menu;
  menu.AppendMenuItem(kCmdShareVideo, "Share Video on YouTube");
  menu.AppendMenuItem(kCmdShareSocial, "Share Video on Facebook");
  menu.AppendMenuItem(kCmdSharePhoto, "Share Video on Flickr");
  RECT r{};
  // Opens the menu at the lower left corner of the Share button like a drop-down, or at the
  // default place when the button's bounds are not available.
  if (GetToolBarItemBounds(kCmdShare, r)) {
    LPoint p{r.left, r.bottom};
    DisplayPopupMenuAtPointLeftAlign(menu, p);
  } else {
    DisplayPopupMenu(menu);
  }
}
