// The main-window frame on the offscreen platform: its start and end, the
// command table, quits refused and forced, forwarded command lines.
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/linux/signalwatch.h"
#include "gui/dialogmenu.h"
#include "gui/alert.h"
#include "gui/optionscount.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include "tests/gui/frame_test_util.h"

namespace gui_mainwindow_test {

namespace {

struct StoredSize {
  int w;
  int h;
};

// The size the window stores: its client area without the toolbar and the status bar.
StoredSize ClientSize(LWindow& w) {
  StoredSize s{0, 0};
  w.GetClientSizeMinusToolbarMinusStatusBar(s.w, s.h);
  return s;
}

// A modal dialog over the main window, run from the event loop.
class SmallDialog : public LDialog {
 public:
  bool Show(WindowRef parent) { return OpenBlankNonResizable(parent, 100, 50); }
};

std::string MenuTitleAt(uint32_t i) {
  MenuRef m = LMainMenu::GetMenu(i);
  QMenu* menu = LQtAsMenu(m);
  return menu ? menu->title().toStdString() : std::string();
}

}  // namespace

TEST(MainWindow, StartsInOrderAndKeepsItsSizeOnQuit) {
  FakeBrowser browser;
  TestMainWindow w;
  uint32_t idle = 99;
  bool visible = false;
  StoredSize seen{0, 0};
  std::vector<std::string> menus;
  char shortcut[64] = "";
  w.RunWith([&](TestMainWindow& win) {
    idle = gwDebugCurrentCommand.load();
    visible = win.IsWindowVisible();
    seen = ClientSize(win);
    for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) menus.push_back(MenuTitleAt(i));
    LQtGetMenuCommandShortcutText(LMainMenu::GetMenu(0), kLCommandQuit, shortcut, sizeof shortcut);
    win.SendMenuCommand(kLCommandQuit);
  });
  const std::vector<std::string> order = {"InitDialog", "EvSetMetalLook", "EnableControls", "LayoutControls",
                                          "DestroyDialog"};
  EXPECT_EQ(w.calls, order);
  // Window start-up is 2 from the hang detector on; tear-down ends with 3, the run with 4.
  EXPECT_NE(w.stepCommands[0], 2u);
  EXPECT_EQ(w.stepCommands[1], 2u);
  EXPECT_EQ(w.stepCommands[2], 2u);
  EXPECT_EQ(idle, 0u);
  EXPECT_EQ(gwDebugCurrentCommand.load(), 4u);
  EXPECT_TRUE(visible);
  EXPECT_EQ(menus, (std::vector<std::string>{"Tavio", "Window", "Help"}));
  EXPECT_STREQ(shortcut, "Ctrl+Q");
  EXPECT_TRUE(w.bEventLoopQuit);
  EXPECT_FALSE(w.IsWindowValid());
  EXPECT_EQ(LUserSettingGet<int>("Settings", "FirstRun", 0), 1);
  EXPECT_GT(seen.w, 0);
  EXPECT_EQ(LUserSettingGet<int>("MainWindow", "Width", 0), seen.w);
  EXPECT_EQ(LUserSettingGet<int>("MainWindow", "Height", 0), seen.h);
  // The first exit opens the thank-you page once.
  EXPECT_EQ(LUserSettingGet<int>("Settings", "Thanks", 0), 1);
  const auto opened = browser.WaitFor(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind("https://tavio.invalid/thankyou.html?software=tavio&appname=Tavio&version=2.14", 0),
            0u);
}

TEST(MainWindow, ApplicationMenuOpensTheAboutBox) {
  FakeBrowser browser;
  TestMainWindow w;
  char about[64] = "";
  uint32_t first = 0;
  bool opened = false;
  w.RunWith([&](TestMainWindow& win) {
    MenuRef app = LMainMenu::GetMenu(0);
    first = LQtGetMenuItemCommand(app, 0);
    LQtGetMenuCommandText(app, kLCommandAbout, about, sizeof about);
    win.SendMenuCommand(kLCommandAbout);
    opened = win.aboutBox.IsOpen();
    win.aboutBox.CloseWithOk();
  });
  EXPECT_EQ(first, static_cast<uint32_t>(kLCommandAbout));
  EXPECT_STREQ(about, "About Tavio");
  EXPECT_TRUE(opened);
}

