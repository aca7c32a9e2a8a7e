/*
 * Shows Facebook's authorization page in a web control and watches its address for the access
 * token. A timer calls CmCheckForAccessToken, which writes the token into the caller's buffer; the
 * dialog then closes through its cancel command. LFacebookOpenAuthorizeDialog first checks the
 * configuration and whether sign-in pages may be shown.
 */
#include "net/signin/facebookauth.h"

#include "gui/alert.h"
#include "gui/webpages.h"
#include "net/facebook.h"
#include "net/sharingconfig.h"

// The buffer belongs to the caller and must outlive the dialog. Empty means no token.
LFacebookAuthoriseDialog::LFacebookAuthoriseDialog(char* token) : pToken(token) { pToken[0] = 0; }

void LFacebookAuthoriseDialog::InitDialog() {
  SetCaption("Facebook Authorization");
  CenterDialog();
  LFacebookConfig config;
  LFacebookGetConfig(config);
  web.AddControl(*this, kWebControlID);
  web.NavigateToURL(LFacebookAuthPageURL(config).c_str());
  TimerSet(kTimerCheck, 500);
}

void LFacebookAuthoriseDialog::DestroyDialog() {
  TimerReset(kTimerCheck);
  ResizableDialogDestroy();
}

void LFacebookAuthoriseDialog::LayoutControls(int, int) {
  int x = 0, y = 0, w = 0, h = 0;
  _LayoutBase(x, y, w, h);
  MoveControlPixels(kWebControlID, x, y, w, h);
}

bool LFacebookAuthoriseDialog::CmCheckForAccessToken() {
  LStringLongTemplate<char> address;
  web.GetLocationURL(address);
  LFacebookConfig config;
  LFacebookGetConfig(config);
  if (address.length && LFacebookTokenFromAddress(address.GetText(), LFacebookLoginSuccessURL(config).c_str(), pToken))
    return true;
  // Armed again only while no token is found, so polling ends with success.
  TimerSet(kTimerCheck, 500);
  return false;
}

bool LFacebookAuthoriseDialog::CmCancel() {
  // One last look, as the page may have arrived since the last tick. The dialog closes either way.
  CmCheckForAccessToken();
  return true;
}

void LFacebookAuthoriseDialog::CmHelp() { LOpenKBWebPage(10242); }

void LFacebookAuthoriseDialog::EvTimer(int id) {
  if (id == kTimerCheck && CmCheckForAccessToken()) SendCommand(static_cast<int>(kLCommandCancel));
}

bool LFacebookOpenAuthorizeDialog(LWindow* parent, char* token) {
  token[0] = 0;
  WindowRef parentRef = parent ? parent->hwndDlg : nullptr;
  LFacebookConfig config;
  if (!LFacebookGetConfig(config)) {
    LAlert::DisplayOkError(parentRef, LSharingNotConfiguredText(kLFacebookServiceName).c_str(),
                           "Facebook Authorization");
    return false;
  }
  if (const char* refusal = LWebSignInRefusal()) {
    LAlert::DisplayOkError(parentRef, refusal, "Facebook Authorization");
    return false;
  }
  {
    LFacebookAuthoriseDialog dialog(token);
    dialog.Open(parentRef, "FacebookAuthorizeDialog", 150, 40, 100, 30, 0);
  }
  // Success also closes by cancel, so only the buffer tells the outcomes apart.
  return token[0] != 0;
}
