#pragma once
// The social network's authorisation dialog.
#include "gui/timerhandler.h"
#include "net/signin/webbrowser.h"

class LFacebookAuthoriseDialog : public LResizableDialog, public LTimerHandler {
 public:
  static constexpr int kWebControlID = 1000;
  static constexpr int kTimerCheck = 1001;

  explicit LFacebookAuthoriseDialog(char* token);
  void InitDialog() override;
  void DestroyDialog() override;
  void LayoutControls(int width, int height) override;
  bool CmOk() override { return false; }
  bool CmCancel() override;
  void CmHelp() override;
  void EvTimer(int id) override;
  // True when done (the token then set, or empty).
  bool CmCheckForAccessToken();

  LWebBrowserControl web;
  char* pToken;  // 260 bytes
};

// True when a token was obtained (at most 259 characters).
bool LFacebookOpenAuthorizeDialog(LWindow* parent, char* token);