TEST(MainWindow, HiddenAtStartWhenTheSettingSaysSo) {
  FakeBrowser browser;
  LUserSettingSet<int>("Settings", "MainWindowShownAtStartup", 0);
  TestMainWindow w;
  bool visible = true;
  w.RunWith([&](TestMainWindow& win) { visible = win.IsWindowVisible(); });
  EXPECT_FALSE(visible);
}

TEST(MainWindow, CommandTable) {
  FakeBrowser browser;
  LUserSettingSet<int>("Settings", "Thanks", 1);
  struct Case {
    uint32_t id;
    const char* url;  // the address opened, or null
  };
  const Case cases[] = {
      {3333, "https://tavio.invalid/capture/index.html"},
      {3336, "https://tavio.invalid/capture/support.html"},
      {3337, "https://tavio.invalid/suggestions.html?software=tavio&version=2.14"},
      {3338, "https://tavio.invalid/software/bug.html?software=tavio&version=2.14"},
      {3339, "https://tavio.invalid/index.html"},
      {3340, "https://tavio.invalid/newsletter.html?software=tavio&version=2.14"},
      {9030, "https://tavio.invalid/facebook.html"},
      {9031, "https://tavio.invalid/twitter.html"},
      {9032, "https://tavio.invalid/googleplus.html"},
  };
  TestMainWindow w;
  bool hiddenByClos = false, shownByFrnt = false, frntTaken = true;
  uint32_t last = 0;
  w.RunWith([&](TestMainWindow& win) {
    for (const Case& c : cases) win.SendMenuCommand(c.id);
    browser.WaitFor(sizeof cases / sizeof cases[0]);
    win.SendMenuCommand(kLCommandPreferences);
    win.SendMenuCommand(kLCommandHelp);
    win.SendMenuCommand(9020);
    win.SendMenuCommand(kLCommandCloseWindow);
    hiddenByClos = !win.IsWindowVisible();
    LQtEvent e(kEventClassCommand, kEventCommandProcess);
    e.Set(kEventParamDirectObject, HICommand{0, kLCommandArrangeInFront});
    frntTaken = LQtSendEventToEventTarget(e, LQtGetApplicationEventTarget());
    shownByFrnt = win.IsWindowVisible();
    last = gwDebugLastCommand.load();
  });
  // Each browser runs on its own: the order they write in is theirs.
  auto opened = browser.Opened();
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.url);
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(w.settings, 1);
  EXPECT_EQ(w.helps, 2);
  EXPECT_TRUE(hiddenByClos);
  EXPECT_TRUE(shownByFrnt);
  EXPECT_FALSE(frntTaken);
  EXPECT_EQ(last, kLCommandArrangeInFront);
  // Each handled command is counted under its low 16 bits.
  bool counted = false;
  for (const LOptionsCountEntry& e : LOptionsCountTable()) counted = counted || (e.id == 3333 && e.count == 1);
  EXPECT_TRUE(counted);
}

TEST(MainWindow, QuitIsRefusedUnderAModalWindowAndTheCloseIsRetried) {
  FakeBrowser browser;
  TestMainWindow w;
  bool refused = false, dialogResult = true, stillRunningAfterExNc = false;
  w.RunWith([&](TestMainWindow& win) {
    SmallDialog dialog;
    WhenReady("the modal dialog in front", [&] { return LApplication::GetFrontMostModalWindow() == dialog.hwndDlg && dialog.hwndDlg; },
              [&] {
                EXPECT_TRUE(win.AreOtherModalsOpen());
                win.SendMenuCommand(kLCommandQuit);
                refused = !win.bEventLoopQuit && dialog.IsWindowValid();
                win.SendMenuCommand(kLCommandCloseMain);
                // The dialog is asked to cancel; the close waits for it.
                stillRunningAfterExNc = !win.bEventLoopQuit;
              });
    dialogResult = dialog.Show(win.hwndDlg);
  });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(stillRunningAfterExNc);
  EXPECT_FALSE(dialogResult);
  EXPECT_TRUE(w.bEventLoopQuit);
}

TEST(MainWindow, QuitIsRefusedUnderAnAlertAndWhenTheWindowSaysNo) {
  FakeBrowser browser;
  TestMainWindow w;
  bool refusedUnderAlert = false, refusedByWindow = false;
  w.RunWith([&](TestMainWindow& win) {
    WhenReady("the alert holding off quitting", [] { return LApplication::iDontQuitCounter > 0; },
              [&] {
                refusedUnderAlert = !win.CmExit();
                ClickAlertButton(QStringLiteral("No"));
              });
    LAlertWithButtonText::DisplayYesNo(win.hwndDlg, "Keep going?", "Tavio", "Yes", "No");
    win.cancelAnswer = false;
    refusedByWindow = !win.CmExit() && !win.bEventLoopQuit;
    win.cancelAnswer = true;
  });
  EXPECT_TRUE(refusedUnderAlert);
  EXPECT_TRUE(refusedByWindow);
  EXPECT_EQ(LApplication::iDontQuitCounter, 0);
}

