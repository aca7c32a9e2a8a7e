// The window-system layer on its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <thread>
#include <vector>

#include "base/linux/mainthread.h"

#include "gui/qt/events.h"
#include "gui/qt/keys.h"
#include "gui/qt/menu.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/property.h"
#include "gui/qt/timer.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/gui/gui_test_util.h"

namespace gui_layer_test {

TEST(GuiLayer, PropertiesHoldAnySizeAndGoWithTheirObject) {
  WindowRef w = nullptr;
  // The zero-filled destination matters little here; what counts is that w is a live handle before
  // it is used as a property key. The window and its content view are separate objects, so each
  // keeps its own set of tags.
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, LQtRect{10, 10, 100, 80}, &w));
  ControlRef root = LQtGetWindowContentView(w);
  void* p = &w;
  EXPECT_TRUE(LQtSetPropertyValue(w, LFourCC("Thiw"), p));
  // With its terminator this is 22 bytes, so it cannot fit in the eight bytes of a pointer and the
  // store has to keep a copy sized by the caller.
  const char text[] = "longer than a pointer";
  EXPECT_TRUE(LQtSetProperty(root, LFourCC("Text"), text, sizeof(text)));
  void* back = nullptr;
  EXPECT_TRUE(LQtGetPropertyValue(w, LFourCC("Thiw"), back));
  EXPECT_EQ(back, p);
  char read[sizeof(text)] = {};
  EXPECT_TRUE(LQtGetProperty(root, LFourCC("Text"), read, sizeof(read)));
  EXPECT_STREQ(read, text);
  // A read must ask for exactly the stored size: a four-byte destination against the 22 bytes
  // under "Text" is refused, not filled with a part.
  int32_t wrongSize = 0;
  EXPECT_FALSE(LQtGetPropertyValue(root, LFourCC("Text"), wrongSize));
  EXPECT_FALSE(LQtGetPropertyValue(root, LFourCC("None"), back));
  // The same tag on another object is another property.
  EXPECT_FALSE(LQtGetPropertyValue(root, LFourCC("Thiw"), back));
  EXPECT_TRUE(LQtRemoveProperty(w, LFourCC("Thiw")));
  EXPECT_FALSE(LQtHasProperty(w, LFourCC("Thiw")));
  // Disposing the window also ends its content view, so both handles are stale from here on and
  // serve as mere keys. A query finds nothing under them, and a set is refused, so no property can
  // be left behind for a dead object.
  LQtDisposeWindow(w);
  EXPECT_FALSE(LQtHasProperty(root, LFourCC("Text")));
  EXPECT_FALSE(LQtSetPropertyValue(w, LFourCC("Thiw"), p));
  Pump();
}

namespace {
struct Seen {
  std::vector<std::string> order;
};
// Reads the number that the calling handler has just put into the event. The return value steers
// the chain: false passes the event on, true ends it, which is why 4 is missing from the first
// expected order.
bool Record(LQtEvent& e, void* user) {
  auto* s = static_cast<Seen*>(user);
  uint32_t who = 0;
  e.Get(LFourCC("who "), who);
  s->order.push_back(std::to_string(who));
  return who == 3;  // the third handler takes it
}
}  // namespace

