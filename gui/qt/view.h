#pragma once
// The view tree inside a window: one view kind per control kind, ids, frames,
// visibility, enabling, keyboard focus, redraw and hit test. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

// Kinds of view, as reported by LQtGetControlKind.
enum : uint32_t {
  kControlKindRoot = LFourCC("root"),
  kControlKindUserPane = LFourCC("upan"),
  kControlKindRadioGroup = LFourCC("rgrp"),
  kControlKindStaticText = LFourCC("stxt"),
  kControlKindPushButton = LFourCC("push"),
  kControlKindCheckBox = LFourCC("cbox"),
};

// Scroll views tell their content view of a bar moved by the user with a
// scroll-to event: class kEventClassScrollable, kind kEventScrollableScrollTo,
// the wanted origin as kEventParamOrigin (LQtPoint); the content view's
// handlers decide where it goes (LQtScrollViewSetOrigin).
enum : uint32_t {
  kEventClassScrollable = LFourCC("scrl"),
  kEventScrollableScrollTo = 10,
  kEventParamOrigin = LFourCC("orgn"),
};

// Views are made inside a parent view with a frame in its coordinates.
ControlRef LQtCreateUserPane(ControlRef parent, const LQtRect& frame);
// An invisible container that groups radio buttons.
ControlRef LQtCreateRadioGroup(ControlRef parent, const LQtRect& frame);
ControlRef LQtCreateStaticText(ControlRef parent, const LQtRect& frame, const char* text);
ControlRef LQtCreatePushButton(ControlRef parent, const LQtRect& frame, const char* title);
ControlRef LQtCreateCheckBox(ControlRef parent, const LQtRect& frame, const char* title);
// Scroll views (LQtCreateScrollView). The view becomes the scrolled
// content at a size of its own, no longer filling the scroll view.
bool LQtScrollViewSetContent(ControlRef scrollView, ControlRef content);
ControlRef LQtScrollViewGetContent(ControlRef scrollView);
bool LQtScrollViewSetContentSize(ControlRef scrollView, int32_t w, int32_t h);
// Shows the content from this point on.
bool LQtScrollViewSetOrigin(ControlRef scrollView, int32_t x, int32_t y);
bool LQtScrollViewGetOrigin(ControlRef scrollView, int32_t& x, int32_t& y);
// Whether a bar is showing now.
bool LQtScrollViewIsBarVisible(ControlRef scrollView, bool vertical);
// Frees the view, its subviews and their properties: first their handlers hear
// of it, deepest view first; then the handles die at once and the widgets once
// back in the event loop. Not the content view.
void LQtDisposeControl(ControlRef control);
bool LQtIsValidControl(ControlRef control);
uint32_t LQtGetControlKind(ControlRef control);

// The id the framework gives a view; a view without one answers false.
void LQtSetControlID(ControlRef control, int32_t id);
bool LQtGetControlID(ControlRef control, int32_t& id);
// The command id a push button or check box sends with its hit event.
void LQtSetControlCommandID(ControlRef control, uint32_t command);
uint32_t LQtGetControlCommandID(ControlRef control);

ControlRef LQtGetSuperControl(ControlRef control);  // null for a content view
uint32_t LQtCountSubControls(ControlRef control);
ControlRef LQtGetIndexedSubControl(ControlRef control, uint32_t index);  // 0-based, in order
WindowRef LQtGetControlOwner(ControlRef control);
// Moves the view into the container, keeping its frame.
bool LQtEmbedControl(ControlRef control, ControlRef container);

bool LQtSetControlFrame(ControlRef control, const LQtRect& frame);  // in the parent's coordinates
bool LQtGetControlFrame(ControlRef control, LQtRect& out);
// The point (in the root view's coordinates) of the view's top-left.
bool LQtGetControlPositionInRoot(ControlRef control, int32_t& x, int32_t& y);

void LQtSetControlVisible(ControlRef control, bool visible);
bool LQtIsControlVisible(ControlRef control);  // its own flag, not its window's
void LQtSetControlEnabled(ControlRef control, bool enabled);
bool LQtIsControlEnabled(ControlRef control);

// Title or text of a text-bearing view, UTF-8.
bool LQtSetControlTitle(ControlRef control, const char* text);
bool LQtGetControlTitle(ControlRef control, char* out, uint32_t size);
void LQtSetControlValue(ControlRef control, int32_t value);  // check state
int32_t LQtGetControlValue(ControlRef control);

ControlRef LQtGetKeyboardFocus(WindowRef window);
void LQtClearKeyboardFocus(WindowRef window);
bool LQtSetKeyboardFocus(ControlRef control);
// Focus to the first view of the window that takes it.
bool LQtFocusFirstControl(WindowRef window);

void LQtRedrawControl(ControlRef control);
// Marks a rectangle of the view (its coordinates) for redrawing.
void LQtRedrawControlRect(ControlRef control, const LQtRect& rect);
// Draws the view, or a rectangle of it, now, before answering.
void LQtRenderControlNow(ControlRef control, const LQtRect* rect = nullptr);
// Moves the view's pixels (or those of a rectangle of it) by dx, dy; what is
// uncovered is marked for redrawing.
void LQtScrollControl(ControlRef control, int32_t dx, int32_t dy, const LQtRect* rect);
// A point of the screen in the view's coordinates; false when the view is gone.
bool LQtMapGlobalToControl(ControlRef control, const LQtPoint& global, LQtPoint& out);
// The deepest visible view under a point of the root view, the root when none.
ControlRef LQtFindControlAtPoint(ControlRef root, int32_t x, int32_t y);
