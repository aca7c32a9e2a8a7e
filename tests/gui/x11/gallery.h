#pragma once
// The gallery: a shown window is grabbed from the X server into
// screenshots/<name>.png under the build folder, for a person to look at, and
// its controls are checked: none is blank (one flat colour), no two overlap
// unless one holds the other, every text fits its control. Each problem is a
// test failure naming the controls.
#include <QImage>

#include "gui/qt/types.h"

// Waits (bounded) for the window to be mapped, exposed and to paint after its
// latest expose, then grabs it once: a blank control in that grab is a
// failure. The grabbed picture is answered, null when the window never showed.
QImage GalleryShoot(WindowRef window, const char* name);
// The same for a top-level widget that is not one of the layer's windows (an
// alert); its controls are looked for under content (the widget when null).
class QWidget;
QImage GalleryShootWidget(QWidget* window, QWidget* content, const char* name);
// The same, grabbed from the screen over the window's place, so that tool
// tips and bubbles over it show too.
QImage GalleryShootFromScreen(WindowRef window, const char* name);
// The same, the picture saved taking in also (screen pixels) besides the
// window, as a bubble beside it; the window's own part is checked and answered.
QImage GalleryShootFromScreenWith(WindowRef window, const LQtRect& also, const char* name);