TEST(GuiLayer, EventsRunAlongTheChainUntilTaken) {
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{0, 0, 100, 100}, &w));
  ControlRef root = LQtGetWindowContentView(w);
  ControlRef pane = LQtCreateUserPane(root, LQtRect{0, 0, 50, 50});
  const LQtEventTypeSpec type{LFourCC("test"), 1};
  Seen seen;
  // Pairs the shared log with one handler's number, because a handler gets a single user pointer.
  struct Tagged {
    Seen* seen;
    uint32_t who;
  };
  // Each handler notes its place; the parameter is set by a wrapper per target.
  auto install = [&](EventTargetRef t, uint32_t who) {
    // The handlers receive a raw pointer to their Tagged, so something must own it after this
    // lambda returns. Holding unique_ptr keeps each Tagged at its address even when the vector
    // grows and moves its elements.
    static std::vector<std::unique_ptr<Tagged>> keep;
    keep.push_back(std::make_unique<Tagged>(Tagged{&seen, who}));
    return LQtInstallEventHandler(
        t,
        [](LQtEvent& e, void* u) {
          auto* tg = static_cast<Tagged*>(u);
          // The event is passed by reference along the chain, so each handler overwrites the
          // number left by the one before it. Setting it must come before Record, which reads it
          // back.
          e.Set(LFourCC("who "), tg->who);
          return Record(e, tg->seen);
        },
        1, &type, keep.back().get());
  };
  install(LQtGetControlEventTarget(pane), 1);
  install(LQtGetControlEventTarget(root), 2);
  EventHandlerRef h3 = install(LQtGetWindowEventTarget(w), 3);
  install(LQtGetApplicationEventTarget(), 4);
  LQtEvent e(LFourCC("test"), 1);
  // The send starts at the pane and climbs to the content view, the window and then the
  // application. Handler 3 returns true, so the result is true and the application is not reached.
  EXPECT_TRUE(LQtSendEventToEventTarget(e, LQtGetControlEventTarget(pane)));
  EXPECT_EQ(seen.order, (std::vector<std::string>{"1", "2", "3"}));
  // Without the window's handler the application gets it, and nobody takes it.
  LQtRemoveEventHandler(h3);
  LQtRemoveEventHandler(h3);  // a second removal does nothing
  seen.order.clear();
  // The result is false because 1, 2 and 4 all declined. An event may run the whole chain and
  // still count as not taken.
  EXPECT_FALSE(LQtSendEventToEventTarget(e, LQtGetControlEventTarget(pane)));
  EXPECT_EQ(seen.order, (std::vector<std::string>{"1", "2", "4"}));
  // Another kind passes everyone by.
  seen.order.clear();
  // Handlers are matched by class and kind together: class "test" is the same, but kind 2 is not
  // in the installed list.
  LQtEvent other(LFourCC("test"), 2);
  EXPECT_FALSE(LQtSendEventToEventTarget(other, LQtGetControlEventTarget(pane)));
  EXPECT_TRUE(seen.order.empty());
  LQtDisposeWindow(w);
  Pump();
}

// A post is queued under a guard number instead of a target reference, so the window can go away
// while an event waits. The window has no handler here, so a delivered event climbs to the
// application, where it is counted.
TEST(GuiLayer, PostsToADeadTargetAreDropped) {
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{0, 0, 100, 100}, &w));
  const LQtEventTypeSpec type{LFourCC("test"), 9};
  int delivered = 0;
  LQtInstallEventHandler(
      LQtGetApplicationEventTarget(),
      [](LQtEvent&, void* u) {
        ++*static_cast<int*>(u);
        return true;
      },
      1, &type, &delivered);
  const LQtPostGuard guard = LQtGetPostGuard(LQtGetWindowEventTarget(w));
  // Zero is kept for "no target", as the refused post at the end shows. Asking again for the same
  // target yields the same number, so a guard can be fetched whenever it is needed.
  EXPECT_NE(guard, 0u);
  EXPECT_EQ(LQtGetPostGuard(LQtGetWindowEventTarget(w)), guard);
  EXPECT_TRUE(LQtPostEvent(guard, LQtEvent(LFourCC("test"), 9)));
  Pump();
  EXPECT_EQ(delivered, 1);
  // This post is accepted because the window still lives at that moment; a true result promises
  // queueing, not delivery. The window is disposed before the queue runs, so the count stays at 1.
  EXPECT_TRUE(LQtPostEvent(guard, LQtEvent(LFourCC("test"), 9)));
  LQtDisposeWindow(w);
  Pump();
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(LQtPostEvent(0, LQtEvent(LFourCC("test"), 9)));
}

