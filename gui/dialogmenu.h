#pragma once
// A dialog that offers a list of choices as buttons, each with a title and a
// description under it, and a Cancel button.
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
  bool CmOk() override { return true; }
  bool CmCancel() override { return bCancelAllowed; }

  WindowRef parent;
  char const* caption;
  char const* text;
  char const* secondText;
  int itemCount = 0;
  LDialogMenuItem const* items;
  int result = -1;
  int defaultItem;
  bool bCancelAllowed = true;
  bool bCloseBox;
};
