#pragma once
// The sign-in dialog of the video-sharing service and the sign-in it runs.
#include "gui/timerhandler.h"
#include "net/signin/webbrowser.h"

class LGoogleAuthLoginDlg : public LWebBrowserDialog, public LTimerHandler {
 public:
  static constexpr int kTimerCheckTitle = 1001;

  LGoogleAuthLoginDlg(char* code, const char* caption, const char* scope);
  void InitDialog() override;
  void DestroyDialog() override;
  void LayoutControls(int width, int height) override;
  void EvTimer(int id) override;
  void EvCheckBrowserTitle();

  char* pCode;  // 260 bytes
  const char* pCaption;
  const char* pScope;
};

// 0 signed in, 1 stopped, 2 failed or cancelled.
int LGoogleAuthLogin(LWindow* parent, const char* caption, const char* scope);
int LYouTubeAuthLogin(LWindow* parent);
