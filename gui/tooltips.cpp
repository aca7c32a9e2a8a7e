// Tool tips on controls, hyperlinks and command links.
#include <cstdio>
#include <cstring>

#include "base/linux/cfwrap.h"
#include "gui/key.h"
#include "gui/mainmenu.h"
#include "gui/qt/bubble.h"
#include "gui/qt/property.h"
#include "gui/qt/valuecontrols.h"
#include "gui/qt/view.h"
#include "gui/commandlink.h"
#include "gui/window.h"

namespace {

constexpr uint32_t kTagLinkInit = LFourCC("HLin");
constexpr uint32_t kTagLinkAddress = LFourCC("Hlck");
constexpr uint32_t kTagToolRect = LFourCC("TTrc");  // the hot rectangle, screen pixels

// The struct lets the whole address be stored and read as one property value, with up to 259
// characters and the ending zero.
struct LinkAddress {
  char text[260];
};

// The control's screen rectangle for a rect in its own pixels.
LQtRect OnScreen(ControlRef control, RECT const& r) {
  int32_t x = 0, y = 0;
  LQtGetControlScreenPosition(control, x, y);
  // For a control at screen position (100, 50), the rect {5, 5, 25, 15} becomes x 105, y 55, width
  // 20 and height 10.
  return LQtRect{r.left + x, r.top + y, r.right - r.left, r.bottom - r.top};
}

bool LinkProc(LQtEvent& event, void* userData) {
  ControlRef c = nullptr;
  // userData is the window that _HLInit passed, so it must still exist when a link is clicked. A
  // stored address takes precedence; without one the control's id is run as a command.
  if (!event.Get(kEventParamDirectObject, c) || !LQtIsControlEnabled(c)) return false;
  LinkAddress address{};
  if (LQtGetPropertyValue(c, kTagLinkAddress, address) && address.text[0]) {
    address.text[sizeof address.text - 1] = 0;
    LCFURL::GotoURL(address.text);
    return true;
  }
  int id = -1;
  auto* owner = static_cast<LWindow*>(userData);
  // Ids below 1 send nothing, yet the hit still counts as handled.
  if (LWindow::_GetControlID(c, id) && id >= 1) owner->RunCommand(id);
  return true;
}

}  // namespace

// ---- tool tips

void LWindow::AddTool(ControlRef control, char const* text, RECT const* rect, LKeyToCommandMap const* keys,
                      unsigned long count) {
  if (!control) return;
  int id = -1;
  _GetControlID(control, id);
  char tip[600];
  snprintf(tip, sizeof tip, "%s", text ? text : "");
  for (unsigned long i = 0; keys && i < count; ++i) {
    if (static_cast<int>(keys[i].command) != id) continue;
    char key[260];
    LKey(keys[i].keyCode, keys[i].modifiers, static_cast<uint8_t>(keys[i].character)).GetDescription(key);
    // Built again from text rather than by appending tip to itself, because snprintf may not read
    // from the buffer it writes.
    snprintf(tip, sizeof tip, "%s (%s)", text ? text : "", key);
    break;
  }
  // The rectangle is stored for the control's present screen position, so a control that moves
  // needs UpdateToolRect. With no rect an earlier one is removed, and ShowTool then uses the whole
  // control.
  if (rect)
    LQtSetPropertyValue(control, kTagToolRect, OnScreen(control, *rect));
  else
    LQtRemoveProperty(control, kTagToolRect);
  LQtSetControlToolTip(control, tip);
}

void LWindow::UpdateTool(ControlRef control, char const* text, RECT const* rect, LKeyToCommandMap const* keys,
                         unsigned long count) {
  AddTool(control, text, rect, keys, count);
}

void LWindow::AddTool(LToolTip const&, int id, char const* text, RECT const* rect, LKeyToCommandMap const* keys,
                      unsigned long count) {
  AddTool(FindControlHandle(id), text, rect, keys, count);
}

void LWindow::UpdateTool(LToolTip const& t, int id, char const* text, RECT const* rect,
                         LKeyToCommandMap const* keys, unsigned long count) {
  AddTool(t, id, text, rect, keys, count);
}

// With no text to show, this overload clears the control's tip and hot rectangle.
void LWindow::AddTool(LToolTip&, int id) { RemoveTool(FindControlHandle(id)); }

