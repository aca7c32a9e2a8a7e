#pragma once
// The web view control in a window, and a resizable dialog filled by one.
#include <string>

#include "base/gen/stringlong.h"
#include "gui/framewindow.h"

class LWebBrowserControl {
 public:
  ControlRef hView = nullptr;

  LWebBrowserControl();
  // Makes the view over the window's content area; false when not made.
  bool AddControl(LWindow& window, int id);
  bool Init(LWindow& window, int id);
  bool NavigateToURL(const char* url);
  void GetLocationURL(LStringLongTemplate<char>& out) const;
  void GetLocationName(LStringLongTemplate<char>& out) const;
};

class LWebBrowserDialog : public LResizableDialog {
 public:
  static constexpr int kWebControlID = 1000;
  LWebBrowserControl web;

  LWebBrowserDialog();
  void InitDialog() override;
  void DestroyDialog() override;
  void LayoutControls(int width, int height) override;
  bool NavigateToURL(const char* url) { return web.NavigateToURL(url); }
  void GetLocationName(LStringLongTemplate<char>& out) const { web.GetLocationName(out); }
};

// Why sign-in pages cannot be shown now (root without the engine's sandbox
// switch), null when they can.
const char* LWebSignInRefusal();
// Lets the engine accept pages whose certificate the TLS layer verifies.
void LWebBrowserInstallVerifier();