// Counts the quit requests the application receives.
class QuitRequests : public QObject {
 public:
  int count = 0;
  QuitRequests() { QCoreApplication::instance()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Quit) ++count;
    return false;
  }
};

// An alert without a parent is a window Qt would count as the last one:
// answering it closes that alert alone, never the dialog under it nor the
// main window's loop.
TEST(MainWindow, AnsweringAnAlertWithoutAParentClosesOnlyTheAlert) {
  FakeBrowser browser;
  TestMainWindow w;
  QuitRequests quits;
  bool dialogRanOn = false, dialogResult = true, windowRanOn = false;
  int quitsBeforeTheEnd = -1;
  auto answeredAlert = [] {
    WhenReady("the alert", [] { return LApplication::iDontQuitCounter > 0; },
              [] { ClickAlertButton(QStringLiteral("OK")); });
    LAlert::DisplayOkError(nullptr, "No web browser answered to open this page:\nhttps://a.invalid/",
                           "Cannot Open Page");
    // A quit Qt asked for is a posted event: it would be here now.
    QCoreApplication::sendPostedEvents();
  };
  w.RunWith([&](TestMainWindow& win) {
    answeredAlert();
    SmallDialog dialog;
    WhenReady("the dialog in front", [&] { return dialog.hwndDlg && LApplication::GetFrontMostModalWindow() == dialog.hwndDlg; },
              [&] {
                answeredAlert();
                LQtWindow* shown = LQtAsWindow(dialog.hwndDlg);
                dialogRanOn = shown && shown->modalLoop && shown->modalLoop->isRunning() && !dialog.bClosing;
                dialog.SendCommand(static_cast<int>(kLCommandCancel));
              });
    dialogResult = dialog.Show(win.hwndDlg);
    windowRanOn = !win.bEventLoopQuit && win.IsWindowVisible();
    quitsBeforeTheEnd = quits.count;
  });
  EXPECT_EQ(quitsBeforeTheEnd, 0);
  EXPECT_TRUE(dialogRanOn);
  EXPECT_FALSE(dialogResult);
  EXPECT_TRUE(windowRanOn);
  EXPECT_EQ(w.calls.back(), "DestroyDialog");
}

namespace {

// A window that takes every key it is given, as the main window takes the
// keys of a window in front of it.
class KeyTakingWindow : public TestMainWindow {
 public:
  int keys = 0;
  bool EvKeyDown(LKey) override {
    ++keys;
    return true;
  }
};

}  // namespace

// Keys pressed in an alert over a window of the program answer the alert:
// they never reach that window, which would take them.
TEST(MainWindow, KeysInAnAlertOverTheWindowAnswerTheAlert) {
  struct Case {
    int key;
    bool answer;
  } const cases[] = {{Qt::Key_Escape, false}, {Qt::Key_Return, true}};
  FakeBrowser browser;
  KeyTakingWindow w;
  std::vector<bool> answers, answeredByKey;
  w.RunWith([&](TestMainWindow& win) {
    for (const Case& c : cases) {
      WhenReady("the alert", [] { return LApplication::iDontQuitCounter > 0; }, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->activateWindow();
        box->defaultButton()->setFocus();
        QWidget* focus = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(focus ? focus : box, &press);
        answeredByKey.push_back(box->clickedButton() != nullptr);
        // Not answered: closed here, the test fails.
        if (!box->clickedButton()) ClickAlertButton(QStringLiteral("Cancel"));
      });
      answers.push_back(LAlertWithButtonText::DisplayOkCancel(win.hwndDlg, "Stop it?", "Tavio", "Continue", "Cancel"));
    }
  });
  EXPECT_EQ(answeredByKey, std::vector<bool>({true, true}));
  EXPECT_EQ(answers, std::vector<bool>({false, true}));
  EXPECT_EQ(w.keys, 0);
}

