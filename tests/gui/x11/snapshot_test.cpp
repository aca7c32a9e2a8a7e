// Snapshots of the main window with the preview paused: the screen is grabbed
// (a window of a known pattern), saved as PNG or JPEG, named, and an existing
// file is overwritten only when the user agrees.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "gui/alert.h"
#include "gui/savepanel.h"
#include "tests/common/bounded_wait.h"
#include "tests/common/test_env.h"
#include "tests/gui/x11/gallery.h"
#include "video/screencapture.h"
#include "video/snapshot.h"

namespace gui_x11_snapshot_test {

namespace {

namespace fs = std::filesystem;

// An override-redirect window of one colour, where nothing covers it.
class PatternWindow {
 public:
  PatternWindow(int x, int y, int w, int h, uint32_t rgb) : c(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id = xcb_generate_id(c);
    const uint32_t values[] = {rgb, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, s->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, id);
    const uint32_t top = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &top);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ~PatternWindow() {
    xcb_destroy_window(c, id);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }
  xcb_connection_t* c;
  xcb_window_t id = 0;
};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().string());
  return out;
}

std::string gPanelAnswer;
bool PanelAnswer(const LSavePanelRequest&, char* path) {
  snprintf(path, 260, "%s", gPanelAnswer.c_str());
  return true;
}

// Answers the overwrite question when it shows: its text, then the click.
struct Answer {
  bool tick = false;
  bool overwrite = false;
  bool shoot = false;
  // Called before the shot: the pattern would cover the question.
  std::function<void()> beforeShot;
  int asked = 0;
  std::string text;
  // Looks still to come end with the answer.
  QObject scope;
};

// Looks for the question every 10 ms. An expected question that does not show
// within the deadline ends the run; a watch for one that must not show just
// ends then (or with the answer).
void AnswerWhenShown(Answer& a, bool expected = true, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(10, &a.scope, [&a, expected, until] {
    auto* alert = dynamic_cast<LAlertWithButtonTextAndCheckBox*>(
        LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
    if (!alert) {
      if (expected) until.Check("the overwrite question");
      if (!until.Expired()) AnswerWhenShown(a, expected, until);
      return;
    }
    ++a.asked;
    a.text = std::string(alert->pCaption ? alert->pCaption : "") + "|" + (alert->pText ? alert->pText : "") + "|" +
             (alert->pCheckBoxText ? alert->pCheckBoxText : "") + "|" + (alert->pOkText ? alert->pOkText : "") +
             "|" + (alert->pCancelText ? alert->pCancelText : "");
    for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (a.shoot) {
      if (a.beforeShot) a.beforeShot();
      for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      GalleryShoot(alert->hwndDlg, "OverwriteSnapshot");
    }
    if (a.tick) {
      alert->SetCheck(LAlertWithButtonTextAndCheckBox::kCheckBox, true);
      alert->Command(LAlertWithButtonTextAndCheckBox::kCheckBox, 0);
    }
    alert->SendCommand(static_cast<int>(a.overwrite ? kLCommandOk : kLCommandCancel));
  });
}

class SnapshotX11 : public testing::Test {
 protected:
  void SetUp() override {
    snaps = tavio_test::HomeFolder() + "/snaps";
    cache = tavio_test::HomeFolder() + "/.cache";
    fs::create_directories(snaps);
    LSettings::SetSnapshotFolderPath(snaps.c_str());
    LUserSettingSet<int>("Settings", "SnapshotFormat", 1);
    LUserSettingSet<bool>("Settings", "SnapshotTone", false);
    LSettings::SetTargetHWND(nullptr);
    ASSERT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    // The preview is paused while the window is hidden: no stream to take from.
    w.iGuiState = kGuiPreviewHidden;
    MainDialog::rcDesktopTarget.Set(LRectangle{400, 300, 560, 390});
  }
  void TearDown() override {
    LSavePanel::SetHandler(nullptr);
    w.DestroyCommon();
  }
  // Files the snapshot left behind in the temporary folder.
  std::vector<std::string> Temporaries() {
    std::vector<std::string> out;
    for (const std::string& f : FilesIn(cache))
      if (fs::is_regular_file(f)) out.push_back(f);
    return out;
  }

  MainDialog w;
  std::string snaps, cache;
};

}  // namespace

