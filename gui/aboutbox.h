#pragma once
// The about box: the program's icon, name, version and web link, and pages for
// the licence terms and the credits when there are such texts.
#include "base/gen/licenseterms.h"
#include "base/gen/stringlong.h"
#include "gui/key.h"
#include "gui/window.h"

// Replaces the installed licence-terms and credits texts the box shows (tests);
// null goes back to the installed ones.
typedef void (*LLicenseTermsAndCreditsProc)(LStringLongTemplate<char>& licence, LStringLongTemplate<char>& credits);
void LSetLicenseTermsAndCreditsProc(LLicenseTermsAndCreditsProc proc);

class LAboutBox : public LModelessDialog, public LKeyHandler {
 public:
  LAboutBox() = default;
  ~LAboutBox() override;

  // Opens the box over the parent and shows it.
  void Open(WindowRef parent);
  bool IsOpen() const { return hwndDlg != nullptr; }
  void CloseWithOk();

  void InitDialog() override;
  void Command(int id, int) override;
  void EvActivate() override {}
  void DestroyDialog() override;
  // Escape closes it.
  bool EvKeyDown(LKey key) override;
  void TabViewUpdate();

  LStringLongTemplate<char> licenseTerms;
  LStringLongTemplate<char> credits;
  int iTransitionTop = 0;
  int iAvailableWidth = 800;
  int iCenterX = 400;
  bool bAboutPage = false;

 private:
  void ShowAboutPage();
  void ShowTextPage(LStringLongTemplate<char> const& text);
  void SlideTo(int w, int h);
  char szLink[260] = {};
};