// A main loop that something else ended still takes the window down in
// order, and the end is marked for the threads.
TEST(MainWindow, ALoopEndedFromOutsideStillEndsTheWindowInOrder) {
  FakeBrowser browser;
  LUserSettingSet<int>("Settings", "Thanks", 1);
  TestMainWindow w;
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  w.Run();
  LThreadRunOnMainThread::Init();
  EXPECT_TRUE(w.bEventLoopQuit);
  EXPECT_TRUE(LApplication::IsApplicationEventLoopFinished());
  EXPECT_EQ(w.calls.back(), "DestroyDialog");
  EXPECT_GT(LUserSettingGet<int>("MainWindow", "Width", 0), 0);
}

TEST(MainWindow, SignalEndsWithoutQuestionsAndSavesSizeAndCounters) {
  FakeBrowser browser;
  LExceptionHandlerInstaller();
  ASSERT_TRUE(LIntTermSignalWatchStart());
  // The twelfth exit would ask the rating question; the first would open the thank-you page.
  LUserSettingSet<int>("Settings", "Runs", 11);
  char counts[260];
  LOptionsBuildFilePath(counts);
  unlink(counts);
  TestMainWindow w;
  StoredSize seen{0, 0};
  bool dialogResult = true, alertAnswer = true;
  w.RunWith([&](TestMainWindow& win) {
    seen = ClientSize(win);
    win.SendMenuCommand(3333);
    SmallDialog dialog;
    WhenReady("the alert over the dialog", [&] { return LApplication::iDontQuitCounter > 0; }, [] { raise(SIGTERM); });
    QTimer::singleShot(0, [&] {
      // An alert over a modal dialog: both go.
      alertAnswer = LAlertWithButtonText::DisplayYesNo(dialog.hwndDlg, "Keep going?", "Tavio", "Yes", "No");
    });
    dialogResult = dialog.Show(win.hwndDlg);
  });
  LIntTermSignalWatchStop();
  EXPECT_TRUE(w.bEventLoopQuit);
  EXPECT_TRUE(w.bSessionEnding);
  EXPECT_FALSE(alertAnswer);
  EXPECT_FALSE(dialogResult);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "Runs", 0), 11);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "Thanks", 0), 0);
  EXPECT_EQ(LUserSettingGet<int>("MainWindow", "Width", 0), seen.w);
  EXPECT_EQ(LUserSettingGet<int>("MainWindow", "Height", 0), seen.h);
  EXPECT_TRUE(LFile::TestFileExists(counts));
  // Only the page the test asked for.
  EXPECT_EQ(browser.WaitFor(1).size(), 1u);
}

// An alert opened while a signalled end is under way (a late error report
// handled in the close's own waits) answers at once: nobody is left to answer
// it, and the program would never end.
TEST(MainWindow, AnAlertOpenedDuringASignalledEndAnswersAtOnce) {
  FakeBrowser browser;
  LExceptionHandlerInstaller();
  ASSERT_TRUE(LIntTermSignalWatchStart());
  struct AlertOnClose : TestMainWindow {
    bool answer = true, stoodOpen = false;
    QTimer clicker;
    void DestroyDialog() override {
      // A click that comes shows that the alert stood open.
      clicker.setSingleShot(true);
      QObject::connect(&clicker, &QTimer::timeout, [this] { stoodOpen = ClickAlertButton(QStringLiteral("Yes")); });
      clicker.start(tavio_test::kWindowUpMs);
      answer = LAlertWithButtonText::DisplayYesNo(hwndDlg, "Failed to start video preview", "Tavio", "Yes", "No");
      clicker.stop();
      TestMainWindow::DestroyDialog();
    }
  };
  {
    AlertOnClose w;
    w.RunWith([](TestMainWindow& win) {
      raise(SIGTERM);
      EXPECT_TRUE(PumpUntil([&] { return win.bEventLoopQuit; }));
    });
    LIntTermSignalWatchStop();
    EXPECT_TRUE(w.bQuitSignalled);
    EXPECT_FALSE(w.stoodOpen);
    EXPECT_FALSE(w.answer);
  }
  // The next window's alerts open again.
  bool clicked = false;
  QTimer::singleShot(0, [&] { EXPECT_TRUE(PumpUntil([&] { return clicked = ClickAlertButton(QStringLiteral("Yes")); })); });
  EXPECT_TRUE(LAlertWithButtonText::DisplayYesNo(nullptr, "Keep going?", "Tavio", "Yes", "No"));
  EXPECT_TRUE(clicked);
}

