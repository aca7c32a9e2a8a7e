#include "gui/widgets/smalldialogs.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "gui/mainmenu.h"
#include "gui/qt/menu.h"
#include "gui/webpages.h"

namespace {
constexpr int kKeyHelpArticle = 10224;
// Ctrl+/ of the Help item.
const LKeyToCommandMap kHelpKey[] = {{0x2C, kLModCommand, '/', LHelpLinks::kHelpCommand}};
}  // namespace

// ---- key capture

LKeyChangeDlg::~LKeyChangeDlg() = default;

void DlgGendlgLKEYCHANGE(LDialog& d, int x0, int y0, bool buttons) {
  d.AddStatic(101, "Press a key or a key combination.", x0 + 18, y0 + 14, 504, 18);
  d.AddHLine(-1, x0 + 18, y0 + 40, 504);
  if (!buttons) return;
  d.AddHelpButton(x0 + 18, y0 + 50);
  d.AddOkButton("Cancel", x0 + 422, y0 + 50, 100);
}

bool LKeyChangeDlg::Open(WindowRef parent) {
  static const OpenGenData data{540, 86, "Press Key", true, DlgGendlgLKEYCHANGE};
  return LDialog::Open(parent, data);
}

void LKeyChangeDlg::InitDialog() { InitKeyHandler(*this); }

bool LKeyChangeDlg::EvKeyDown(LKey key) {
  // Caps lock plays no part in a hot key.
  key.modifiers &= ~static_cast<uint32_t>(kLKeyCapsLock);
  const uint32_t v = (key.keyCode << 16) | (key.modifiers & 0xFF00u) |
                     static_cast<uint8_t>(key.character < 128 ? toupper(key.character) : key.character);
  // Lone modifiers (Ctrl gives the command bit here) and escape go on to the window.
  if (v == kLKeyControl || v == kLKeyShift || v == kLKeyOption || v == kLKeyCommand || v == 0x350000) return false;
  if (v == 0x24000D || key.character == 0) return true;
  *pKey = key;
  SendCommand(static_cast<int>(kLCommandOk));
  return true;
}

void LKeyChangeDlg::CmHelp() { LOpenKBWebPage(kKeyHelpArticle); }

bool LKeyChangeDialog(WindowRef parent, LKey& key) {
  key = LKey();
  LKeyChangeDlg dlg(key);
  dlg.Open(parent);
  dlg.DestroyKeyHandler();
  return !key.IsEmpty();
}

// ---- text entry

void LCopyTextCut259(char* out, char const* text) {
  size_t n = text ? strlen(text) : 0;
  if (n > 259) {
    n = 259;
    // Back over the continuation bytes of a character the cut would split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

void DlgGendlgTEXTEDIT(LDialog& d, int x0, int y0, bool buttons) {
  d.AddStatic(101, "Put your text here:", x0 + 18, y0 + 14, 504, 18);
  d._AddInput(102, LInputFlags{}, x0 + 18, y0 + 40, 504);
  d.AddHLine(-1, x0 + 18, y0 + 72, 504);
  if (!buttons) return;
  d.AddOkButton(x0 + 422, y0 + 82, 100);
  d.AddCancelButton(x0 + 308, y0 + 82, 100);
}

bool LTextEditDlg::Open(WindowRef parent) {
  static const OpenGenData data{540, 118, "Enter your text", true, DlgGendlgTEXTEDIT};
  return LDialog::Open(parent, data);
}

void LTextEditDlg::InitDialog() {
  if (szCaption) SetCaption(szCaption);
  if (szPrompt) {
    SetStaticText(101, szPrompt);
  } else {
    char label[300];
    snprintf(label, sizeof label, "%s:", szCaption ? szCaption : "");
    SetStaticText(101, label);
  }
  SetText(102, szText);
  SetTextSelectionAll(102);
  SetFocus(102);
  if (szHelpPage) {
    AddHelpButton();
    LayoutOkCancelHelp(0, 0, 540, 118);
  }
}

bool LTextEditDlg::CmOk() {
  LStringLongTemplate<char> text;
  GetText(102, text);
  LCopyTextCut259(szText, text.GetText());
  return true;
}

void LTextEditDlg::CmHelp() { LOpenHelpPage(hwndDlg, szHelpPage ? szHelpPage : "index"); }

bool LTextEdit(char* text, char const* caption, WindowRef parent, char const* prompt, char const* helpPage) {
  LTextEditDlg dlg(text, caption, prompt, helpPage);
  return dlg.Open(parent);
}

// ---- help links

void LHelpLinks::Init(LWindow&, LHelpLinksData const* table) {
  pTable = table;
  iCount = 0;
  MenuRef help = LMainMenu::GetMenuByCaption("Help");
  if (!help || !table) return;
  if (LQtCountMenuItems(help) == 0)
    LMainMenu::AppendItem(help, TAVIO_PRODUCT_NAME " Help", kHelpCommand, kHelpKey, 1);
  if (table[0].text && table[0].text[0] && LQtCountMenuItems(help) > 0) LMainMenu::AppendSeparator(help);
  for (int i = 0; table[i].text; ++i) {
    if (table[i].text[0]) LMainMenu::AppendItem(help, table[i].text, static_cast<uint32_t>(kFirstLinkCommand + i));
    iCount = i + 1;
  }
}

bool LHelpLinks::_HandleCommand(int id) const {
  const int i = id - kFirstLinkCommand;
  if (!pTable || i < 0 || i >= iCount || !pTable[i].text || !pTable[i].text[0]) return false;
  LOpenQORWebPage(pTable[i].page);
  return true;
}
