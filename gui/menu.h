#pragma once
// A pop-up menu of command items.
#include "gui/qt/types.h"

struct LKeyToCommandMap;

class LPopupMenu {
 public:
  LPopupMenu();
  // The key maps give the items their key equivalents.
  LPopupMenu(LKeyToCommandMap const* keys, unsigned long count);
  ~LPopupMenu();
  LPopupMenu(const LPopupMenu&) = delete;
  LPopupMenu& operator=(const LPopupMenu&) = delete;

  bool AppendMenuItem(int command, char const* text);
  bool AppendSeparator();
  bool EnableMenuItem(int command, bool enable);
  bool CheckMenuItem(int command, bool check);

  MenuRef hMenu;
  LKeyToCommandMap const* KeyToCommandMapList = nullptr;
  unsigned long nKeyToCommandMapList = 0;
};