// Walks one event through the ways a post can end: untaken, taken, target gone, refused. The drop
// callback runs in every case but the taken one, which lets it release whatever the event carries.
// The running total goes 1, 1, 2, 3.
TEST(GuiLayer, DroppedPostsCallTheirDrop) {
  // Static so that the lambda can reach it without a capture. A static initialiser runs once per
  // process, hence the separate reset for repeated runs of the test.
  static int dropped = 0;
  dropped = 0;
  auto drop = [](const LQtEvent& e) {
    int32_t n = 0;
    EXPECT_TRUE(e.Get(LFourCC("numb"), n));
    dropped += n;
  };
  LQtEvent e(LFourCC("test"), 10);
  // Each drop adds this value, so the total counts the drops and also proves that the payload
  // arrives with the event.
  e.Set(LFourCC("numb"), int32_t(1));
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{0, 0, 100, 100}, &w));
  const LQtPostGuard guard = LQtGetPostGuard(LQtGetWindowEventTarget(w));
  EXPECT_TRUE(LQtPostEvent(guard, e, drop));  // nobody takes it
  Pump();
  EXPECT_EQ(dropped, 1);
  static const LQtEventTypeSpec type{LFourCC("test"), 10};
  LQtInstallEventHandler(LQtGetWindowEventTarget(w), [](LQtEvent&, void*) { return true; }, 1, &type, nullptr);
  EXPECT_TRUE(LQtPostEvent(guard, e, drop));  // taken: not dropped
  Pump();
  EXPECT_EQ(dropped, 1);
  EXPECT_TRUE(LQtPostEvent(guard, e, drop));
  LQtDisposeWindow(w);  // its target gone before delivery
  Pump();
  EXPECT_EQ(dropped, 2);
  // No Pump follows: a refused post calls its drop before returning.
  EXPECT_FALSE(LQtPostEvent(0, e, drop));  // refused
  EXPECT_EQ(dropped, 3);
}

// The worker arms two timers and cancels one. The survivor has to fire on the main thread,
// whichever thread armed it, so the callback notes the thread it runs on.
TEST(GuiLayer, TimersArmedAndCancelledFromAWorkerRunOnTheMainThread) {
  int a = 0;
  // The timer procedure has no captures, so its log must have static storage; it is cleared
  // because it outlives the test body.
  static std::vector<std::pair<int, bool>> fired;
  fired.clear();
  auto proc = [](void*, int id) { fired.emplace_back(id, LIsMainThread()); };
  std::thread worker([&] {
    EXPECT_TRUE(LQtTimerSet(&a, 1, 5, proc));
    EXPECT_TRUE(LQtTimerSet(&a, 2, 5, proc));
    EXPECT_TRUE(LQtTimerReset(&a, 2));
  });
  // Joining first means that all arming and cancelling is over before this thread pumps events, so
  // timer 2 is cancelled before its turn can come.
  worker.join();
  ASSERT_TRUE(PumpUntil([] { return !fired.empty(); }));
  // Timer 2 was armed with a delay of 5, so a further wait of 30 gives a badly cancelled timer
  // time to show itself as a second entry.
  ProcessWaitAndProcessEvents(30);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].first, 1);
  EXPECT_TRUE(fired[0].second);
  LQtTimerResetAll(&a);
}

// A timer is identified by owner and id together: id 1 of a and id 1 of b are two timers. Of the
// four sets, one replaces an earlier timer and one is cancelled, which leaves two firings.
TEST(GuiLayer, OneShotTimersByOwnerAndId) {
  int a = 0, b = 0;
  static std::vector<std::pair<void*, int>> fired;
  fired.clear();
  auto proc = [](void* owner, int id) { fired.emplace_back(owner, id); };
  EXPECT_TRUE(LQtTimerSet(&a, 1, 5, proc));
  EXPECT_TRUE(LQtTimerSet(&a, 2, 5, proc));
  EXPECT_TRUE(LQtTimerSet(&b, 1, 5, proc));
  EXPECT_TRUE(LQtTimerSet(&a, 1, 10, proc));  // re-armed: fires once
  EXPECT_TRUE(LQtTimerReset(&a, 2));
  // The result tells whether a timer was really cancelled, so the second reset of the same one
  // gives false.
  EXPECT_FALSE(LQtTimerReset(&a, 2));
  ASSERT_TRUE(PumpUntil([] { return fired.size() >= 2; }));
  ProcessWaitAndProcessEvents(30);
  EXPECT_EQ(fired.size(), 2u);
  // A timer that has fired is no longer set; the owner need not reset it.
  EXPECT_FALSE(LQtTimerIsSet(&a, 1));
  LQtTimerSet(&a, 3, 5, proc);
  LQtTimerSet(&a, 4, 5, proc);
  // Cancels by owner alone, whatever the ids, so neither 3 nor 4 adds to the count of two.
  LQtTimerResetAll(&a);
  ProcessWaitAndProcessEvents(30);
  EXPECT_EQ(fired.size(), 2u);
  Pump();
}

