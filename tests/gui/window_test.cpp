/*
 * Drives windows, dialogs and pop-up menus through a real Qt event loop and checks the commands,
 * messages and results that come out. Recording subclasses store what reaches them, and the tests
 * compare those lists with the expected order. A step that must happen inside a blocking call,
 * such as a modal run or an open menu, is armed beforehand through a hook, a posted command or a
 * single-shot timer. Sent commands are checked at once, posted ones only after the loop has been
 * pumped. The tests with owned messages share two global counters, which they reset at their
 * start.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/gen/debug.h"
#include "base/linux/mainthread.h"
#include "gui/menu.h"
#include "gui/qt/events.h"
#include "gui/qt/menu.h"
#include "gui/qt/modal.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/property.h"
#include "gui/qt/screen.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/gui/gui_test_util.h"
#include "tests/common/bounded_wait.h"

namespace gui_window_test {

namespace {

// Runs the step on the open pop-up menu once it is up.
void WhenPopupUp(const std::function<void(QMenu*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  // Showing a menu blocks the caller, so the step is armed first and looks again every 50 ms. Each
  // retry hands on the same deadline, so the whole wait is bounded and does not start afresh. The
  // cast also gives null for a pop-up that is not a QMenu.
  QTimer::singleShot(50, [step, until] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) {
      until.Check("no pop-up menu came up");
      return WhenPopupUp(step, until);
    }
    step(popup);
  });
}

constexpr int kOk = static_cast<int>(kLCommandOk);
constexpr int kCancel = static_cast<int>(kLCommandCancel);

// Records every command with the thread it ran on.
class RecordingDialog : public LDialog {
 public:
  std::vector<int> commands;
  // Sticky: one command on another thread turns it false for good, whatever follows.
  bool allOnMainThread = true;
  // The hooks are optional and must be set before the dialog opens, as the opening call returns
  // only when the run is over.
  std::function<void(RecordingDialog&)> onInit;
  std::function<void(RecordingDialog&, int)> onCommand;
  // What CmCancel answers. A test may change it while the dialog runs, to refuse one close and
  // allow the next.
  bool allowCancel = true;
  int initCount = 0;
  int destroyCount = 0;

  void InitDialog() override {
    ++initCount;
    if (onInit) onInit(*this);
  }
  void DestroyDialog() override { ++destroyCount; }
  bool CmCancel() override { return allowCancel; }
  void Command(int id, int) override {
    allOnMainThread = allOnMainThread && LIsMainThread();
    // Recorded before the hook runs, so commands that the hook itself causes come later in the
    // list.
    commands.push_back(id);
    if (onCommand) onCommand(*this, id);
  }
};

// The modeless counterpart. Its run returns at once, so tests act on it from outside and the hook
// needs only the id.
class RecordingModeless : public LModelessDialog {
 public:
  std::vector<int> commands;
  bool allOnMainThread = true;
  std::function<void(int)> onCommand;
  void Command(int id, int) override {
    allOnMainThread = allOnMainThread && LIsMainThread();
    commands.push_back(id);
    if (onCommand) onCommand(id);
  }
};

QWidget* AsWidget(WindowRef w) { return LQtAsWindow(w); }

}  // namespace

TEST(GuiWindow, ModalRunEndsWithTheClosingCommandsResult) {
  struct Case {
    int closeWith;
    bool result;
  };
  for (const Case c : {Case{kOk, true}, Case{kCancel, false}}) {
    RecordingDialog dlg;
    dlg.onInit = [&](RecordingDialog& d) {
      EXPECT_TRUE(d.IsWindowValid());
      // InitDialog comes before the modal loop, so the posted command waits in the queue and the
      // loop itself has to act on it.
      d.PostCommand(c.closeWith);
    };
    EXPECT_EQ(dlg.OpenBlankNonResizable(nullptr, 150, 100), c.result);
    EXPECT_EQ(dlg.initCount, 1);
    EXPECT_EQ(dlg.destroyCount, 1);
    // "ok  " and "not!" close; they never reach Command.
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_FALSE(dlg.IsWindowValid());
    EXPECT_EQ(dlg.hwndDlg, nullptr);
    EXPECT_EQ(LApplication::GetModalWindowCount(), 0);
  }
}

TEST(GuiWindow, BlankDialogIsSizedInTwoPixelUnitsAndCentred) {
  RecordingDialog dlg;
  int w = 0, h = 0, x = 0, y = 0, ww = 0, wh = 0;
  // The measures are taken here because the window exists only during the run; after the opening
  // call returns there is nothing left to ask.
  dlg.onInit = [&](RecordingDialog& d) {
    d.GetClientSize(w, h);
    d.GetWindowPosition(x, y);
    d.GetWindowSize(ww, wh);
    d.Close(kOk);
  };
  EXPECT_TRUE(dlg.OpenBlankNonResizable(nullptr, 150, 100));
  // 150 by 100 units at two pixels each give a client area of 300 by 200.
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  int sw = 0, sh = 0;
  ASSERT_TRUE(LScreen::GetAvailableWindowSize(sw, sh));
  // Centred by the whole window, frame included.
  EXPECT_GE(ww, 300);
  EXPECT_EQ(x, (sw - ww) / 2);
  // Only a third of the free height goes above the window, so it sits higher than the middle: with
  // 900 available and a window 240 high, y is (900 - 240) / 3 = 220.
  EXPECT_EQ(y, (sh - wh) / 3);
}

TEST(GuiWindow, FloatingWindowCloseOnlyRecordsTheResult) {
  LWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(120, 80, kFloatingWindowClass, kWindowCloseBoxAttribute, 0));
  EXPECT_TRUE(w.IsWindowFloating());
  w.bResultOk = false;
  // For a floating window Close only sets bResultOk from the command. It starts no closing and can
  // be called again with another result, so the test has to destroy the window itself.
  w.Close(kOk);
  EXPECT_TRUE(w.bResultOk);
  EXPECT_FALSE(w.bClosing);
  w.Close(kCancel);
  EXPECT_FALSE(w.bResultOk);
  w.DestroyCommon();
  Pump();
}

TEST(GuiWindow, CloseInInitDialogSkipsTheLoop) {
  RecordingDialog dlg;
  // -1 is no possible depth, so it marks that the command hook has not run.
  int depthSeen = -1;
  dlg.onInit = [](RecordingDialog& d) { d.Close(kOk); };
  // Armed before the run: the command that runs just before the loop.
  dlg.onCommand = [&](RecordingDialog&, int) { depthSeen = LQtGetModalLoopDepth(); };
  EXPECT_TRUE(dlg.OpenBlankNonResizable(nullptr, 100, 100));
  EXPECT_EQ(depthSeen, -1);
  EXPECT_EQ(LQtGetModalLoopDepth(), 0);
}

TEST(GuiWindow, CloseFromTheCommandBeforeTheLoopDoesNotHang) {
  RecordingDialog dlg;
  // The "WNDp" property on the root view holds the id of a command that the run sends just before
  // it enters its loop.
  dlg.onInit = [](RecordingDialog& d) { LQtSetPropertyValue(d.hRootControl, LFourCC("WNDp"), 77); };
  dlg.onCommand = [](RecordingDialog& d, int id) {
    // The dialog is closed while the loop has not started yet. The run has to notice this before
    // entering, or it would wait for an end that has already passed.
    if (id == 77) d.Close(kOk);
  };
  EXPECT_TRUE(dlg.OpenBlankNonResizable(nullptr, 100, 100));
  EXPECT_EQ(dlg.commands, std::vector<int>{77});
}

TEST(GuiWindow, NestedModalRuns) {
  RecordingDialog outer;
  RecordingDialog inner;
  std::vector<std::string> trail;
  inner.onInit = [&](RecordingDialog& d) {
    trail.push_back("inner init");
    EXPECT_EQ(d.GetParent(), &outer);
    // Only the outer dialog is counted during the inner InitDialog; by the time the inner command
    // arrives the count is 2.
    EXPECT_EQ(LApplication::GetModalWindowCount(), 1);  // pushed after InitDialog
    d.PostCommand(5);
  };
  inner.onCommand = [&](RecordingDialog& d, int id) {
    EXPECT_EQ(LApplication::GetModalWindowCount(), 2);
    EXPECT_EQ(LApplication::GetFrontMostModalWindow(), d.hwndDlg);
    // While the inner dialog runs, the outer one is not available; it becomes so again as soon as
    // the inner run returns.
    EXPECT_FALSE(LApplication::IsModalWindowAvailable(outer.hwndDlg));
    EXPECT_EQ(LQtGetModalLoopDepth(), 2);
    trail.push_back("inner " + std::to_string(id));
    d.PostCommand(kOk);
  };
  outer.onInit = [&](RecordingDialog& d) { d.PostCommand(1); };
  outer.onCommand = [&](RecordingDialog& d, int id) {
    trail.push_back("outer " + std::to_string(id));
    if (id == 1) {
      // This call blocks inside the outer Command until the inner dialog closes, so its result
      // lands in the trail behind all the inner entries.
      const bool r = inner.OpenBlankNonResizable(d, 80, 60);
      trail.push_back(r ? "inner ok" : "inner cancelled");
      EXPECT_TRUE(LApplication::IsModalWindowAvailable(d.hwndDlg));
      // The outer run ends with cancel although the inner one ended with ok, which shows that the
      // two results are kept apart.
      d.PostCommand(kCancel);
    }
  };
  EXPECT_FALSE(outer.OpenBlankNonResizable(nullptr, 200, 150));
  EXPECT_EQ(trail, (std::vector<std::string>{"outer 1", "inner init", "inner 5", "inner ok"}));
  EXPECT_EQ(LApplication::GetModalWindowCount(), 0);
}

TEST(GuiWindow, ModelessRunReturnsAtOnceAndCloses) {
  RecordingModeless dlg;
  ASSERT_TRUE(dlg.CreateNonResizableModalWindow(200, 100));
  dlg.SetThisProperty(&dlg);
  // A modeless run shows the window and returns false without a loop of its own. The false is no
  // cancel: the window is still valid and running.
  EXPECT_FALSE(dlg._Run());
  EXPECT_TRUE(dlg.IsWindowValid());
  EXPECT_FALSE(dlg.IsModal());
  EXPECT_TRUE(dlg.IsWindowVisible());
  EXPECT_TRUE(dlg.bRunning);
  // SendCommand calls Command before it returns, so the list can be checked without pumping.
  dlg.SendCommand(12);
  EXPECT_EQ(dlg.commands, std::vector<int>{12});
  dlg.Close(kOk);
  EXPECT_FALSE(dlg.IsWindowValid());
  EXPECT_FALSE(dlg.bRunning);
  Pump();
}

TEST(GuiWindow, CloseBoxAsksCmCancel) {
  RecordingDialog dlg;
  dlg.allowCancel = false;
  int attempts = 0;
  dlg.onInit = [&](RecordingDialog& d) {
    // A timer of 0 ms fires only when the modal loop turns, so the close box is tried on a dialog
    // that is really running.
    QTimer::singleShot(0, [&] {
      AsWidget(d.hwndDlg)->close();  // refused: stays open
      ++attempts;
      EXPECT_TRUE(AsWidget(d.hwndDlg)->isVisible());
      EXPECT_FALSE(d.bClosing);
      d.allowCancel = true;
      AsWidget(d.hwndDlg)->close();
      ++attempts;
    });
  };
  // Closing by the close box counts as cancel, hence false. Two attempts show that the refused one
  // left the loop running.
  EXPECT_FALSE(dlg.OpenBlankNonResizable(nullptr, 100, 100));
  EXPECT_EQ(attempts, 2);

  // The close box of a modeless dialog ends it at once.
  RecordingModeless modeless;
  ASSERT_TRUE(modeless.CreateNonResizableModalWindow(100, 100));
  modeless._Run();
  AsWidget(modeless.hwndDlg)->close();
  EXPECT_FALSE(modeless.IsWindowValid());
  Pump();
}

TEST(GuiWindow, ObjectIsFoundThroughItsProperties) {
  LDialog host;
  ASSERT_TRUE(host.CreateNonResizableModalWindow(300, 200));
  host.SetThisProperty(&host);
  ControlRef ok = host.AddOkButton(10, 10, 80);
  ASSERT_NE(ok, nullptr);
  // SetThisProperty stored the object on the window, and these lookups get back to it from a bare
  // handle or from a control.
  EXPECT_EQ(LWindow::GetThisProperty(host.hwndDlg), &host);
  EXPECT_EQ(LWindow::GetControlParent(ok), &host);
  EXPECT_EQ(LWindow::GetParentWindow(ok), host.hwndDlg);

  // An embedded window: its pane is parked, carries its own object and ids.
  LWindow panel;
  ASSERT_TRUE(panel.CreateEmbeddedWindow(host, 40));
  EXPECT_FALSE(panel.bTopLevel);
  EXPECT_EQ(panel.hwndDlg, host.hwndDlg);
  EXPECT_STREQ(panel.szCaption, "LEmbeddedWindow");
  LQtRect frame;
  ASSERT_TRUE(LQtGetControlFrame(panel.hRootControl, frame));
  EXPECT_EQ(frame.x, 610);
  EXPECT_EQ(frame.y, -300);
  ControlRef inner = panel.AddCheckBox(7, "inner", 0, 0, 50, 20);
  EXPECT_EQ(LWindow::GetControlParent(inner), &panel);
  EXPECT_EQ(panel.GetParent(), &host);
  // The search by id does not enter an embedded pane: 7 is found from the panel's root only, while
  // the pane itself answers to 40 in the host. Host and panel can therefore use the same ids.
  EXPECT_EQ(LWindow::FindControlHandle(host.hRootControl, 7), nullptr);
  EXPECT_EQ(LWindow::FindControlHandle(panel.hRootControl, 7), inner);
  EXPECT_EQ(LWindow::FindControlHandle(host.hRootControl, 40), panel.hRootControl);
  EXPECT_EQ(LWindow::FindControlHandle(host.hRootControl, -1), nullptr);

  // Parent links: "Papt" first, then the parent handle's object.
  LDialog child;
  ASSERT_TRUE(child.CreateNonResizableModalWindow(50, 50));
  // At first the child knows its parent only by handle, and the object is looked up through it.
  // SetParent then wins, although the handle still names the host.
  LQtSetPropertyValue(child.hwndDlg, kLTagParentHandle, host.hwndDlg);
  EXPECT_EQ(child.GetParent(), &host);
  child.SetParent(&panel);
  EXPECT_EQ(child.GetParent(), &panel);

  // The panel lives inside the host's window, so it is taken out while that window still exists.
  panel.DestroyEmbeddedWindow();
  EXPECT_EQ(LWindow::FindControlHandle(host.hRootControl, 40), nullptr);
  // Copied while the host still holds it. Afterwards it serves only as a stale key for the
  // property lookup.
  WindowRef gone = host.hwndDlg;
  child.DestroyCommon();
  host.DestroyCommon();
  // Properties go with their window.
  LWindow* w = nullptr;
  EXPECT_FALSE(LQtGetPropertyValue(gone, kLTagThis, w));
  Pump();
}

TEST(GuiWindow, CaptionIsCutAtACharacterBoundary) {
  LDialog dlg;
  ASSERT_TRUE(dlg.CreateNonResizableModalWindow(50, 50));
  EXPECT_STREQ(dlg.szCaption, "No Caption");
  std::string text(300, 'a');
  dlg.SetCaption(text.c_str());
  // 259 bytes and the terminator fill 260.
  EXPECT_EQ(strlen(dlg.szCaption), 259u);
  // A two-byte character across the cut is left out whole.
  std::string accents = std::string(258, 'b') + "\xC3\xA9" + "zz";
  dlg.SetCaption(accents.c_str());
  // The 258 letters and the two-byte character make 260 bytes. A cut at 259 would split the
  // character, so the caption ends before it, at 258.
  EXPECT_EQ(strlen(dlg.szCaption), 258u);
  char title[400];
  dlg.GetCaption(title, sizeof(title));
  // Only the copy in szCaption is cut; GetCaption returns the full text.
  EXPECT_EQ(std::string(title), accents);
  dlg.DestroyCommon();
  Pump();
}

TEST(GuiWindow, DestroyingAModalDialogBringsItsParentBack) {
  RecordingModeless parent;
  ASSERT_TRUE(parent.CreateNonResizableModalWindow(300, 200));
  parent.SetThisProperty(&parent);
  parent._Run();
  RecordingDialog dlg;
  dlg.onInit = [](RecordingDialog& d) { d.PostCommand(kOk); };
  EXPECT_TRUE(dlg.OpenBlankNonResizable(parent, 50, 50));
  // The window system may report the activation later than the close, so it is awaited and not
  // checked at once.
  EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowActive(parent.hwndDlg); }));
  parent.Close(kOk);
  Pump();
}

TEST(GuiCommands, FourDigitIdsBecomeNumbers) {
  struct Case {
    const char* code;
    bool digits;
    uint32_t number;
  };
  // In ASCII ':' comes right after '9' and '/' right before '0', so these two codes catch a digit
  // test that is off by one at either end.
  const Case cases[] = {{"0042", true, 42}, {"9999", true, 9999}, {"0000", true, 0}, {"1234", true, 1234},
                        {"0:00", false, 0}, {"00/0", false, 0},   {"ok  ", false, 0}, {"9a99", false, 0}};
  for (const Case& c : cases) {
    // The first character goes into the top byte. The cast to uint8_t comes first so that a
    // negative char is not sign-extended over the other bytes.
    const uint32_t id = (uint32_t(uint8_t(c.code[0])) << 24) | (uint32_t(uint8_t(c.code[1])) << 16) |
                        (uint32_t(uint8_t(c.code[2])) << 8) | uint32_t(uint8_t(c.code[3]));
    uint32_t n = 12345;
    EXPECT_EQ(LWindow::IsFourDigitCommand(id, n), c.digits) << c.code;
    if (c.digits) {
      EXPECT_EQ(n, c.number) << c.code;
    }
  }
}

TEST(GuiCommands, CommandEventsReachCommand) {
  RecordingModeless dlg;
  ASSERT_TRUE(dlg.CreateNonResizableModalWindow(200, 100));
  dlg.SetThisProperty(&dlg);
  dlg._Run();
  auto send = [&](uint32_t id, uint32_t attributes = 0) {
    LQtEvent e(kEventClassCommand, kEventCommandProcess);
    e.Set(kEventParamDirectObject, HICommand{attributes, id});
    // The result tells whether the window took the event; an event not taken must leave no command
    // behind.
    return LQtSendEventToEventTarget(e, LQtGetControlEventTarget(dlg.hRootControl));
  };
  EXPECT_TRUE(send(LFourCC("0042")));
  EXPECT_TRUE(send(LFourCC("9999")));
  EXPECT_TRUE(send(LFourCC("quit")));
  EXPECT_FALSE(send(LFourCC("hide")));  // left to the system
  EXPECT_FALSE(send(LFourCC("0:00")));  // not digits: a lower-case system id, not taken
  // The same menu attribute is accepted for 32 on its own and refused for 31 when the window
  // attribute is set too.
  EXPECT_FALSE(send(31, kHICommandFromMenu | kHICommandFromWindow));
  EXPECT_TRUE(send(32, kHICommandFromMenu));
  EXPECT_EQ(dlg.commands, (std::vector<int>{42, 9999, static_cast<int>(LFourCC("quit")), 32}));
  dlg.Close(kOk);
  Pump();
}

TEST(GuiCommands, CrashReportBookkeeping) {
  struct Nested : LDialog {
    std::vector<uint32_t> seen;
    void Command(int id, int) override {
      // Notes which id the global shows while the command runs. With the nested RunCommand the
      // reads are 1 on entry, 2 inside, and 1 again once the inner command has returned.
      seen.push_back(gwDebugCurrentCommand);
      if (id == 1) {
        RunCommand(2);
        seen.push_back(gwDebugCurrentCommand);
      }
    }
  } dlg;
  gwDebugCurrentCommand = 0;
  gwDebugLastCommand = 0;
  dlg.RunCommand(1);
  EXPECT_EQ(dlg.seen, (std::vector<uint32_t>{1, 2, 1}));
  EXPECT_EQ(gwDebugCurrentCommand, 0u);
  // Only the top-level command is the last one.
  EXPECT_EQ(gwDebugLastCommand, 1u);

  // Inside a phase marker nothing counts as top level.
  gwDebugCurrentCommand = 2;
  dlg.RunCommand(9);
  EXPECT_EQ(gwDebugCurrentCommand, 2u);
  EXPECT_EQ(gwDebugLastCommand, 1u);
  // The global outlives the test, so it is put back to 0 to let later commands count as top level.
  gwDebugCurrentCommand = 0;
}

TEST(GuiCommands, PostedFromWorkersArriveOnceInOrderOnTheMainThread) {
  RecordingModeless dlg;
  ASSERT_TRUE(dlg.CreateNonResizableModalWindow(200, 100));
  dlg.SetThisProperty(&dlg);
  dlg._Run();
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&dlg, t] {
      // The id holds the poster and its place in line: i = 5 on thread t = 2 gives 30005. kEach
      // must stay at or below 10000, or the ranges of two threads would overlap.
      for (int i = 0; i < kEach; ++i) dlg.PostCommand((t + 1) * 10000 + i);
    });
  // The main thread does not turn its loop here, so a post must only queue and return; one that
  // waited for delivery would hang this join.
  for (auto& w : workers) w.join();
  // The framework's own events can be drained alone.
  EXPECT_TRUE(LProcessClearLLibEvents());
  ASSERT_TRUE(PumpUntil([&] { return dlg.commands.size() >= size_t(kThreads * kEach); }));
  // The wait ends at 1200 commands or more. Pumping once again lets a duplicate arrive before the
  // exact count is checked.
  Pump();
  EXPECT_EQ(dlg.commands.size(), size_t(kThreads * kEach));
  EXPECT_TRUE(dlg.allOnMainThread);
  int next[kThreads] = {};
  for (int id : dlg.commands) {
    const int t = id / 10000 - 1;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Order is promised within one thread only, so each has its own counter. The checks on t above
    // also keep the index inside next.
    EXPECT_EQ(id % 10000, next[t]++);
  }
  dlg.Close(kOk);
  Pump();
}

namespace {
// Records commands and inter-window messages apart, and for each message whether it arrived on the
// main thread.
class MessageWindow : public LModelessDialog, public LInterWinMessageHandler {
 public:
  struct Message {
    int id;
    long d1, d2;
    bool main;
  };
  std::vector<Message> messages;
  std::vector<int> commands;
  void EvInterWinMessage(int id, long d1, long d2) override { messages.push_back({id, d1, d2, LIsMainThread()}); }
  void Command(int id, int) override { commands.push_back(id); }
  void Open(LWindow* parent) {
    ASSERT_TRUE(CreateNonResizableModalWindow(100, 80));
    // Posts by handle need this property to find the object, and messages need the handler
    // installed below; both are in place before the window runs.
    SetThisProperty(this);
    if (parent) SetParent(parent);
    InstallInterWinMessageHandler(*this);
    _Run();
  }
};
}  // namespace

TEST(GuiCommands, ForwardedBetweenWindows) {
  MessageWindow parent, child;
  parent.Open(nullptr);
  child.Open(&parent);
  child.SendParentCommand(3);
  child.PostParentCommand(4);
  child.SendParentInterWinMessage(5, 50, -50);
  // Command 3 was sent and has already run; command 4 was posted and shows up only after pumping.
  // The message was sent too, so it is there already.
  EXPECT_EQ(parent.commands, std::vector<int>{3});
  ASSERT_EQ(parent.messages.size(), 1u);
  EXPECT_EQ(parent.messages[0].d2, -50);
  // A worker forwards to the parent window by its handle.
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) LWindow::PostInterWinMessage(parent.hwndDlg, 100 + i, i, long(&parent));
  });
  worker.join();
  // 51 messages are the one sent above and the worker's 50, which is why the loop below reads at i
  // + 1.
  ASSERT_TRUE(PumpUntil([&] { return parent.messages.size() >= 51 && parent.commands.size() >= 2; }));
  Pump();
  EXPECT_EQ(parent.commands, (std::vector<int>{3, 4}));
  ASSERT_EQ(parent.messages.size(), 51u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(parent.messages[i + 1].id, 100 + i);
    EXPECT_EQ(parent.messages[i + 1].d1, i);
    EXPECT_TRUE(parent.messages[i + 1].main);
  }
  EXPECT_TRUE(child.messages.empty());
  child.Close(kOk);
  parent.Close(kOk);
  Pump();
}

TEST(GuiCommands, PostToAWindowThatClosedFirstIsDropped) {
  auto* target = new MessageWindow;
  target->Open(nullptr);
  std::thread worker([&] {
    target->PostInterWinMessage(1, 2, 3);
    target->PostCommand(9);
  });
  worker.join();
  // Closed and gone before the loop delivers anything.
  target->Close(kOk);
  // The posts are still queued when their target is freed, so the delivery must find out that the
  // window is gone without touching the object.
  delete target;
  Pump();

  // A window that closed and opened again takes no message of its earlier run.
  MessageWindow again;
  again.Open(nullptr);
  again.PostInterWinMessage(1, 0, 0);
  again.Close(kOk);
  // The object and its address are the same as before, so the address alone cannot tell an old
  // message from a new one. Message 2 then shows that the reopened window does receive.
  again.Open(nullptr);
  Pump();
  EXPECT_TRUE(again.messages.empty());
  again.PostInterWinMessage(2, 0, 0);
  Pump();
  ASSERT_EQ(again.messages.size(), 1u);
  EXPECT_EQ(again.messages[0].id, 2);
  again.Close(kOk);
  Pump();
}

namespace {

// Messages whose first value is a heap block: the receiver frees it, and so
// does the drop of a message that was not delivered; anything else leaks.
std::atomic<int> gMessagesDropped{0};
// Atomic because several threads post, and a drop can happen within the posting call itself.
std::atomic<int> gMessagesTaken{0};

// Handed along with each post and called in place of the delivery, so a block is freed either here
// or by the receiver, not by both.
void DropOwnedMessage(int, long d1, long) {
  delete reinterpret_cast<int*>(d1);
  ++gMessagesDropped;
}

class OwningMessageWindow : public LModelessDialog, public LInterWinMessageHandler {
 public:
  bool mainOnly = true;
  void EvInterWinMessage(int, long d1, long) override {
    mainOnly = mainOnly && LIsMainThread();
    delete reinterpret_cast<int*>(d1);
    ++gMessagesTaken;
  }
  // Without a handler the window is open and has a valid handle but cannot receive, so its
  // messages must end in the drop.
  void Open(bool withHandler = true) {
    ASSERT_TRUE(CreateNonResizableModalWindow(100, 80));
    SetThisProperty(this);
    if (withHandler) InstallInterWinMessageHandler(*this);
    _Run();
  }
};

// The message values are of type long, which carries a pointer whole only where it is as wide as
// one, as on 64-bit Linux.
long NewBlock(int value) { return reinterpret_cast<long>(new int(value)); }

}  // namespace

TEST(GuiCommands, MessagesPostedByHandleFromManyThreadsWhileWindowsChurn) {
  gMessagesDropped = 0;
  gMessagesTaken = 0;
  constexpr int kThreads = 4;
  constexpr int kEach = 400;
  // The posters read this while the main thread replaces it. A handle may go stale between the
  // load and the post, and that is the case under test.
  std::atomic<WindowRef> current{nullptr};
  std::atomic<int> postersDone{0};
  bool mainOnly = true;
  auto* window = new OwningMessageWindow;
  window->Open();
  current = window->hwndDlg;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        LWindow::PostInterWinMessage(current.load(), t, NewBlock(i), 0, DropOwnedMessage);
      ++postersDone;
    });
  // Windows close and open while the posts arrive; some handles go stale.
  int churned = 0;
  // At least 10 rounds are run even if the posters finish early, so that windows close and open in
  // any case.
  while (postersDone < kThreads || churned < 10) {
    Pump();
    // Taken over before the delete, since the flag goes with its window.
    mainOnly = mainOnly && window->mainOnly;
    window->Close(kOk);
    delete window;
    window = new OwningMessageWindow;
    // Rounds 0, 3, 6 and so on open a window without a handler; the others can receive.
    window->Open(churned % 3 != 0);  // some windows take no messages at all
    current = window->hwndDlg;
    ++churned;
  }
  for (auto& p : posters) p.join();
  Pump();
  mainOnly = mainOnly && window->mainOnly;
  window->Close(kOk);
  delete window;
  Pump();
  EXPECT_TRUE(mainOnly);
  // How the 1600 blocks split between taken and dropped depends on timing, so only the sum is
  // fixed. A lost message makes it too small, one handled twice too large.
  EXPECT_EQ(gMessagesTaken + gMessagesDropped, kThreads * kEach);
}

TEST(GuiCommands, DroppedMessagesFreeTheirDataThroughTheDrop) {
  gMessagesDropped = 0;
  gMessagesTaken = 0;
  // Posted by object to a window that closes before delivery.
  auto* target = new OwningMessageWindow;
  target->Open();
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) target->PostInterWinMessage(1, NewBlock(i), 0, DropOwnedMessage);
  });
  worker.join();
  // The handle is read before the window closes, to be used below as one that no longer names a
  // window.
  const WindowRef stale = target->hwndDlg;
  target->Close(kOk);
  delete target;
  Pump();
  EXPECT_EQ(gMessagesDropped, 3);
  // By a handle gone by then, and to a window without a message handler.
  LWindow::PostInterWinMessage(stale, 2, NewBlock(0), 0, DropOwnedMessage);
  OwningMessageWindow deaf;
  deaf.Open(false);
  deaf.PostInterWinMessage(3, NewBlock(0), 0, DropOwnedMessage);
  LWindow::PostInterWinMessage(deaf.hwndDlg, 4, NewBlock(0), 0, DropOwnedMessage);
  Pump();
  // The 3 from before, one by the stale handle and two to the window without a handler.
  EXPECT_EQ(gMessagesDropped, 6);
  // A window without a root view posts nothing and drops at once.
  OwningMessageWindow unopened;
  unopened.PostInterWinMessage(5, NewBlock(0), 0, DropOwnedMessage);
  // There is no pump before this check: the drop has to happen inside the posting call.
  EXPECT_EQ(gMessagesDropped, 7);
  // Delivered messages belong to the receiver.
  OwningMessageWindow hears;
  hears.Open();
  hears.PostInterWinMessage(6, NewBlock(0), 0, DropOwnedMessage);
  LWindow::PostInterWinMessage(hears.hwndDlg, 7, NewBlock(0), 0, DropOwnedMessage);
  Pump();
  EXPECT_EQ(gMessagesTaken, 2);
  EXPECT_EQ(gMessagesDropped, 7);
  hears.Close(kOk);
  deaf.Close(kOk);
  Pump();
}

TEST(GuiCommands, PopupMenuChoiceRunsItsCommandOnceAfterClosing) {
  RecordingModeless dlg;
  ASSERT_TRUE(dlg.CreateNonResizableModalWindow(200, 100));
  dlg.SetThisProperty(&dlg);
  dlg._Run();
  LPopupMenu menu;
  menu.AppendMenuItem(701, "First");
  menu.AppendSeparator();
  menu.AppendMenuItem(702, "Second");

  // Starts as true so that the check below fails if the command never runs.
  bool trackedDuringCommand = true;
  dlg.onCommand = [&](int) { trackedDuringCommand = LQtGetTrackedMenu() != nullptr || LWindow::bIsUsingPopupMenu; };
  // Choose "Second" once the menu is up.
  WhenPopupUp([](QMenu* popup) { popup->actions().at(2)->trigger(); });
  dlg.DisplayPopupMenuAtPointLeftAlign(menu, LPoint{10, 10});
  // The list is checked without pumping, so the command must have run by the time the display call
  // returns.
  EXPECT_EQ(dlg.commands, std::vector<int>{702});
  EXPECT_FALSE(trackedDuringCommand);
  EXPECT_FALSE(LWindow::bIsUsingPopupMenu);
  EXPECT_EQ(dlg.menuEventQueueClearer.iMenuCounter, 0);

  // Dismissed: nothing runs.
  WhenPopupUp([](QMenu* popup) { popup->close(); });
  dlg.DisplayPopupMenu(menu);
  // Still only the 702 of the first menu: closing without a choice adds nothing.
  EXPECT_EQ(dlg.commands, std::vector<int>{702});
  dlg.Close(kOk);
  Pump();
}

TEST(GuiCommands, TagCommandsRunOnTheirOwner) {
  RecordingModeless dlg;
  ASSERT_TRUE(dlg.CreateNonResizableModalWindow(200, 100));
  dlg.SetThisProperty(&dlg);
  ControlRef box = dlg.AddCheckBox(20, "Box", 10, 10, 80, 20);
  // Stores command 300 under the tag "Edit" on control 20. Id 21 names no control, so 301 is
  // stored nowhere and must not turn up in the list.
  dlg.HandleControlEvent(LFourCC("Edit"), 20, 300);
  dlg.HandleControlEvent(LFourCC("Edit"), 21, 301);  // no such control
  EXPECT_TRUE(LWindow::CheckAndHandleControlEvent(LFourCC("Edit"), box));
  // Nothing is stored under this tag, so no command runs and the answer is false.
  EXPECT_FALSE(LWindow::CheckAndHandleControlEvent(LFourCC("Scrl"), box));
  EXPECT_FALSE(dlg.CheckAndHandleWindowEvent(LFourCC("WNDs")));
  LQtSetPropertyValue(dlg.hRootControl, LFourCC("WNDs"), 401);
  LQtSetPropertyValue(dlg.hRootControl, LFourCC("WNDh"), 402);
  dlg._Run();  // shown: "WNDs"
  dlg.ShowWindow(false);
  EXPECT_EQ(dlg.commands, (std::vector<int>{300, 401, 402}));

  // A click on the check box sends its id as a command.
  dlg.ShowWindow(true);
  // Cleared after showing the window, because the "WNDs" command is still armed and runs on each
  // show.
  dlg.commands.clear();
  qobject_cast<QAbstractButton*>(LQtAsControl(box))->click();
  EXPECT_EQ(dlg.commands, std::vector<int>{20});
  EXPECT_TRUE(dlg.GetCheck(20));

  // The display command: registered once, only the latest runs.
  dlg.HandleScreenResolutionChanged(501);
  // Replaces 501, so a single screen event runs 502 once and nothing else.
  dlg.HandleScreenResolutionChanged(502);
  dlg.commands.clear();
  dlg.ScreenEventHandler(false);
  EXPECT_EQ(dlg.commands, std::vector<int>{502});
  dlg.UninstallScreenEventHandler();
  dlg.ScreenEventHandler(false);
  EXPECT_EQ(dlg.commands, std::vector<int>{502});
  dlg.Close(kOk);
  Pump();
}

TEST(GuiPower, DenyVetoesSleepUntilAllowed) {
  RecordingModeless dlg;
  ASSERT_TRUE(dlg.CreateNonResizableModalWindow(100, 100));
  dlg._Run();
  EXPECT_TRUE(LWindow::PowerCanSystemSleep());
  dlg.SetPowerDownDeny();
  EXPECT_FALSE(LWindow::PowerCanSystemSleep());
  EXPECT_FALSE(LWindow::PowerCanSystemPowerOff());
  LWindow::SetPowerDownAllow();
  EXPECT_TRUE(LWindow::PowerCanSystemSleep());
  EXPECT_TRUE(LWindow::PowerCanSystemPowerOff());
  // An unbalanced allow does not make the next deny ineffective.
  LWindow::SetPowerDownAllow();
  // If the extra allow had taken a count below zero, to -1, this deny would only bring it back to
  // 0 and sleep would stay possible.
  dlg.SetPowerDownDeny();
  EXPECT_FALSE(LWindow::PowerCanSystemSleep());
  LWindow::SetPowerDownAllow();

  // Sleep and wake notices run the armed commands on the registered window.
  bool deny = false;
  dlg.HandlePowerSuspendStandBy(610, deny);
  dlg.HandlePowerResume(611);
  // True announces sleep and runs 610, false announces waking and runs 611.
  LWindow::PowerEventHandler(true);
  LWindow::PowerEventHandler(false);
  EXPECT_EQ(dlg.commands, (std::vector<int>{610, 611}));
  // Without a screen-saver service display sleep falls back to holding sleep off.
  dlg.SetDisplaySleepDeny();
  LWindow::SetDisplaySleepAllow();
  EXPECT_TRUE(LWindow::PowerCanSystemSleep());
  // Stopped before the window closes, as the power commands are registered on it.
  LWindow::HandlePowerEventsStop();
  dlg.Close(kOk);
  Pump();
}

TEST(GuiCommands, ApplicationActivationRunsTheArmedCommands) {
  RecordingModeless a;
  ASSERT_TRUE(a.CreateNonResizableModalWindow(100, 100));
  a._Run();
  a.HandleAppEvent(kEventAppActivated, LFourCC("APPa"), 801);
  a.HandleAppEvent(kEventAppDeactivated, LFourCC("APPd"), 802);
  auto sendApp = [](uint32_t kind) {
    LQtEvent e(kEventClassApplication, kind);
    return LQtSendEventToEventTarget(e, LQtGetApplicationEventTarget());
  };
  // Cleared so that the list holds only what the two events below bring.
  a.commands.clear();
  EXPECT_TRUE(sendApp(kEventAppActivated));
  EXPECT_TRUE(sendApp(kEventAppDeactivated));
  EXPECT_EQ(a.commands, (std::vector<int>{801, 802}));

  // While a modal dialog runs above it, a modal window takes no activation.
  a.SetModal();
  // The null entry stands for a dialog on top of this window. The event still counts as handled,
  // but its command is held back.
  LApplication::PushModalWindow(nullptr);
  a.commands.clear();
  EXPECT_TRUE(sendApp(kEventAppActivated));
  EXPECT_TRUE(a.commands.empty());
  LApplication::PopModalWindow();
  a.DestroyCommon();
  // Its handler went with the window.
  EXPECT_FALSE(sendApp(kEventAppActivated));
  Pump();
}

namespace {
void ReturnEscapeLayout(LDialog& d, int x0, int y0, bool) {
  d.AddCheckBox(11, "Show the pointer", x0 + 10, y0 + 10, 200, 20);
  d.AddOkButton(0, 0, 100);
  d.AddCancelButton(0, 0, 100);
}
}  // namespace

TEST(GuiWindow, ReturnAndEscapeCloseThroughOkAndCancel) {
  struct Case {
    int key;
    bool result;
  };
  for (const Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, false}}) {
    RecordingDialog dlg;
    dlg.onInit = [&](RecordingDialog& d) {
      QWidget* window = LQtAsWindow(d.hwndDlg);
      // With the window as context the timer is cancelled if the window goes first. The case is
      // held by reference, which is good for as long as Open blocks in this round of the loop.
      QTimer::singleShot(0, window, [window, &c] {
        // Sent to the focused widget, as a real key press would be, so a key that a child control
        // leaves unused has to travel up to the dialog.
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
      });
    };
    LDialog::OpenGenData data{300, 120, "Keys", true, ReturnEscapeLayout};
    EXPECT_EQ(dlg.Open(nullptr, data), c.result) << c.key;
    EXPECT_TRUE(dlg.commands.empty());
  }
}

}  // namespace gui_window_test
