#pragma once
// Floating bubbles: frameless windows on top of the others, shown without
// activation and never focused, so the field a bubble points at keeps the
// keyboard; a click on one is taken also while an application-modal window
// runs. Translucent where a compositing manager runs, else opaque with their
// rounded shape as the window's mask. Main thread only.
#include <cstdint>

#include "gui/qt/paint.h"
#include "gui/qt/types.h"

// True when a compositing manager owns _NET_WM_CM_S<n> of the default screen.
bool LQtCompositorActive();

// ---- the bubble tip: a title and a text in black on light grey, hidden by a click

struct LQtBubble;  // owned by its creator, freed by LQtBubbleDestroy

LQtBubble* LQtBubbleCreate();
void LQtBubbleDestroy(LQtBubble* bubble);
// The unwrapped width of text in the font and its height when wrapped at that
// width; 0 by 0 when empty.
void LQtBubbleMeasureText(FontRef font, const char* text, int32_t& w, int32_t& h);
// The width and height of text in the font wrapped at words to at most
// maxWidth (a word longer than that keeps its own width); 0 by 0 when empty.
void LQtBubbleMeasureTextWrapped(FontRef font, const char* text, int32_t maxWidth, int32_t& w, int32_t& h);
// The side of a bubble that carries its pointer, a triangle that reaches
// kLQtBubblePointerSize pixels out of the framed body towards the control.
enum {
  kLQtBubblePointerNone = 0,
  kLQtBubblePointerLeft,
  kLQtBubblePointerRight,
  kLQtBubblePointerTop,
  kLQtBubblePointerBottom,
  kLQtBubblePointerSize = 7,
};
// Shows the bubble with its structure at bounds (screen pixels): a framed
// body, and the pointer on its side at pointerAt (from the bubble's top or
// left) taking kLQtBubblePointerSize of the bounds. In the body the title is
// at (4, 4), the text at (4, titleHeight + 8) when there is a title, else at
// (4, 4); the text wraps at words to the body's width less 8. A key or button
// pressed in owner's window hides the bubble; a move of that window takes the
// bubble along. control is the one it points at, if any.
bool LQtBubbleShow(LQtBubble* bubble, const LQtRect& bounds, FontRef font, const char* title, const char* text,
                   int32_t titleHeight, int32_t pointer = kLQtBubblePointerNone, int32_t pointerAt = 0,
                   WindowRef owner = nullptr, ControlRef control = nullptr);
// What a bubble pointing at control must leave uncovered (screen pixels): each
// shown, enabled control of window that neither is control nor holds it (a
// group round it); of a plain-text label only its text. Panes are looked
// into. At most max are written; the count found is answered.
// Where on the screen control shows: of a plain-text label its text, else all of it.
bool LQtGetBubbleTargetBounds(ControlRef control, LQtRect& out);
int32_t LQtGetBubbleKeepClear(WindowRef window, ControlRef control, LQtRect* out, int32_t max);
void LQtBubbleHide(LQtBubble* bubble);
bool LQtBubbleIsVisible(LQtBubble* bubble);
bool LQtBubbleGetBounds(LQtBubble* bubble, LQtRect& out);
// The available area of the screen that holds most of the window (the
// primary screen's without a window).
bool LQtGetScreenRectOfWindow(WindowRef window, LQtRect& out);
// A view's top-left on the screen.
bool LQtGetControlScreenPosition(ControlRef control, int32_t& x, int32_t& y);

// ---- the notify bubble: icon, caption and text in white on a dark panel

struct LQtNotify;  // owned by its creator, freed by LQtNotifyDestroy

enum { kLQtNotifyWidth = 350, kLQtNotifyHeight = 130 };
// A click on the bubble (onClose: inside the close button), and the end of
// its time. Called on the main thread, the bubble still shown.
typedef void (*LQtNotifyClickProc)(bool onClose, void* context);
typedef void (*LQtNotifyTimeProc)(void* context);

LQtNotify* LQtNotifyCreate(LQtNotifyClickProc click, LQtNotifyTimeProc timeUp, void* context);
void LQtNotifyDestroy(LQtNotify* bubble);
// Texts, fonts and icon (null for none) drawn from now on; copied.
void LQtNotifySetContent(LQtNotify* bubble, const char* caption, const char* text, FontRef captionFont,
                         FontRef textFont, ImageRef icon);
// Hides a shown or fading bubble at once, shows it at (x, y) (fading in when
// fade and a compositor runs) and ends its time after the seconds.
bool LQtNotifyShow(LQtNotify* bubble, int32_t x, int32_t y, int32_t seconds, bool fade);
// Stops its time and hides it (fading out when fade and a compositor runs).
void LQtNotifyHide(LQtNotify* bubble, bool fade);
// Shown and not fading out.
bool LQtNotifyIsVisible(LQtNotify* bubble);
bool LQtNotifyGetBounds(LQtNotify* bubble, LQtRect& out);
// Tests: the pointer is over it; whether the window is translucent; its opacity.
bool LQtNotifyIsHovered(LQtNotify* bubble);
bool LQtNotifyIsTranslucent(LQtNotify* bubble);
float LQtNotifyOpacity(LQtNotify* bubble);