// Turns Qt keys into the framework's key code, modifier bits and character. Control becomes
// cmdKey, Alt optionKey and Meta controlKey. The keypad modifier sets no bit but picks another
// code: the digit 1 is 0x12 in the main row and 0x53 on the keypad. Backtab comes back as Tab with
// shiftKey.
TEST(GuiLayer, KeysCarryTheFrameworkCodes) {
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers mods;
    const char* text;
    uint32_t code;
    uint32_t bits;
    uint8_t character;
  };
  const Case cases[] = {
      // Shift does not change the character: Ctrl+Shift+A carries 'a', Shift+1 '1'.
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "A", 0x00, cmdKey | shiftKey, 'a'},
      {Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, "!", 0x12, cmdKey | shiftKey, '1'},
      {Qt::Key_1, Qt::KeypadModifier, "1", 0x53, 0, '1'},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", 0x4C, 0, kEnterCharCode},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", 0x30, shiftKey, kTabCharCode},
      {Qt::Key_A, Qt::ControlModifier, "", 0x00, cmdKey, 'a'},
      {Qt::Key_W, Qt::ControlModifier, "\x17", 0x0D, cmdKey, 'w'},
      {Qt::Key_Slash, Qt::AltModifier | Qt::MetaModifier, "/", 0x2C, optionKey | controlKey, '/'},
      {Qt::Key_F5, Qt::NoModifier, "", 0x60, 0, kFunctionKeyCharCode},
      {Qt::Key_F1, Qt::NoModifier, "", 0x7A, 0, kFunctionKeyCharCode},
      {Qt::Key_Left, Qt::NoModifier, "", 0x7B, 0, kLeftArrowCharCode},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", 0x35, 0, kEscapeCharCode},
      {Qt::Key_Return, Qt::NoModifier, "\r", 0x24, 0, kReturnCharCode},
      {Qt::Key_Delete, Qt::NoModifier, "", 0x75, 0, kDeleteCharCode},
      {Qt::Key_Space, Qt::NoModifier, " ", 0x31, 0, ' '},
  };
  for (const Case& c : cases) {
    // The outputs start at 99 because 0 is a right answer for some rows, such as the code of A; an
    // output left unwritten would otherwise pass unnoticed.
    uint32_t code = 99, bits = 99;
    uint8_t ch = 99;
    ASSERT_TRUE(LQtKeyFromQt(c.qtKey, c.mods, QString::fromLatin1(c.text), code, bits, ch)) << c.qtKey;
    EXPECT_EQ(code, c.code) << c.qtKey;
    EXPECT_EQ(bits, c.bits) << c.qtKey;
    EXPECT_EQ(ch, c.character) << c.qtKey;
  }
  uint32_t code = 0, bits = 0;
  uint8_t ch = 0;
  // A modifier pressed by itself is not a key here, so the conversion fails.
  EXPECT_FALSE(LQtKeyFromQt(Qt::Key_Shift, Qt::ShiftModifier, QString(), code, bits, ch));

  // A key typed in one of the program's windows reaches its handlers.
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{0, 0, 100, 100}, &w));
  ControlRef button = LQtCreatePushButton(LQtGetWindowContentView(w), LQtRect{0, 0, 60, 20}, "Go");
  LQtShowWindow(w, true);
  LQtSelectWindow(w);
  // Activation arrives through the event loop, so the test waits for it before giving the button
  // the keyboard focus.
  ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(w); }));
  ASSERT_TRUE(LQtSetKeyboardFocus(button));
  struct Got {
    uint32_t kind = 0, code = 0, mods = 0;
    uint8_t ch = 0;
  } got;
  const LQtEventTypeSpec types[] = {{kEventClassKeyboard, kEventRawKeyDown}, {kEventClassKeyboard, kEventRawKeyUp}};
  // The handler sits on the window while the key goes to the button, so the values in got also
  // prove that an untaken key climbs from the control to its window.
  LQtInstallEventHandler(
      LQtGetWindowEventTarget(w),
      [](LQtEvent& e, void* u) {
        auto* g = static_cast<Got*>(u);
        g->kind = e.GetKind();
        e.Get(kEventParamKeyCode, g->code);
        e.Get(kEventParamKeyModifiers, g->mods);
        e.Get(kEventParamKeyChar, g->ch);
        return true;
      },
      2, types, &got);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, QStringLiteral("m"));
  // sendEvent delivers before it returns, so got can be checked at once.
  QApplication::sendEvent(LQtAsControl(button), &press);
  EXPECT_EQ(got.kind, kEventRawKeyDown);
  EXPECT_EQ(got.code, 0x2Eu);
  EXPECT_EQ(got.mods, cmdKey);
  EXPECT_EQ(got.ch, 'm');
  LQtDisposeWindow(w);
  Pump();
}

