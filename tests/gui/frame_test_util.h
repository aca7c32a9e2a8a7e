#pragma once
// A main window for tests that records what the frame calls, and a fake
// browser: an "xdg-open" first on PATH that writes each address it gets to a
// file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/gen/debug.h"
#include "base/linux/mainthread.h"
#include "gui/mainwindow.h"
#include "gui/timerhandler.h"
#include "tests/common/bounded_wait.h"
#include "tests/common/test_env.h"
#include "tests/gui/gui_test_util.h"

class FakeBrowser {
 public:
  FakeBrowser() {
    folder = tavio_test::HomeFolder() + "/fakebin";
    mkdir(folder.c_str(), 0755);
    log = folder + "/opened.txt";
    const std::string script = folder + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
    chmod(script.c_str(), 0755);
    oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (folder + ":" + oldPath).c_str(), 1);
  }
  ~FakeBrowser() { setenv("PATH", oldPath.c_str(), 1); }

  std::vector<std::string> Opened() const {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until n addresses were opened (the browser runs on its own).
  std::vector<std::string> WaitFor(size_t n) const {
    EXPECT_TRUE(PumpUntil([&] { return Opened().size() >= n; }, 10000));
    return Opened();
  }

  std::string folder, log, oldPath;
};

class TestMainWindow : public LMainWindow {
 public:
  std::vector<std::string> calls;
  std::vector<uint32_t> stepCommands;  // gwDebugCurrentCommand at each call
  std::vector<std::vector<std::string>> apiCommands;
  int layouts = 0;
  int helps = 0;
  int settings = 0;
  bool cancelAnswer = true;
  // Runs inside each command (it may turn the event loop, as a dialog does).
  std::function<void(TestMainWindow&, const std::vector<std::string>&)> onAPICommand;
  // Each reply names its command's arguments.
  bool echoReply = false;

  void Record(const char* what) {
    calls.push_back(what);
    stepCommands.push_back(gwDebugCurrentCommand.load());
  }
  void CmSettings() override { ++settings; }
  void CmHelp() override { ++helps; }
  void EvNotifyIconContextMenu() override {}
  void InitDialog() override {
    Record("InitDialog");
    SetMenu(nullptr, 0, nullptr, 0);
  }
  void EnableControls() override { Record("EnableControls"); }
  void LayoutControls(int, int) override {
    ++layouts;
    if (layouts == 1) Record("LayoutControls");
  }
  void EvSetMetalLook(bool) override { Record("EvSetMetalLook"); }
  void DestroyDialog() override { Record("DestroyDialog"); }
  bool CmCancel() override { return cancelAnswer; }
  int EvAPICommand(int argc, char const* const* argv, char* reply) override {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    apiCommands.push_back(args);
    reply[0] = 0;
    if (onAPICommand) onAPICommand(*this, args);
    if (echoReply) {
      std::string joined;
      for (const std::string& a : args) joined += "[" + a + "]";
      snprintf(reply, kReplySize, "%s", joined.c_str());
    }
    return 0;
  }

  // Runs the window; body runs once the event loop turns, and the run ends
  // with a quit unless the body ended it.
  int RunWith(const std::function<void(TestMainWindow&)>& body) {
    QTimer::singleShot(0, [this, body] {
      body(*this);
      if (!bEventLoopQuit) Close();
    });
    const int result = Run();
    // The run ends posting to the main thread; later steps of the test post again.
    LThreadRunOnMainThread::Init();
    return result;
  }

  // Sends a command as the menu bar does.
  void SendMenuCommand(uint32_t id) {
    LQtEvent e(kEventClassCommand, kEventCommandProcess);
    e.Set(kEventParamDirectObject, HICommand{kHICommandFromMenu, id});
    LQtSendEventToEventTarget(e, LQtGetWindowEventTarget(hwndDlg));
  }
};

// Answers the alert showing now by its button text; false when none is shown.
inline bool ClickAlertButton(const QString& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible()) continue;
    for (QAbstractButton* b : box->buttons())
      if (b->text() == text) {
        b->click();
        return true;
      }
  }
  return false;
}

namespace frame_test_detail {
inline void LookUntil(const std::string& what, const std::function<bool()>& ready, const std::function<void()>& action,
                      const tavio_test::Deadline& until, QObject* context) {
  QTimer::singleShot(10, context, [=] {
    if (ready()) {
      action();
      return;
    }
    until.Check(what.c_str());
    LookUntil(what, ready, action, until, context);
  });
}
}  // namespace frame_test_detail

// Runs action as soon as the condition holds, from the event loop, looking
// every 10 ms; a wait that runs out ends the run naming what it awaited. The
// wait ends quietly when the context object goes.
inline void WhenReady(const std::string& what, const std::function<bool()>& ready,
                      const std::function<void()>& action, int ms = tavio_test::kWindowUpMs,
                      QObject* context = nullptr) {
  frame_test_detail::LookUntil(what, ready, action, tavio_test::Deadline(ms),
                               context ? context : QCoreApplication::instance());
}