TEST_F(SnapshotX11, HiddenWindowGrabsTheScreenAsPNG) {
  PatternWindow pattern(380, 280, 220, 140, 0x00C02040);
  w.CmSnapshot();
  const std::vector<std::string> files = FilesIn(snaps);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).extension(), ".png");
  QImage image(QString::fromStdString(files[0]));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 160);
  EXPECT_EQ(image.height(), 90);
  for (QPoint p : {QPoint(0, 0), QPoint(159, 89), QPoint(80, 45)})
    EXPECT_EQ(image.pixel(p) & 0xFFFFFF, 0xC02040u) << p.x() << "," << p.y();
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(SnapshotX11, JpegQualityFollowsTheSetting) {
  PatternWindow pattern(380, 280, 220, 140, 0x00406080);
  LUserSettingSet<int>("Settings", "SnapshotFormat", 0);
  LUserSettingSet<int>("Settings", "SnapshotQuality", 2);
  w.CmSnapshot();
  const std::vector<std::string> files = FilesIn(snaps);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).extension(), ".jpg");
  // The same grab written at quality 40 gives the same bytes.
  LImageFormat f = LMonitorInfo::GetMonitorImageFormat(0);
  f.iWidth = 160;
  f.iHeight = 90;
  f.SetDefaultAlignment();
  LImageBuffer picture(f);
  ASSERT_TRUE(LScreenCapture::CaptureScreenshot(LRectangle{400, 300, 560, 390}, picture));
  const std::string reference = tavio_test::HomeFolder() + "/reference.jpg";
  ASSERT_TRUE(LSaveSnapshotAsJPG(reference.c_str(), picture, 40));
  std::ifstream a(files[0], std::ios::binary), b(reference, std::ios::binary);
  const std::string da((std::istreambuf_iterator<char>(a)), {}), db((std::istreambuf_iterator<char>(b)), {});
  EXPECT_FALSE(da.empty());
  EXPECT_EQ(da, db);
  fs::remove(reference);
}

TEST_F(SnapshotX11, OverwriteCancelKeepsTheOldFileAndNoTemporary) {
  auto pattern = std::make_unique<PatternWindow>(380, 280, 220, 140, 0x0020C020);
  const std::string existing = snaps + "/Mine.png";
  std::ofstream(existing) << "old";
  LUserSettingSet<bool>("Settings", "SnapshotPromptForName", true);
  gPanelAnswer = existing;
  LSavePanel::SetHandler(&PanelAnswer);

  Answer cancel;
  cancel.shoot = true;
  cancel.beforeShot = [&] { pattern.reset(); };
  AnswerWhenShown(cancel);
  w.CmSnapshot();
  EXPECT_EQ(cancel.asked, 1);
  EXPECT_EQ(cancel.text,
            "Overwrite snapshot|Snapshot file Mine.png already exists.\nDo you want to overwrite it?|Never warn when "
            "overwriting an existing snapshot|Overwrite|Cancel");
  std::ifstream in(existing);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "old");
  EXPECT_EQ(FilesIn(snaps).size(), 1u);
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_TRUE(LUserSettingGet<bool>("Settings", "SnapshotOverwrite", false));

  // "Never warn" ticked and Overwrite: replaced, and later ones replace unasked.
  pattern = std::make_unique<PatternWindow>(380, 280, 220, 140, 0x0020C020);
  Answer never;
  never.tick = true;
  never.overwrite = true;
  AnswerWhenShown(never);
  w.CmSnapshot();
  EXPECT_EQ(never.asked, 1);
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "SnapshotOverwrite", true));
  EXPECT_EQ(QImage(QString::fromStdString(existing)).width(), 160);
  Answer none;
  AnswerWhenShown(none, false);
  w.CmSnapshot();
  EXPECT_EQ(none.asked, 0);
  EXPECT_EQ(FilesIn(snaps).size(), 1u);
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(SnapshotX11, AFailingWriterLeavesNoFile) {
  // Nothing to grab: the writer has no picture and fails.
  MainDialog::rcDesktopTarget.Set(LRectangle{10, 10, 10, 10});
  w.CmSnapshot();
  EXPECT_TRUE(FilesIn(snaps).empty());
  EXPECT_TRUE(Temporaries().empty());
}

}  // namespace gui_x11_snapshot_test
