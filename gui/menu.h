#pragma once
// A pop-up menu of command items.
#include "gui/qt/types.h"

class LPopupMenu {
 public:
  LPopupMenu();
  ~LPopupMenu();
  LPopupMenu(const LPopupMenu&) = delete;
  LPopupMenu& operator=(const LPopupMenu&) = delete;

  bool AppendMenuItem(int command, char const* text);
  bool AppendSeparator();
  bool EnableMenuItem(int command, bool enable);
  bool CheckMenuItem(int command, bool check);

  MenuRef hMenu;
};
