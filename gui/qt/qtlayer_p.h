#pragma once
// Inside of the window-system layer: what its handles stand for in Qt.
#include <QEventLoop>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "gui/qt/events.h"
#include "gui/qt/types.h"

// The application's event target, and the receiver of everything the layer posts.
class LQtAppObject : public QObject {
 public:
  LQtAppObject();
  ~LQtAppObject() override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* receiver, QEvent* e) override;
};

// Main thread; null before the Qt application exists.
LQtAppObject* LQtAppObjectGet();

// A top-level window and its content view.
class LQtWindow : public QWidget {
 public:
  LQtWindow(WindowClass windowClass, WindowAttributes attributes);
  ~LQtWindow() override;

  // Re-applies flags and size policy from class and attributes; keeps it shown.
  void ApplyFlags();
  void ApplySizePolicy();

  WindowClass cls;
  WindowAttributes attrs;
  bool onTop = false;
  WindowModality modality = kWindowModalityNone;
  QWidget* content = nullptr;
  class QMenuBar* menuBar = nullptr;  // the main window's, above the content
  QEventLoop* modalLoop = nullptr;
  bool modalQuit = false;
  int quietEvents = 0;  // window events are not reported while flags change

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void Report(uint32_t kind);
};

// Pixels the window's menu bar takes above the content view, 0 without one.
int32_t LQtWindowMenuBarHeight(LQtWindow* w);

LQtWindow* LQtAsWindow(WindowRef window);  // null when not a live window
QWidget* LQtAsControl(ControlRef control);  // null when not a live view
QMenu* LQtAsMenu(MenuRef menu);
inline WindowRef LQtWindowRef(LQtWindow* w) { return reinterpret_cast<WindowRef>(w); }
inline ControlRef LQtControlRef(QWidget* w) { return reinterpret_cast<ControlRef>(w); }
inline MenuRef LQtMenuRef(QMenu* m) { return reinterpret_cast<MenuRef>(m); }
inline EventTargetRef LQtTargetRef(QObject* o) { return reinterpret_cast<EventTargetRef>(o); }

// Registers a view made by the layer, with its kind.
void LQtRegisterView(QWidget* view, uint32_t kind);
// The target after this one in a handler chain, null at the end.
QObject* LQtNextTarget(QObject* target);
// Forgets everything the layer keeps about the object (called when it goes).
void LQtForgetObject(QObject* object);
// Connects the object's destruction to LQtForgetObject once.
void LQtWatchObject(QObject* object);
// The handler part of LQtForgetObject, in events.cpp.
void LQtForgetHandlers(QObject* object);
void LQtForgetProperties(QObject* object);
void LQtForgetGuard(QObject* object);
void LQtForgetView(QObject* object);

// Turns a Qt key into the designed key code, modifier bits and character.
bool LQtKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, uint32_t& code, uint32_t& mods,
                  uint8_t& character);
// The Qt key of a designed key code (the first that has it), and Qt's modifiers of designed bits.
bool LQtQtKeyFromCode(uint32_t code, int& qtKey);
Qt::KeyboardModifiers LQtQtModifiers(uint32_t bits);
// The application's key filter: true when a handler took the key.
bool LQtDispatchKeyEvent(QObject* receiver, QEvent* e);

// Copies UTF-8 of a QString into a buffer, cut at a character boundary.
bool LQtCopyString(const QString& text, char* out, uint32_t size);
