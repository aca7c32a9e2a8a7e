#include "gui/dialogmenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kMinWidth = 432;
constexpr int kButtonHeight = 44;
constexpr int kLineHeight = 18;
constexpr int kFirstButtonId = 200;

// Lines the text takes, counting its own line breaks.
int Lines(char const* text) {
  int n = 1;
  for (char const* p = text; p && *p; ++p)
    if (*p == '\n') ++n;
  return n;
}
}  // namespace

LDialogMenu::LDialogMenu(WindowRef parentWindow, char const* captionText, char const* mainText,
                         char const* second, LDialogMenuItem const* list, int defaultId, bool closeBox)
    : parent(parentWindow),
      caption(captionText),
      text(mainText),
      secondText(second),
      items(list),
      defaultItem(defaultId),
      bCloseBox(closeBox) {
  while (items && items[itemCount].id >= 1) ++itemCount;
}

int LDialogMenu::Run() {
  result = -1;
  // Sized by InitDialog once the controls are known.
  if (!OpenBlankNonResizable(parent, 100, 100)) return -1;
  return bResultOk ? result : -1;
}

void LDialogMenu::InitDialog() {
  SetCaption(caption ? caption : "");
  const int w = kMinWidth;
  int y = 16;
  const int textHeight = kLineHeight * Lines(text);
  AddStatic(101, text ? text : "", 16, y, w, textHeight);
  y += textHeight + 26 - 16;
  if (secondText && secondText[0]) {
    const int h = kLineHeight * Lines(secondText);
    AddStatic(102, secondText, 16, y, w, h);
    y += h + 10;
  }
  for (int i = 0; i < itemCount; ++i) {
    char label[600];
    // The description is cut at 259 characters.
    char description[260];
    snprintf(description, sizeof description, "%s", items[i].description ? items[i].description : "");
    snprintf(label, sizeof label, "%s%s%s", items[i].title ? items[i].title : "", description[0] ? "\n" : "",
             description);
    AddButton(kFirstButtonId + i, label, 0, 16, y, w, kButtonHeight);
    y += kButtonHeight + 10;
  }
  if (bCancelAllowed) {
    // The line above the Cancel row.
    y += 11;
    AddCancelButton(0, 0, 100);
  }
  const int height = y + (bCancelAllowed ? 20 : 0) + 16;
  SizeWindowPixels(w + 32, height);
  LayoutOkCancelHelp(0, 0, w + 32, height);
  SetWindowCloseButton(bCloseBox);
  CenterDialog();
}

void LDialogMenu::Command(int id, int) {
  if (id < kFirstButtonId || id >= kFirstButtonId + itemCount) return;
  result = items[id - kFirstButtonId].id;
  SendCommand(static_cast<int>(kLCommandOk));
}
