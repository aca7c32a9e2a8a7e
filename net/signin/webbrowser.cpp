/*
 * Wraps a Qt web view as a control that dialogs can create or adopt, and gives a basic dialog
 * around it. The control keeps the view in hView, and loading and reading go through that handle.
 * Creating a control also prepares the web engine and installs the certificate check.
 */
#include "net/signin/webbrowser.h"

#include "gui/qt/view.h"
#include "gui/qt/web/webview.h"
#include "net/sslverify.h"

LWebBrowserControl::LWebBrowserControl() {
  LQtWebEngineInit();
  LWebBrowserInstallVerifier();
}

bool LWebBrowserControl::AddControl(LWindow& window, int id) {
  int w = 0, h = 0;
  window.GetClientSize(w, h);
  LQtRect frame{0, 0, w, h};
  ControlRef view = LQtCreateWebView(window.hRootControl, frame);
  // hView is set only on success; until then NavigateToURL answers false and the two getters give
  // empty text.
  if (!view) return false;
  LQtSetControlID(view, id);
  LQtSetControlVisible(view, true);
  hView = view;
  return true;
}

bool LWebBrowserControl::Init(LWindow& window, int id) {
  ControlRef view = window.FindControlHandle(id);
  // Adopts an existing control only if it is a web view, as hView is later passed to web view
  // calls.
  if (!view || LQtGetControlKind(view) != kControlKindWebView) return false;
  hView = view;
  return true;
}

bool LWebBrowserControl::NavigateToURL(const char* url) { return hView && LQtWebViewLoad(hView, url); }

void LWebBrowserControl::GetLocationURL(LStringLongTemplate<char>& out) const {
  std::string url;
  if (hView) LQtWebViewGetURL(hView, url);
  out = url.c_str();
}

void LWebBrowserControl::GetLocationName(LStringLongTemplate<char>& out) const {
  std::string title;
  if (hView) LQtWebViewGetTitle(hView, title);
  out = title.c_str();
}

LWebBrowserDialog::LWebBrowserDialog() { LQtWebEngineInit(); }

void LWebBrowserDialog::InitDialog() {
  CenterDialog();
  web.AddControl(*this, kWebControlID);
}

void LWebBrowserDialog::DestroyDialog() { ResizableDialogDestroy(); }

void LWebBrowserDialog::LayoutControls(int, int) {
  int x = 0, y = 0, w = 0, h = 0;
  _LayoutBase(x, y, w, h);
  MoveControlPixels(kWebControlID, x, y, w, h);
}

// Null means that sign-in may go ahead; otherwise the text is ready to show.
const char* LWebSignInRefusal() {
  return LQtWebEngineRefusedAsRoot() ? "Sign-in pages cannot be shown while Tavio runs as root." : nullptr;
}

void LWebBrowserInstallVerifier() { LQtWebSetCertificateVerifier(LSSLVerifyCertificateOfHost); }
