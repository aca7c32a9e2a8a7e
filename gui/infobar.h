#pragma once
// The info bar: a yellow strip above the main window's status bar with a
// message, up to two buttons that send commands to the window, and a close
// button. The paint control 9599 of its owner, 32 pixels high.
#include <cstdint>
#include <memory>

#include "gui/qt/types.h"
#include "image/rotoclip.h"

class LWindow;
class LResizable;
class LPaintContext;
class LGuiFont;
class LInfoBarPainter;


class LInfoBarBase {
 public:
  enum { kControlId = 9599, kHeight = 32 };
  LInfoBarBase(LWindow& owner, LResizable& layout);
  ~LInfoBarBase();
  LInfoBarBase(LInfoBarBase const&) = delete;
  LInfoBarBase& operator=(LInfoBarBase const&) = delete;

  void Init();
  // Texts are kept, not copied; a null button text means no button. A close
  // command of -1 is none.
  void Show(char const* text, char const* button1, int command1, char const* button2, int command2,
            int closeCommand);
  void Hide();
  bool IsShown() const { return bShown; }
  // Takes the bar's place from the bottom of the area when shown.
  void Layout(int& x, int& y, int& w, int& h);

  // Repaints the bar.
  void Update();
  void Prepaint(LPaintContext& ctx);
  void DrawButton(LPaintContext& ctx, int x, int width, int command, char const* text, LRectangle& rect);
  void DrawCloseButton(LPaintContext& ctx);
  int MeasureCommandButtonWidth(char const* text) const;
  int MeasureButtons() const;

  void EvMouseMove(int x, int y);
  void EvMouseOut();
  void EvLButtonDown(int x, int y);
  void EvLButtonUp(int x, int y);

  LWindow& owner;
  LResizable& layout;
  bool bShown = false;
  char szText[1024] = {};
  char const* pButton1 = nullptr;
  int iCommand1 = 0;
  LRectangle rcButton1{};
  char const* pButton2 = nullptr;
  int iCommand2 = 0;
  LRectangle rcButton2{};
  int iCloseCommand = 0;
  LRectangle rcClose{};
  int iHotCommand = -1;
  int iPressedCommand = -1;
  // Red, green, blue of the button frame, of the frame under the mouse, of the top border.
  uint8_t colFrame[3] = {155, 138, 50};
  uint8_t colFrameHot[3] = {155, 138, 50};
  uint8_t colBorder[3] = {145, 145, 145};
  // The window grew by the bar's height at Show (it was not maximised).
  bool bGrewWindow = false;
  std::unique_ptr<LGuiFont> pFont;  // made on the first paint
  std::unique_ptr<LInfoBarPainter> pPainter;
  ControlRef hControl = nullptr;

 private:
  int CommandAt(int x, int y) const;
  // The buttons' areas for a bar of the width and height.
  void PlaceButtons(int width, int height);
  void Resize(int dh);
  EventHandlerRef hMouseHandler = nullptr;
};

// The info bar of a window of type W (which lays its controls out).
template <class W>
class LInfoBar : public LInfoBarBase {
 public:
  explicit LInfoBar(W& w) : LInfoBarBase(w, w) {}
};

// The close command that the close button sends.
enum : int { kLInfoBarCloseNone = 0 };
