#pragma once
// Small dialogs of the framework: key capture for hot keys, one-line text
// entry; the help menu's links to the maker's pages.
#include "gui/key.h"
#include "gui/window.h"

// Waits for one key and hands it to the caller.
class LKeyChangeDlg : public LMacKeyDialog<LDialog> {
 public:
  explicit LKeyChangeDlg(LKey& key) : pKey(&key) {}
  ~LKeyChangeDlg() override;
  bool Open(WindowRef parent);
  void InitDialog() override;
  bool EvKeyDown(LKey key) override;
  void CmHelp() override;

  LKey* pKey;
};
void DlgGendlgLKEYCHANGE(LDialog& dialog, int x0, int y0, bool buttons);
// Clears key, runs the dialog; true when a key was captured.
bool LKeyChangeDialog(WindowRef parent, LKey& key);

// One line of text in a 260-byte buffer.
class LTextEditDlg : public LDialog {
 public:
  LTextEditDlg(char* text, char const* caption, char const* prompt, char const* helpPage)
      : szText(text), szCaption(caption), szPrompt(prompt), szHelpPage(helpPage) {}
  bool Open(WindowRef parent);
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;

  char* szText;
  char const* szCaption;
  char const* szPrompt;
  char const* szHelpPage;
};
void DlgGendlgTEXTEDIT(LDialog& dialog, int x0, int y0, bool buttons);
// True when OK closed it; text (260 bytes) then holds at most 259 bytes, cut
// on a character boundary.
bool LTextEdit(char* text, char const* caption, WindowRef parent, char const* prompt, char const* helpPage);
// Copies at most 259 bytes of UTF-8 text into out (260 bytes), never splitting a character.
void LCopyTextCut259(char* out, char const* text);

struct LHelpLinksData {
  char const* text;  // null ends the table, empty is skipped
  char const* page;  // a page of the maker's web site
};

// The main window's Help menu items 9021 + i for the table's entries.
class LHelpLinks {
 public:
  enum { kHelpCommand = 9020, kFirstLinkCommand = 9021 };
  void Init(LWindow& window, LHelpLinksData const* table);
  // Opens the entry's page for its command; false for other commands.
  bool _HandleCommand(int id) const;

  LHelpLinksData const* pTable = nullptr;
  int iCount = 0;
};
