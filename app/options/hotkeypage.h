#pragma once
// The "Hot-Keys" page of the preferences and its add-or-change dialog: hot
// keys bound to recording commands, stored in the user's hot-key list.
#include "gui/key.h"
#include "gui/listview.h"
#include "gui/widgets/propertysheet.h"

enum { kHotKeyCommandCount = 14 };
// Command names by number; 6 is empty (not offered). Ends with null.
extern const char* const kHotKeyCommandNames[kHotKeyCommandCount + 1];
// Keys the program itself uses; ten, then the empty key.
extern const LKey kHotKeyProgramKeys[11];
// Keys that may never become hot keys (packed).
extern const uint32_t kHotKeyReservedKeys[27];

class LHotKeyPage : public LPropertyPage, public LListViewSorter {
 public:
  enum {
    kIdEnabled = 18600,
    kIdGroup = 18601,
    kIdList = 18602,
    kIdAdd = 18604,
    kIdChange = 18605,
    kIdDelete = 18606,
    kCmdChangeSelected = 2003,
    kCmdSelectionChanged = 2004,
  };
  static const LDialog::OpenGenData kGenData;

  LHotKeyPage(const char* const* commandNames, const LKey* programKeys)
      : pCommandNames(commandNames), pProgramKeys(programKeys) {}

  // "Command" of the record at the position; -1 when there is none.
  static int MapHotKeyToCommand(unsigned position);

  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int code) override;
  int LVCompareFunc(LListViewSorter* sorter, char const* a, char const* b) override;

  void InitHotKeysList();
  void CmAdd();
  void CmChange();
  void CmRemove();

  const char* const* pCommandNames;
  const LKey* pProgramKeys;
};
void DlgGendlgLHOTKEYPAGE(LDialog& dialog, int x0, int y0, bool buttons);

class LAddHotKeyDialog : public LDialog {
 public:
  enum { kIdKeyGroup = 101, kIdKeyText = 103, kIdChangeKey = 104, kIdCommandGroup = 105, kIdCommand = 106 };

  LAddHotKeyDialog(int id, const char* const* commandNames, const LKey* programKeys, LKey keyBefore)
      : iId(id), keyBefore(keyBefore), pCommandNames(commandNames), pProgramKeys(programKeys) {}

  // True when OK stored a record.
  bool Open(WindowRef parent);
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void Command(int id, int code) override;
  void CmChangeKey();

  // The checks of OK in their order: 0 when the key may be stored for the
  // command, else the control to show the refusal at, with its title and text.
  static int Check(LKey chosen, LKey before, int command, const LKey* programKeys, const char** title,
                   const char** text);

  int iId;
  LKey key;
  LKey keyBefore;
  const char* const* pCommandNames;
  const LKey* pProgramKeys;
};
void DlgGendlgLHOTKEYCHANGECOMMAND(LDialog& dialog, int x0, int y0, bool buttons);