// Two keys are equal when their modifiers agree and their characters match without regard to case,
// even if the codes differ: 'S' with code 0 equals 's' with code 1. Caps lock is ignored. Function
// keys share one character, so there the code decides, and 0x60 differs from 0x61.
TEST(GuiLayer, KeysCompareByCharacterOrCode) {
  struct Case {
    uint32_t code1, mods1;
    uint8_t char1;
    uint32_t code2, mods2;
    uint8_t char2;
    bool equal;
  };
  const Case cases[] = {
      {0, cmdKey | shiftKey, 'S', 0x01, cmdKey | shiftKey, 's', true},
      {0, cmdKey | shiftKey, 'S', 0x01, cmdKey | shiftKey | alphaLock, 's', true},
      {0x00, 0, 'a', 0x00, 0, 'A', true},
      {0x00, cmdKey, 'a', 0x00, cmdKey | optionKey, 'a', false},
      {0x60, 0, kFunctionKeyCharCode, 0x60, 0, kFunctionKeyCharCode, true},
      {0x60, 0, kFunctionKeyCharCode, 0x61, 0, kFunctionKeyCharCode, false},
      {0x60, 0, kFunctionKeyCharCode, 0x60, 0, 'x', false},
      {0x31, 0, ' ', 0x00, 0, ' ', true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LQtKeysEqual(c.code1, c.mods1, c.char1, c.code2, c.mods2, c.char2), c.equal) << c.code1 << " " << c.char1;
    // The same pair with its sides exchanged: the comparison must be symmetric.
    EXPECT_EQ(LQtKeysEqual(c.code2, c.mods2, c.char2, c.code1, c.mods1, c.char1), c.equal) << c.code1 << " " << c.char1;
  }
  // Each code has its place on the keyboard and its X keysym, for hot keys.
  const struct {
    uint32_t code, keycode, keysym;
  } natives[] = {{0x00, 38, 0x61}, {0x12, 10, 0x31}, {0x53, 87, 0xffb1}, {0x60, 71, 0xffc2}, {0x7B, 113, 0xff51}};
  // Codes 0x12 and 0x53 both stand for the character '1', yet they must give different native
  // keys: 10 with 0x31, and 87 with 0xffb1.
  for (const auto& n : natives) {
    uint32_t keycode = 0, keysym = 0;
    ASSERT_TRUE(LQtNativeKeyFromCode(n.code, keycode, keysym)) << n.code;
    EXPECT_EQ(keycode, n.keycode) << n.code;
    EXPECT_EQ(keysym, n.keysym) << n.code;
  }
  uint32_t keycode = 0, keysym = 0;
  EXPECT_FALSE(LQtNativeKeyFromCode(0xEE, keycode, keysym));
}