// A prompt that is a window of its own (with a check box) holds the close back
// while it goes; once it has gone, the close comes without another signal.
TEST(MainWindow, ASignalUnderAPromptWindowEndsOnceThePromptHasGone) {
  FakeBrowser browser;
  LExceptionHandlerInstaller();
  ASSERT_TRUE(LIntTermSignalWatchStart());
  TestMainWindow w;
  bool started = true, checked = false, endedAfterPrompt = false;
  w.RunWith([&](TestMainWindow& win) {
    WhenReady("the prompt holding off quitting", [] { return LApplication::iDontQuitCounter > 0; },
              [] { raise(SIGTERM); });
    started = LAlertWithButtonTextAndCheckBox::DisplayOkCancel(win.hwndDlg, "The window will now be hidden.", "Tavio",
                                                               "Do not show this message again", checked, "OK",
                                                               "Cancel");
    // Nothing but the retry of the held-back close ends the loop here.
    endedAfterPrompt = PumpUntil([&] { return win.bEventLoopQuit; });
  });
  LIntTermSignalWatchStop();
  EXPECT_FALSE(started);
  EXPECT_TRUE(w.bQuitSignalled);
  EXPECT_TRUE(endedAfterPrompt);
  EXPECT_EQ(LApplication::iDontQuitCounter, 0);
}

// A prompt window opened once a signalled end has begun (the short-recording
// warning a stop shows after its progress has gone) is cancelled by the end,
// which then comes: nothing else would ever close it.
TEST(MainWindow, APromptWindowOpenedDuringASignalledEndIsCancelledAndTheEndComes) {
  FakeBrowser browser;
  LExceptionHandlerInstaller();
  ASSERT_TRUE(LIntTermSignalWatchStart());
  TestMainWindow w;
  bool started = true, checked = false, stoodOpen = false, ended = false;
  w.RunWith([&](TestMainWindow& win) {
    SmallDialog dialog;
    WhenReady("the modal dialog in front",
              [&] { return dialog.hwndDlg && LApplication::GetFrontMostModalWindow() == dialog.hwndDlg; },
              [] { raise(SIGTERM); });
    // The end cancels the dialog and is retried; the prompt comes before the retry.
    EXPECT_FALSE(dialog.Show(win.hwndDlg));
    // A click that comes shows that the prompt stood open.
    QTimer clicker;
    clicker.setSingleShot(true);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget())
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
          if (b->text() == QStringLiteral("OK") && b->isVisible()) {
            stoodOpen = true;
            b->click();
            return;
          }
    });
    clicker.start(tavio_test::kWindowUpMs);
    started = LAlertWithButtonTextAndCheckBox::DisplayOkCancel(
        win.hwndDlg, "Recording very short videos in some codecs can produce invalid movies.", "Tavio",
        "Do not show this message again", checked, "OK", "Cancel");
    clicker.stop();
    ended = PumpUntil([&] { return win.bEventLoopQuit; });
  });
  LIntTermSignalWatchStop();
  EXPECT_TRUE(w.bQuitSignalled);
  EXPECT_FALSE(stoodOpen);
  EXPECT_FALSE(started);
  EXPECT_TRUE(ended);
  EXPECT_EQ(LApplication::iDontQuitCounter, 0);
}

// A signal while the window is still being set up (in a start-up question's
// loop): the set-up finishes, then the window ends once, in order, and leaves
// no run-lock file behind to ask about at the next start.
TEST(MainWindow, ASignalDuringTheSetUpEndsTheWindowOnceItIsUp) {
  FakeBrowser browser;
  LExceptionHandlerInstaller();
  ASSERT_TRUE(LIntTermSignalWatchStart());
  struct SignalInSetUp : TestMainWindow {
    bool signalSeen = false;
    void InitDialog() override {
      TestMainWindow::InitDialog();
      raise(SIGTERM);
      signalSeen = PumpUntil([&] { return bQuitSignalled; });
    }
  };
  char runLock[260];
  LDebugGetRunLockPath(runLock);
  SignalInSetUp w;
  w.Run();
  LThreadRunOnMainThread::Init();
  LIntTermSignalWatchStop();
  EXPECT_TRUE(w.signalSeen);
  EXPECT_TRUE(w.bEventLoopQuit);
  EXPECT_FALSE(w.IsWindowVisible());
  EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "DestroyDialog"), 1);
  EXPECT_EQ(w.calls.back(), "DestroyDialog");
  EXPECT_NE(std::find(w.calls.begin(), w.calls.end(), "EnableControls"), w.calls.end());
  EXPECT_FALSE(LFile::TestFileExists(runLock));
}

