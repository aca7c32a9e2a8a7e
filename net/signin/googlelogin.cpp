/*
 * Signs in to a Google account through a web page and, for YouTube, makes sure that the account
 * has a channel. The dialog polls the page's title until it yields a code or a refusal and leaves
 * the code in the caller's buffer. LGoogleAuthLogin then exchanges that code, and
 * LYouTubeAuthLogin adds the channel check after a successful login.
 */
#include "net/signin/googlelogin.h"

#include <cstring>

#include "gui/alert.h"
#include "gui/widgets/progressdialog.h"
#include "net/openssl/sslbinding.h"
#include "net/sharingconfig.h"
#include "net/youtube.h"

// The three pointers are kept, not copied, so what they point to must outlive the dialog.
LGoogleAuthLoginDlg::LGoogleAuthLoginDlg(char* code, const char* caption, const char* scope)
    : pCode(code), pCaption(caption), pScope(scope) {
  pCode[0] = 0;
}

void LGoogleAuthLoginDlg::InitDialog() {
  SetCaption(pCaption);
  LYouTubeConfig config;
  LYouTubeGetConfig(config);
  web.AddControl(*this, kWebControlID);
  web.NavigateToURL(LGoogleAuthPageURL(config, pScope).c_str());
  AddCancelButton();
  int w = 0, h = 0;
  GetClientSize(w, h);
  LayoutControls(w, h);
  TimerSet(kTimerCheckTitle, 10);
}

void LGoogleAuthLoginDlg::DestroyDialog() {
  TimerReset(kTimerCheckTitle);
  LWebBrowserDialog::DestroyDialog();
}

void LGoogleAuthLoginDlg::LayoutControls(int width, int height) {
  LayoutOkCancelHelp(0, 0, width, height);
  // Leaves 16 pixels around the page and 52 below it for the button row: at height 400 the page is
  // 332 high and ends at 348.
  MoveControlPixels(kWebControlID, 16, 16, width - 32, height - 68);
}

void LGoogleAuthLoginDlg::EvTimer(int id) {
  if (id == kTimerCheckTitle) EvCheckBrowserTitle();
}

void LGoogleAuthLoginDlg::EvCheckBrowserTitle() {
  LStringLongTemplate<char> title;
  web.GetLocationName(title);
  // 1 closes with OK and 2 with Cancel. With other answers the page is not finished, and the timer
  // is set for another look.
  switch (LGoogleAuthCodeFromTitle(title.GetText(), pCode)) {
    case 1:
      Close(static_cast<int>(kLCommandOk));
      return;
    case 2:
      Close(static_cast<int>(kLCommandCancel));
      return;
    default:
      TimerSet(kTimerCheckTitle, 10);
  }
}

LProcessResult LGoogleAuthLogin(LWindow* parent, const char* caption, const char* scope) {
  WindowRef parentRef = parent ? parent->hwndDlg : nullptr;
  LYouTubeConfig config;
  if (!LYouTubeGetConfig(config)) {
    LAlert::DisplayOkError(parentRef, LSharingNotConfiguredText(kLYouTubeServiceName).c_str(), caption);
    return kLProcessFailed;
  }
  if (const char* refusal = LWebSignInRefusal()) {
    LAlert::DisplayOkError(parentRef, refusal, caption);
    return kLProcessFailed;
  }
  char code[260];
  {
    LGoogleAuthLoginDlg dialog(code, caption, scope);
    bool ok = parent ? dialog.OpenBlankNonResizable(*parent, 260, 175)
                     : dialog.OpenBlankNonResizable(static_cast<WindowRef>(nullptr), 260, 175);
    // Ends quietly when the dialog did not succeed. The alert below is for a dialog that ended
    // well but left no code.
    if (!ok) return kLProcessFailed;
  }
  if (!code[0]) {
    LAlert::DisplayOkError(parentRef,
                           "Authorization has failed. Please check that you have permission to authorize applications.",
                           "Authorization Failed");
    return kLProcessFailed;
  }
  LProcessDialogRunInterface progress("Authorizing Tavio to Use Google Account", parentRef);
  if (!LSSLLib::GetSSLLibInstance()) return kLProcessFailed;
  const LProcessResult r = LGoogleAuthExchangeCode(progress, code, scope);
  memset(code, 0, sizeof code);
  return r;
}

namespace {

class ChannelCheck {
 public:
  bool bHasChannel = false;
};

LProcessResult Process(LProcessInterface& pi, ChannelCheck& check) {
  // The answer travels in bHasChannel; the result is kLProcessDone either way, so the caller looks
  // only at the flag.
  check.bHasChannel = LYouTubeCheckForChannel(pi);
  return kLProcessDone;
}

}  // namespace

LProcessResult LYouTubeAuthLogin(LWindow* parent) {
  // The temporary scope string lives until the whole call has returned, which covers the dialog
  // that keeps a pointer to it.
  LProcessResult r = LGoogleAuthLogin(parent, "YouTube Authorization", LYouTubeScope().c_str());
  if (r != kLProcessDone) return r;
  WindowRef parentRef = parent ? parent->hwndDlg : nullptr;
  ChannelCheck check;
  {
    LProcessDialogRunInterface progress("Checking For YouTube Channel", parentRef);
    Process(progress, check);
  }
  if (!check.bHasChannel) {
    LAlert::DisplayOkError(parentRef,
                           "Your YouTube account has no channels to upload to. You need to create one before "
                           "uploading any videos.",
                           "No YouTube Channel");
    return kLProcessFailed;
  }
  return kLProcessDone;
}