void LWindow::AddTools(LToolTip const& t, ToolListItem const* list, unsigned long n, LKeyToCommandMap const* keys,
                       unsigned long count) {
  // Entries whose id has no control in this window are passed over, and a null list adds nothing.
  for (unsigned long i = 0; list && i < n; ++i)
    if (FindControlHandle(list[i].id)) AddTool(t, list[i].id, list[i].text, nullptr, keys, count);
}

void LWindow::RemoveTool(ControlRef control) {
  LQtSetControlToolTip(control, "");
  LQtRemoveProperty(control, kTagToolRect);
}

void LWindow::RemoveTool(LToolTip const&, int id) { RemoveTool(FindControlHandle(id)); }

void LWindow::ShowTool(ControlRef control) {
  char text[260];
  GetToolText(control, text);
  LQtRect frame;
  if (!LQtGetControlFrame(control, frame)) return;
  LQtRect area{0, 0, frame.w, frame.h};
  LQtRect hot;
  if (LQtGetPropertyValue(control, kTagToolRect, hot)) {
    int32_t x = 0, y = 0;
    LQtGetControlScreenPosition(control, x, y);
    // Reverses OnScreen: a hot x of 105 with the control at 100 gives 5 again, as the area is
    // expected in the control's own pixels.
    area = LQtRect{hot.x - x, hot.y - y, hot.w, hot.h};
  }
  LQtShowToolTipAt(control, area, text);
}

// The size is fixed, so buf must hold at least 260 bytes.
void LWindow::GetToolText(ControlRef control, char* buf) { LQtGetControlHelpTag(control, buf, 260); }

void LWindow::UpdateToolRect(ControlRef control, RECT const& rect) {
  char text[260];
  GetToolText(control, text);
  // A control without a tip gets no hot rectangle.
  if (!text[0]) return;
  LQtSetPropertyValue(control, kTagToolRect, OnScreen(control, rect));
}

// ---- hyperlinks

ControlRef LWindow::AddHyperLinkWithStyle(int id, char const* text, char const* url, int align, int x, int y, int w,
                                          int h) {
  ControlRef c = LQtCreateHyperLink(hRootControl, LQtRect{x, y, w, h}, text, 0x0000FF, align);
  if (!c) return nullptr;
  _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  // Without an address no click handler is installed here; HLInit must be called later if a click
  // is to send the id.
  if (url && *url) _HLInit(c, url);
  return c;
}

ControlRef LWindow::AddHyperLink(int id, char const* text, int x, int y, int w, int h) {
  return AddHyperLinkWithStyle(id, text, nullptr, 0, x, y, w, h);
}

ControlRef LWindow::AddHyperLink(int id, char const* text, char const* url, int x, int y, int w) {
  return AddHyperLinkWithStyle(id, text, url, 0, x, y, w, 16);
}

// Created above the visible area at y -300, so the link has to be moved into place before it can
// be seen.
ControlRef LWindow::AddHyperLink(int id, char const* text) { return AddHyperLink(id, text, _NextParkX(), -300, 500, 30); }

void LWindow::HLInit(int id, char const* url) { _HLInit(FindControlHandle(id), url); }

void LWindow::_HLInit(ControlRef control, char const* url) {
  if (!control) return;
  // The mark keeps a second call from installing LinkProc again, which would run the click action
  // twice.
  if (!LQtHasProperty(control, kTagLinkInit)) {
    const uint8_t on = 1;
    LQtSetPropertyValue(control, kTagLinkInit, on);
    const LQtEventTypeSpec type{kEventClassControl, kEventControlHit};
    LQtInstallEventHandler(LQtGetControlEventTarget(control), LinkProc, 1, &type, this);
  }
  // A null or empty url leaves an earlier address in place. To clear it, _HLUpdateLink must be
  // called directly; that also removes the tip, and clicks then send the id.
  if (url && *url) _HLUpdateLink(control, url);
}

void LWindow::_HLUpdateLink(ControlRef control, char const* url) {
  LinkAddress address{};
  snprintf(address.text, sizeof address.text, "%s", url ? url : "");
  LQtSetPropertyValue(control, kTagLinkAddress, address);
  if (address.text[0])
    LQtSetControlToolTip(control, address.text);
  else
    RemoveTool(control);
}

// ---- command links

ControlRef LWindow::AddCommandLink(int id, char const* title, char const* note) {
  return LCommandLinkButton::AddCommandLink(*this, id, title, note);
}

void LWindow::MeasureCommandLinkButtonSizePixels(int id, int& w, int& h) const {
  LCommandLinkButton::MeasureCommandLinkButtonSizePixels(*this, id, w, h);
}
