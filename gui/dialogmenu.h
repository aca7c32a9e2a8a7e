#pragma once
// A dialog that offers a list of choices as command links, each with a title
// and a description under it, with an optional check box and a Cancel button.
#include "gui/window.h"

struct LDialogMenuItem {
  int id;  // at least 1; an id below 1 ends the list
  char const* title;
  char const* description;  // may be null
};

class LDialogMenu : public LDialog {
 public:
  LDialogMenu(WindowRef parent, char const* caption, char const* text, char const* secondText,
              LDialogMenuItem const* items, int defaultId, bool closeBox);

  // The chosen item's id, -1 when cancelled.
  int Run();

  void InitDialog() override;
  void Command(int id, int) override;
  bool CmOk() override;
  bool CmCancel() override;

  WindowRef parent;
  char const* caption;
  char const* text;
  char const* secondText;
  int itemCount = 0;
  LDialogMenuItem const* items;
  int result = -1;
  int defaultItem;
  bool bCancelAllowed = true;
  bool bCheckBox = false;
  bool bChecked = true;
  char szCheckBoxText[260] = "Show this dialog again";
  bool bCloseBox;

 private:
  void ReadCheck();
};
