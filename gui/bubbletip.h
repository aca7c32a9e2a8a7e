#pragma once
// A window's bubble tip: a title and a text beside a control or at a point on
// the screen, until hidden, clicked or shown again.
#include <cstdint>

#include "gui/guiresources.h"
#include "gui/qt/types.h"

class LWindow;
struct LQtBubble;

class LMacBubbleTip {
 public:
  LMacBubbleTip() = default;
  ~LMacBubbleTip();
  LMacBubbleTip(const LMacBubbleTip&) = delete;
  LMacBubbleTip& operator=(const LMacBubbleTip&) = delete;

  void Show(LWindow& owner, ControlRef control, char const* title, char const* text);
  void Show(LWindow& owner, int x, int y, char const* title, char const* text);
  void Move(LWindow& owner, int x, int y);
  void SetText(char const* text);
  void Hide();
  bool IsVisible() const;

  // Where a bubble bw by bh goes on the screen area: beside the control
  // (cx, cy, cw, ch) when atControl, else at (cx, cy); kept inside the area.
  static LQtRect _Place(const LQtRect& screen, bool atControl, int cx, int cy, int cw, int ch, int bw, int bh);
  // Beside the control with a pointer at it (pointer: a kLQtBubblePointer
  // side): left of it, right of it, below or above, the first that lies
  // inside window (its content area on the screen); when none does, left or
  // right by _Place on the screen.
  struct Placed {
    LQtRect bounds;
    int pointer;
    int pointerAt;  // along the pointer's side, from the bubble's left or top
  };
  static Placed _PlaceAtControl(const LQtRect& screen, const LQtRect& window, int cx, int cy, int cw, int ch, int bw,
                                int bh);
  // The same, for the first of sizes (bubble width and height without the
  // pointer) that fits: on the sides in that order, slid along the side as far
  // as the pointer stays on the control, inside window and over none of keep.
  // False when none does.
  struct Size {
    int bw, bh;
  };
  static bool _PlaceClear(const LQtRect& window, int cx, int cy, int cw, int ch, const Size* sizes, int sizeCount,
                          const LQtRect* keep, int keepCount, Placed& out, int& sizeIndex);
  // The bubble's size for title and text in the bubble's font.
  void _Size(char const* title, char const* text, int& bw, int& bh, int& titleH);
  // The black 13-point font, made at first use.
  FontRef Font();

  LQtBubble* window = nullptr;  // null until first shown
  char szTitle[260] = {};
  char szText[260] = {};
  ControlRef control = nullptr;
  LGuiFont font;

 private:
  void _Show(LWindow& owner, bool atControl, int x, int y);
};