TEST(MainWindow, ForwardedCommandLines) {
  FakeBrowser browser;
  LUserSettingSet<int>("Settings", "Thanks", 1);
  TestMainWindow w;
  bool reopened = false;
  w.RunWith([&](TestMainWindow& win) {
    auto make = [](int count, std::vector<std::string> args) {
      auto* b = new LForwardedCommandLine;
      memset(b, 0, sizeof *b);
      b->count = count;
      for (size_t i = 0; i < args.size() && i < 128; ++i) strncpy(b->args[i], args[i].c_str(), 259);
      return b;
    };
    // One text: only the program path; the window comes back.
    win.ShowWindow(false);
    LForwardedCommandLine* one = make(1, {"/usr/bin/tavio"});
    LMainWindow::PostForwardedCommandLine(*one);
    EXPECT_TRUE(PumpUntil([&] { return win.IsWindowVisible(); }));
    reopened = win.IsWindowVisible();
    LForwardedCommandLine* three = make(3, {"/usr/bin/tavio", "-record", "now"});
    LMainWindow::PostForwardedCommandLine(*three);
    // 200 texts: only 128 are read.
    std::vector<std::string> many;
    for (int i = 0; i < 128; ++i) many.push_back("a" + std::to_string(i));
    LForwardedCommandLine* lots = make(200, many);
    LMainWindow::PostForwardedCommandLine(*lots);
    // A slot without its terminating zero is read to 259 bytes.
    LForwardedCommandLine* open = make(2, {"/usr/bin/tavio"});
    memset(open->args[1], 'x', 260);
    LMainWindow::PostForwardedCommandLine(*open);
    // No block, or a block of the wrong size: nothing happens.
    const LQtPostGuard guard = LQtGetPostGuard(LQtGetApplicationEventTarget());
    LQtPostEvent(guard, LQtEvent(kEventClassCommand, kEventCommandForwardedArgs));
    LQtEvent small(kEventClassCommand, kEventCommandForwardedArgs);
    const void* null = nullptr;
    small.Set(kLParamData1, null);
    LQtPostEvent(guard, small);
    // The version request is answered without the window.
    LForwardedCommandLine* version = make(2, {"/usr/bin/tavio", "-version"});
    LMainWindow::PostForwardedCommandLine(*version);
    for (auto* b : {one, three, lots, open, version}) delete b;
    EXPECT_TRUE(PumpUntil([&] { return win.apiCommands.size() >= 3; }));
    Pump();
  });
  EXPECT_TRUE(reopened);
  ASSERT_EQ(w.apiCommands.size(), 3u);
  EXPECT_EQ(w.apiCommands[0], (std::vector<std::string>{"-record", "now"}));
  ASSERT_EQ(w.apiCommands[1].size(), 127u);
  EXPECT_EQ(w.apiCommands[1].front(), "a1");
  EXPECT_EQ(w.apiCommands[1].back(), "a127");
  ASSERT_EQ(w.apiCommands[2].size(), 1u);
  EXPECT_EQ(w.apiCommands[2][0], std::string(259, 'x'));
}

namespace {

struct Answered {
  std::vector<std::string> args;
  std::string reply;
  int result;
  long id;
};
std::vector<Answered> gAnswered;

const LMainWindowInstanceHooks kAnsweringHooks{
    [] { return true; }, [] {}, [] { return 0; }, [] {},
    [](int count, char const* const* args, char const* reply, int result, long id) {
      gAnswered.push_back({std::vector<std::string>(args, args + count), reply, result, id});
    }};

LForwardedCommandLine* MakeBlock(const std::vector<std::string>& args) {
  auto* b = new LForwardedCommandLine;
  memset(b, 0, sizeof *b);
  b->count = static_cast<int32_t>(args.size()) + 1;
  strcpy(b->args[0], "/usr/bin/tavio");
  for (size_t i = 0; i < args.size(); ++i) strncpy(b->args[i + 1], args[i].c_str(), 259);
  return b;
}

void Forward(const std::vector<std::string>& args, long id) {
  std::unique_ptr<LForwardedCommandLine> b(MakeBlock(args));
  LMainWindow::PostForwardedCommandLine(*b, id);
}

}  // namespace

