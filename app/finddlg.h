#pragma once
// "Find and Play": the recordings and snapshots folders in one sortable list,
// with the source and duration of each recording from the recordings log;
// play, view, save as, rename, delete, reveal and upload.
#include <cstdint>
#include <string>
#include <vector>

#include "app/recordingslog.h"
#include "gui/framewindow.h"
#include "gui/listview.h"

class MainDialog;

// Builds, runs and destroys the finder.
void OpenFindDialog(MainDialog& owner);

class FindDlg : public LFrameWindow, public LListViewSorter, public LListViewAlternateColorHandler {
 public:
  enum {
    kIdList = 100,
    kCmdClose = 1000,
    kCmdDelete = 1001,
    kCmdPlay = 1002,
    kCmdSaveAs = 1003,
    kCmdSelectAll = 1004,
    kCmdSnapshots = 1008,
    kCmdVideos = 1010,
    kCmdRefresh = 1011,
    kCmdRename = 1012,
    kCmdReveal = 1013,
    kCmdUpload = 1014,
    kCmdContextMenu = 1015,
    kCmdSelChanged = 1016,
    kCmdShare = 1020,
    kCmdShareVideo = 1021,
    kCmdShareSocial = 1022,
    kCmdSharePhoto = 1023,
  };

  // owner may be null (tests): nothing is played through a main window then.
  explicit FindDlg(MainDialog* owner);
  ~FindDlg() override;

  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override { return false; }
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;
  bool EvKeyDown(LKey key) override;
  void LayoutControls(int width, int height) override;
  int LVCompareFunc(LListViewSorter* sorter, char const* a, char const* b) override;

  void SetupList();
  void CmRename();
  void CmDelete();
  void CmSaveAs();
  void CmPlay();
  void CmUpload(int type);
  void DisplayContextMenu();
  void DisplayShareMenu();
  // The row's path (at most 259 characters) into out; false without one.
  bool GetFilePath(int row, char* out) const;
  void GetNumSelectedFiles(unsigned long& pictures, unsigned long& videos) const;
  // The row whose path equals path, -1 when none.
  int FindRow(char const* path) const;
  void SaveSortState() const;

  // Steps of the commands that need no questions: answer what happened.
  enum RenameResult { kRenameDone, kRenameSameName, kRenameEmpty, kRenameExists, kRenameFailed };
  // replace: an existing file at the new path may be deleted.
  RenameResult RenameRow(int row, char const* typed, bool replace, std::string& newPath);
  // Deletes the file of a row and its first log entry; false when the file stays.
  bool DeleteRowFile(char const* path);
  // Copies one file for Save As; 0 done, 1 stopped, 2 failed, 3 refused as the same file.
  int CopyForSaveAs(char const* source, char const* target);

  LRecordingsLog log;
  MainDialog* pMain;
  std::vector<std::string> paths;  // row data: an index into it
  bool bWindowReady = false;
  // Set by tests: the answer of the questions instead of asking (1 first button, 2 second).
  static int iTestAnswer;

 private:
  void ListFolder(char const* folder, bool videos);
  int Ask(char const* text, char const* caption, char const* yes, char const* no);
};
