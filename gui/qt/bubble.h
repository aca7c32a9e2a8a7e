#pragma once
// The bubble tip's window: a frameless, slightly translucent tool window with
// a title and a text in 13-pixel type, hidden by a click. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

struct LQtBubble;  // owned by its creator, freed by LQtBubbleDestroy

LQtBubble* LQtBubbleCreate();
void LQtBubbleDestroy(LQtBubble* bubble);
// The unwrapped width of text and its height in the bubble's type; 0 by 0 when empty.
void LQtBubbleMeasureText(const char* text, int32_t& w, int32_t& h);
// Shows the bubble with its structure at bounds (screen pixels); the text
// stands titleHeight + 8 down when there is a title, else at 4.
bool LQtBubbleShow(LQtBubble* bubble, const LQtRect& bounds, const char* title, const char* text);
void LQtBubbleHide(LQtBubble* bubble);
bool LQtBubbleIsVisible(LQtBubble* bubble);
bool LQtBubbleGetBounds(LQtBubble* bubble, LQtRect& out);
// The available area of the screen that holds most of the window (the
// primary screen's without a window).
bool LQtGetScreenRectOfWindow(WindowRef window, LQtRect& out);
// A view's top-left on the screen.
bool LQtGetControlScreenPosition(ControlRef control, int32_t& x, int32_t& y);
