/*
 * Carries a device dialog's calls over to a window by control id. Plain control calls go straight
 * to the window, while those that deal in monikers go through a list object kept for each id.
 */
#include "app/devicecontrols.h"

#include "base/gen/utf8cut.h"
#include "gui/window.h"

LMonikerControl& LWindowDeviceControls::Popup(int id) {
  auto it = popups.find(id);
  if (it != popups.end()) return it->second;
  // The map creates the entry in place and never moves it, so references handed out earlier stay
  // valid as ids are added.
  LMonikerControl& popup = popups[id];
  popup.Init(window, id);
  return popup;
}

void LWindowDeviceControls::EnableControl(int id, bool enable) { window.EnableControl(id, enable); }

void LWindowDeviceControls::PopupClear(int id) { Popup(id).Clear(); }

void LWindowDeviceControls::PopupAdd(int id, char const* label, char const* moniker) {
  Popup(id).AddMoniker(label, moniker);
}

int LWindowDeviceControls::PopupGetCount(int id) { return window.PDLGetCount(id); }

int LWindowDeviceControls::PopupGetSelected(int id) { return window.PDLGetCurSel(id); }

void LWindowDeviceControls::PopupSelect(int id, int index) { window.PDLSetCurSel(id, index); }

void LWindowDeviceControls::PopupGetMoniker(int id, int index, char* out) {
  char const* moniker = Popup(id).GetMoniker(index);
  // The caller's buffer must hold 260 bytes; no moniker gives an empty string.
  LStringCopyCut(out, moniker ? moniker : "", 260);
}

void LWindowDeviceControls::PopupSelectMoniker(int id, char const* text) { Popup(id).SelectMoniker(text); }

bool LWindowDeviceControls::GetCheck(int id) { return window.GetCheck(id); }

void LWindowDeviceControls::SetCheck(int id, bool check) { window.SetCheck(id, check); }