TEST(MainWindow, ForwardedCommandsRunOneAtATimeWithTheirOwnArgumentsAndReplies) {
  gAnswered.clear();
  LMainWindowSetInstanceHooks(&kAnsweringHooks);
  TestMainWindow w;
  w.echoReply = true;
  std::vector<std::string> order;
  const std::vector<std::vector<std::string>> later = {
      {"-exit"}, {"-format", "mp4"}, {"-videodir", "/tmp/v", "-record"}, {"-file", "clip", "-snapshot"}};
  w.onAPICommand = [&](TestMainWindow&, const std::vector<std::string>& args) {
    order.push_back("begin " + args[0]);
    if (args[0] == "-prompt") {
      // A dialog's loop: the other commands arrive and are delivered meanwhile.
      for (size_t i = 0; i < later.size(); ++i) Forward(later[i], static_cast<long>(i) + 2);
      bool delivered = false;
      QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
      EXPECT_TRUE(PumpUntil([&] { return delivered; }, 10000));
      Pump();
    }
    order.push_back("end " + args[0]);
  };
  w.RunWith([&](TestMainWindow&) {
    Forward({"-prompt", "name"}, 1);
    EXPECT_TRUE(PumpUntil([&] { return gAnswered.size() >= 5; }, 10000));
  });
  LMainWindowSetInstanceHooks(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"begin -prompt", "end -prompt", "begin -exit", "end -exit",
                                             "begin -format", "end -format", "begin -videodir", "end -videodir",
                                             "begin -file", "end -file"}));
  ASSERT_EQ(w.apiCommands.size(), 5u);
  EXPECT_EQ(w.apiCommands[0], (std::vector<std::string>{"-prompt", "name"}));
  for (size_t i = 0; i < later.size(); ++i) EXPECT_EQ(w.apiCommands[i + 1], later[i]);
  // Each answer carries its own command, reply and number.
  ASSERT_EQ(gAnswered.size(), 5u);
  for (size_t i = 0; i < gAnswered.size(); ++i) {
    const Answered& a = gAnswered[i];
    EXPECT_EQ(a.id, static_cast<long>(i) + 1);
    EXPECT_EQ(a.args, w.apiCommands[i]);
    std::string joined;
    for (const std::string& x : w.apiCommands[i]) joined += "[" + x + "]";
    EXPECT_EQ(a.reply, joined);
    EXPECT_EQ(a.result, 0);
  }
}

TEST(MainWindow, CommandsQueuedWhenTheProgramEndsAreAnsweredNotRun) {
  gAnswered.clear();
  LMainWindowSetInstanceHooks(&kAnsweringHooks);
  TestMainWindow w;
  w.onAPICommand = [&](TestMainWindow& win, const std::vector<std::string>& args) {
    if (args[0] != "-prompt") return;
    Forward({"-snapshot"}, 8);
    bool delivered = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(PumpUntil([&] { return delivered; }, 10000));
    // The program ends while the first command still runs.
    win.Close();
  };
  w.RunWith([&](TestMainWindow&) {
    Forward({"-prompt"}, 7);
    EXPECT_TRUE(PumpUntil([&] { return gAnswered.size() >= 2; }, 10000));
  });
  LMainWindowSetInstanceHooks(nullptr);
  ASSERT_EQ(w.apiCommands.size(), 1u);
  ASSERT_EQ(gAnswered.size(), 2u);
  EXPECT_EQ(gAnswered[0].id, 7);
  EXPECT_EQ(gAnswered[1].id, 8);
  EXPECT_EQ(gAnswered[1].result, -2);
  EXPECT_EQ(gAnswered[1].reply, "Not Run: Tavio is quitting.");
}

