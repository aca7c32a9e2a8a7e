#pragma once
// The sign-in dialog of the video-sharing service and the sign-in it runs.
#include "base/gen/process.h"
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
[[nodiscard]] LProcessResult LGoogleAuthLogin(LWindow* parent, const char* caption, const char* scope);
[[nodiscard]] LProcessResult LYouTubeAuthLogin(LWindow* parent);
