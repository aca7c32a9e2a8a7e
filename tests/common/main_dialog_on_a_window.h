#pragma once
// The main dialog's recording and stopping code on a plain window with the
// preview and the four buttons, the recorder's devices replaced by a double;
// alerts answered from the event loop. Include after "app/maindialog.h" (Qt
// defines "slots" as a word).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "tests/common/alert_answer.h"
#include "tests/common/recorder_double.h"
#include "tests/common/test_env.h"

namespace tavio_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file of the program's data folder.
inline std::string UserDataFile(const char* name) {
  char folder[260];
  LFile::GetUserDataFolderApp(folder);
  return std::string(folder) + "/" + name;
}

inline void PumpEvents(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The fixture: a main dialog of type W on a plain window, screen mode, no tones.
template <class W>
class MainDialogOnAWindow : public testing::Test {
 protected:
  void SetUp() override {
    home = HomeFolder();
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<bool>("Settings", "StoppedTone", false);
    LUserSettingSet<bool>("Settings", "RecordTone", false);
    ASSERT_TRUE(w.CreateCarbonWindow(900, 600, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    w.AddStatic(kIdPreview, "preview", 0, 0, 320, 240);
    for (int id = kIdRecord; id <= kIdSnapshot; ++id)
      w.AddButton(id, "B", LButtonFlags(), 20 + 50 * (id - 100), 500, 40, 20);
  }
  void TearDown() override {
    w.recorder.Stop();
    PumpEvents();
    w.DestroyCommon();
  }

  RecorderDouble recorderDouble;
  W w;
  std::string home;
};

}  // namespace tavio_test