// Command lines wait while any dialog or alert of the program is open, not
// only one a command opened, and run once the last has closed; the end is
// refused at once; those still waiting when the program ends are answered.
TEST(MainWindow, CommandsWaitForEveryDialogAndTheEndIsRefusedUnderOne) {
  gAnswered.clear();
  LMainWindowSetInstanceHooks(&kAnsweringHooks);
  struct Window : TestMainWindow {
    bool CommandEndsProgram(int argc, char const* const* argv) const override {
      return argc > 0 && strcmp(argv[argc - 1], "-exit") == 0;
    }
  } w;
  w.echoReply = true;
  size_t ranUnderDialog = 99, ranUnderAlert = 99, answeredUnderAlert = 99;
  w.RunWith([&](TestMainWindow& win) {
    SmallDialog dialog;
    WhenReady("the dialog in front", [&] { return dialog.hwndDlg && LApplication::GetFrontMostModalWindow() == dialog.hwndDlg; },
              [&] {
                Forward({"-stop"}, 1);
                Forward({"-format", "mp4", "-exit"}, 2);
                // The end is answered; the stop waits.
                EXPECT_TRUE(PumpUntil([&] { return gAnswered.size() >= 1; }, 10000));
                WhenReady("an alert over the dialog", [] { return LApplication::iDontQuitCounter > 0; },
                          [&] {
                            Forward({"-snapshot"}, 3);
                            bool delivered = false;
                            QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; },
                                                      Qt::QueuedConnection);
                            EXPECT_TRUE(PumpUntil([&] { return delivered; }, 10000));
                            ranUnderAlert = win.apiCommands.size();
                            answeredUnderAlert = gAnswered.size();
                            ClickAlertButton(QStringLiteral("OK"));
                          });
                LAlert::DisplayOkInfo(dialog.hwndDlg, "Snapshot Taken", "Tavio");
                bool delivered = false;
                QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
                EXPECT_TRUE(PumpUntil([&] { return delivered; }, 10000));
                ranUnderDialog = win.apiCommands.size();
                dialog.SendCommand(static_cast<int>(kLCommandCancel));
              });
    dialog.Show(win.hwndDlg);
    EXPECT_TRUE(PumpUntil([&] { return gAnswered.size() >= 3; }, 10000));
    // Left waiting under the next dialog when the window closes.
    SmallDialog last;
    WhenReady("the last dialog", [&] { return last.hwndDlg && LApplication::GetFrontMostModalWindow() == last.hwndDlg; },
              [&] {
                Forward({"-pause"}, 4);
                EXPECT_TRUE(PumpUntil([&] { return win.QueuedCommandCount() == 1; }, 10000));
                win.Close();
              });
    last.Show(win.hwndDlg);
    EXPECT_TRUE(PumpUntil([&] { return win.bEventLoopQuit; }, 10000));
  });
  LMainWindowSetInstanceHooks(nullptr);
  EXPECT_EQ(ranUnderDialog, 0u);
  EXPECT_EQ(ranUnderAlert, 0u);
  EXPECT_EQ(answeredUnderAlert, 1u);
  ASSERT_EQ(gAnswered.size(), 4u);
  EXPECT_EQ(gAnswered[0].id, 2);
  EXPECT_EQ(gAnswered[0].reply, "Cannot Exit: a dialog is open.");
  EXPECT_EQ(gAnswered[0].result, -2);
  EXPECT_EQ(gAnswered[1].id, 1);
  EXPECT_EQ(gAnswered[1].reply, "[-stop]");
  EXPECT_EQ(gAnswered[2].id, 3);
  EXPECT_EQ(gAnswered[3].id, 4);
  EXPECT_EQ(gAnswered[3].reply, "Not Run: Tavio is quitting.");
  EXPECT_EQ(w.apiCommands, (std::vector<std::vector<std::string>>{{"-stop"}, {"-snapshot"}}));
}

TEST(MainWindow, ExecuteCommandAnswersItsOwnRequests) {
  struct Case {
    std::vector<const char*> args;
    int result;
    const char* reply;
  };
  const Case cases[] = {
      {{}, -2, "Command Not Specified."},
      {{"-version"}, 0, "2.14"},
      {{"-testapi"}, -1, "API Test Fail (No data)."},
      {{"-testapi", "hello"}, 0, "API Test OK [hello]."},
      {{"-record"}, 0, ""},
  };
  TestMainWindow w;
  for (const Case& c : cases) {
    char reply[LQORAPIServerHandler::kReplySize];
    EXPECT_EQ(w.ExecuteCommand(static_cast<int>(c.args.size()), c.args.data(), reply), c.result);
    EXPECT_STREQ(reply, c.reply);
  }
  ASSERT_EQ(w.apiCommands.size(), 1u);
  EXPECT_EQ(w.apiCommands[0][0], "-record");
}

TEST(MainWindow, CaptionAndDockBadge) {
  TestMainWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, kWindowStandardDocumentAttributes, 0));
  w.SetCaptionDefaultDocument("", false);
  char title[260];
  w.GetCaption(title, sizeof title);
  EXPECT_STREQ(title, "Tavio by QOR Software");
  w.SetCaptionDefaultDocument("/home/jo/Videos/clip one.mp4", true);
  w.GetCaption(title, sizeof title);
  EXPECT_STREQ(title, "Tavio by QOR Software - clip one.mp4");
  w.SetIconState(5);
  EXPECT_EQ(w.iDockBadge, 5);
  w.SetIconState(300);
  EXPECT_EQ(w.iDockBadge, 300);
  w.DestroyCommon();
}

}  // namespace gui_mainwindow_test