// Shortcuts are set with framework keys and read back as shown text, where cmdKey appears as Ctrl
// and optionKey as Alt. For F5 the character is shared by the function keys, so the name has to
// come from code 0x60.
TEST(GuiLayer, MenuShortcutsFromFrameworkKeys) {
  MenuRef menu = LQtCreateMenu();
  ASSERT_NE(menu, nullptr);
  LQtAppendMenuItem(menu, "Record", 1001);
  LQtAppendMenuItem(menu, "Help", 9020);
  LQtAppendMenuItem(menu, "Stop", 1002);
  LQtAppendMenuItem(menu, "Left", 1003);
  EXPECT_TRUE(LQtSetMenuCommandShortcut(menu, 1001, 0, cmdKey | shiftKey, 'a'));
  EXPECT_TRUE(LQtSetMenuCommandShortcut(menu, 9020, 0x2C, cmdKey, '/'));
  EXPECT_TRUE(LQtSetMenuCommandShortcut(menu, 1002, 0x60, 0, kFunctionKeyCharCode));
  EXPECT_TRUE(LQtSetMenuCommandShortcut(menu, 1003, 0x7B, optionKey, kLeftArrowCharCode));
  // A command that is not in the menu is refused. So is a key that has neither a known code nor a
  // character, and that failed call leaves item 1003 with its earlier shortcut, as the text
  // "Alt+Left" below shows.
  EXPECT_FALSE(LQtSetMenuCommandShortcut(menu, 4242, 0, cmdKey, 'x'));
  EXPECT_FALSE(LQtSetMenuCommandShortcut(menu, 1003, 0xEE, 0, 0));
  char text[64];
  const std::pair<uint32_t, const char*> expected[] = {
      {1001, "Ctrl+Shift+A"}, {9020, "Ctrl+/"}, {1002, "F5"}, {1003, "Alt+Left"}};
  for (const auto& [command, shown] : expected) {
    ASSERT_TRUE(LQtGetMenuCommandShortcutText(menu, command, text, sizeof(text)));
    EXPECT_STREQ(text, shown);
  }
  LQtReleaseMenu(menu);
}

// One handler on the window counts both commands and raw keys, so each press shows up as one or
// the other. A matching shortcut must give the command and no key; any other press must give a key
// and no command.
TEST(GuiLayer, MatchedMenuShortcutRunsTheItemInsteadOfTheKey) {
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{0, 0, 100, 100}, &w));
  LQtShowWindow(w, true);
  LQtSelectWindow(w);
  ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(w); }));
  struct Seen {
    std::vector<uint32_t> commands;
    int keys = 0;
  } seen;
  const LQtEventTypeSpec types[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                    {kEventClassCommand, kEventCommandProcess}};
  LQtInstallEventHandler(
      LQtGetWindowEventTarget(w),
      [](LQtEvent& e, void* u) {
        auto* s = static_cast<Seen*>(u);
        HICommand cmd{0, 0};
        if (e.GetClass() == kEventClassCommand && e.Get(kEventParamDirectObject, cmd))
          s->commands.push_back(cmd.commandID);
        if (e.GetClass() == kEventClassKeyboard) ++s->keys;
        return true;
      },
      2, types, &seen);
  MenuRef menu = LQtCreateMenu();
  LQtAppendMenuItem(menu, "Record", 1001);
  ASSERT_TRUE(LQtSetMenuCommandShortcut(menu, 1001, 0x12, cmdKey | shiftKey, '1'));
  // Matching is a switch on the menu, separate from giving an item its shortcut.
  ASSERT_TRUE(LQtSetMenuMatchesKeys(menu, true));
  auto* window = QApplication::activeWindow();
  ASSERT_NE(window, nullptr);
  // A press sent from code gets its shortcut override from Qt first, as a typed one.
  const auto type = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(window, &press);
  };
  type(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
  // Both checks are needed: the command ran once, and the same press did not reach the window as a
  // key as well.
  EXPECT_EQ(seen.commands, std::vector<uint32_t>{1001});
  EXPECT_EQ(seen.keys, 0);
  // Another key is the window's.
  type(Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(seen.commands.size(), 1u);
  EXPECT_EQ(seen.keys, 1);
  // Not matched any more: the window's too.
  ASSERT_TRUE(LQtSetMenuMatchesKeys(menu, false));
  // The shortcut is still set on the item, but with matching off the same keys go to the window:
  // keys rises to 2 and commands stays at 1.
  type(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(seen.commands.size(), 1u);
  EXPECT_EQ(seen.keys, 2);
  LQtReleaseMenu(menu);
  LQtDisposeWindow(w);
  Pump();
}

}  // namespace gui_layer_test
