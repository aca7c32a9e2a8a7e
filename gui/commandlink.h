#pragma once
// Command links: large flat drawn buttons with an arrow, a title and a
// wrapped description, that light up under the mouse and post their id when
// clicked. Cool buttons: image buttons that send one command when pressed and
// another when released, and keep a pressed state.
#include <cstdint>

#include "gui/guiresources.h"
#include "gui/iconids.h"
#include "gui/paintcontrol.h"

class LWindow;

class LCommandLinkButton : public LPaintControl {
 public:
  EventHandlerRef hDisposeHandler = nullptr;
  bool bHover = false;
  bool bPressed = false;
  char szTitle[260] = {};
  char szDescription[260] = {};
  LGuiIcon arrow{kIconLinkArrow};

  LCommandLinkButton() = default;
  ~LCommandLinkButton() override;

  // Adds a paint-control view with the id and a button owned by that view.
  static ControlRef AddCommandLink(LWindow& window, int id, char const* title, char const* description);
  // False when the window has no view with the id.
  bool Init(LWindow& window, int id, char const* title, char const* description);
  void MeasureCommandLinkButtonSizePixels(int& w, int& h) const;
  // 0 and 0 when no button is bound to the id.
  static void MeasureCommandLinkButtonSizePixels(LWindow const& window, int id, int& w, int& h);
  // The button bound to a view, null when none.
  static LCommandLinkButton* FromView(ControlRef view);

  // Title width and height (20-point, unwrapped), description wrap width and height.
  static void MeasureParts(LPaintContext& ctx, char const* title, char const* description, int& wt, int& ht, int& d,
                           int& hd);

  void Paint(LPaintContext& ctx) override;
  void EvMouseIn() override;
  void EvMouseOut() override;
  void EvLButtonDown(int x, int y) override;
  void EvLButtonUp(int x, int y) override;
};

class LCoolButtonContainer {
 public:
  LWindow* pCoolButtonWindow = nullptr;

  LCoolButtonContainer() = default;
  virtual ~LCoolButtonContainer() = default;
  virtual void CoolButtonCustomDraw(LPaintContext&, int) {}

  void CoolButtonContainerInit(LWindow& window);
  // Commands of 0 or below send nothing.
  void CoolButtonInitUpDown(int id, int upCommand, int downCommand);
  // Sends its own id when released, nothing when pressed.
  void CoolButtonInit(int id) { CoolButtonInitUpDown(id, id, -1); }
  bool IsCoolButtonDown(int id) const;
  void SetCoolButtonDown(int id, bool down);

 private:
  static void Track(ControlRef button, bool down, void* user);
};
