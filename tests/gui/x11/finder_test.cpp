// The recordings finder and the player on a real X server: the list from the
// folders and the log, rename, delete and save as with the log written back
// at close, the player on a file from the program's writer, and screenshots.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/finddlg.h"
#include "app/settings.h"
#include "app/videopreview.h"
#include "base/gen/datetime.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/linux/streamnotify.h"
#include "encode/sinkmanager.h"
#include "gui/qt/glview.h"
#include "gui/qt/property.h"
#include "gui/widgets/smalldialogs.h"
#include "gui/qt/window.h"
#include "gui/qt/keys.h"
#include "gui/qt/qtlayer_p.h"
#include "tests/gui/gui_test_util.h"
#include "tests/common/xtest_qt.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_finder_test {

namespace {

constexpr int kStep = 7777;

std::string Home() { return getenv("HOME"); }

void Write(std::string const& path, std::string const& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string Read(std::string const& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Created(std::string const& path) {
  char t[64];
  LDateTime(LFile::GetFileCreateTime(path.c_str())).GetDateTime(t);
  return t;
}

std::string LogPath() {
  char path[260];
  LFile::GetUserDataFolderApp(path);
  LFile::CreateFolderTree(path);
  LFile::_MakeFilePath(path, path, "recordings.log");
  return path;
}

std::string Entry(std::string const& name, std::string const& time, std::string const& device,
                  std::string const& duration) {
  return "<Recording><FileName>" + name + "</FileName>\n<FileTime>" + time + "</FileTime>\n<Device>" + device +
         "</Device>\n<Duration>" + duration + "</Duration>\n</Recording>\n";
}

// Fresh folders for recordings and snapshots under the test's home.
struct Folders {
  std::string videos, snapshots;
  Folders() {
    videos = Home() + "/finder-videos";
    snapshots = Home() + "/finder-snapshots";
    std::system(("rm -rf '" + videos + "' '" + snapshots + "'").c_str());
    mkdir(videos.c_str(), 0755);
    mkdir(snapshots.c_str(), 0755);
    LSettings::SetVideoFolderPath(videos.c_str());
    LSettings::SetSnapshotFolderPath(snapshots.c_str());
    unlink(LogPath().c_str());
  }
  ~Folders() {
    std::system(("rm -rf '" + videos + "' '" + snapshots + "'").c_str());
    unlink(LogPath().c_str());
  }
};

class Finder : public FindDlg {
 public:
  Finder() : FindDlg(nullptr) {}
  std::function<void(Finder&)> step;
  void InitDialog() override {
    FindDlg::InitDialog();
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kStep);
  }
  bool closeCommand = false;
  void Command(int id, int code) override {
    // Recorded; the step's end closes the window.
    if (id == kCmdClose) {
      closeCommand = true;
      return;
    }
    if (id != kStep) return FindDlg::Command(id, code);
    EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowVisible(hwndDlg); }));
    Pump();
    if (step) step(*this);
    Close(static_cast<int>(kLCommandOk));
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> out;
    char text[260];
    for (int row = 0; row < LVGetCount(kIdList); ++row)
      out.emplace_back(LVGetColumnString(kIdList, row, column, text));
    return out;
  }
};

void RunFinder(std::function<void(Finder&)> step) {
  Finder f;
  f.step = std::move(step);
  f.Open(nullptr, "FindDialog", 120, 20, 120, 10, true);
}

}  // namespace

TEST(FinderX11, ListsRecordingsAndSnapshotsWithTheLogsSourceAndDuration) {
  Folders folders;
  const std::string a = folders.videos + "/clip.mp4", b = folders.videos + "/copied.mkv",
                    big = folders.videos + "/big.mov";
  Write(a, std::string(900 * 1024, 'a'));
  Write(b, std::string(2 * 1024 * 1024, 'b'));
  Write(folders.videos + "/.hidden.mp4", "h");
  Write(folders.videos + "/empty.mp4", "");
  Write(folders.videos + "/notes.txt", "t");
  mkdir((folders.videos + "/sub.mp4").c_str(), 0755);
  // A sparse recording of 5 GB.
  {
    std::ofstream f(big, std::ios::binary);
  }
  ASSERT_EQ(truncate(big.c_str(), 5LL << 30), 0);
  Write(folders.snapshots + "/shot.png", "p");
  Write(folders.snapshots + "/shot.txt", "p");
  Write(LogPath(), Entry(a, Created(a), "Screen", "00:00:05:250") +
                       Entry(b, "2000-01-01 00:00:00", "Camera", "00:01:00:000") +
                       "<Recording><FileName>" + big + "</FileName>\n</Recording>\n");
  LUserSettingSet<int>("FindPlay", "LVColumn", 3);
  LUserSettingSet<int>("FindPlay", "LVAscending", 1);
  RunFinder([&](Finder& f) {
    // By size, ascending: 1 byte, 900 KB, 2 MB, 5 GB.
    EXPECT_EQ(f.Column(0), (std::vector<std::string>{"shot", "clip", "copied", "big"}));
    EXPECT_EQ(f.Column(1), (std::vector<std::string>{".png", ".mp4", ".mkv", ".mov"}));
    EXPECT_EQ(f.Column(3)[3], "5 GB");
    // The copied file's log time differs from its creation time: no source.
    EXPECT_EQ(f.Column(4), (std::vector<std::string>{"", "Screen", "", ""}));
    EXPECT_EQ(f.Column(5), (std::vector<std::string>{"", "00:00:05:250", "", ""}));
    unsigned long pictures = 0, videos = 0;
    f.LVSelectAll(FindDlg::kIdList);
    f.GetNumSelectedFiles(pictures, videos);
    EXPECT_EQ(pictures, 1u);
    EXPECT_EQ(videos, 3u);
    f.LVSetCurSel(FindDlg::kIdList, 0);
    f.EnableControls();
    Pump();
    EXPECT_FALSE(GalleryShoot(f.hwndDlg, "FindDlg-filled").isNull());
  });
  // Nothing was changed: the log is as it was.
  EXPECT_NE(Read(LogPath()).find("<FileName>" + big + "</FileName>\n</Recording>"), std::string::npos);
}

// Grabs the finder with its open pop-up menu, then closes the menu.
void ShootMenu(Finder& f, const char* name, const std::function<void()>& open) {
  bool shot = false;
  std::function<void()> look;
  look = [&] {
    QWidget* menu = QApplication::activePopupWidget();
    if (!menu || !menu->windowHandle() || !menu->windowHandle()->isExposed()) {
      QTimer::singleShot(20, look);
      return;
    }
    Pump();
    EXPECT_FALSE(GalleryShootFromScreen(f.hwndDlg, name).isNull()) << name;
    shot = true;
    menu->close();
  };
  QTimer::singleShot(20, look);
  open();
  EXPECT_TRUE(shot) << name;
}

TEST(FinderX11, ContextAndShareMenus) {
  Folders folders;
  const std::string clip = folders.videos + "/clip.mp4";
  Write(clip, "clip-bytes");
  RunFinder([&](Finder& f) {
    f.LVSetCurSel(FindDlg::kIdList, 0);
    f.EnableControls();
    Pump();
    // The pop-up opens at the pointer: over the list.
    auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(f.hwndDlg));
    QCursor::setPos(window->mapToGlobal(QPoint(60, window->height() / 3)));
    Pump();
    ShootMenu(f, "FindDlg-contextmenu", [&] { f.DisplayContextMenu(); });
    ShootMenu(f, "FindDlg-sharemenu", [&] { f.DisplayShareMenu(); });
  });
}

// Escape is the finder's close command.
TEST(FinderX11, EscapeClosesIt) {
  Folders folders;
  bool handled = false, closing = false;
  RunFinder([&](Finder& f) {
    handled = f.HandleKeyEvent(kEventRawKeyDown, LKey(53, 0, 27));
    EXPECT_TRUE(PumpUntil([&] { return f.closeCommand; }, 20000));
    closing = f.closeCommand;
  });
  EXPECT_TRUE(handled);
  EXPECT_TRUE(closing);
}

TEST(FinderX11, EmptyFoldersShowTheEmptyListText) {
  Folders folders;
  RunFinder([&](Finder& f) {
    EXPECT_EQ(f.LVGetCount(FindDlg::kIdList), 0);
    EXPECT_FALSE(GalleryShoot(f.hwndDlg, "FindDlg-empty").isNull());
  });
  // The finder never makes the log.
  EXPECT_NE(access(LogPath().c_str(), F_OK), 0);
}

TEST(FinderX11, RenameDeleteAndSaveAsKeepFilesAndLogInStep) {
  Folders folders;
  const std::string clip = folders.videos + "/clip.mp4", other = folders.videos + "/other.mp4",
                    gone = folders.videos + "/gone.mp4";
  Write(clip, "clip-bytes");
  Write(other, "other-bytes");
  Write(gone, "gone-bytes");
  Write(LogPath(), Entry(clip, Created(clip), "Screen", "00:00:05:000") +
                       Entry(gone, Created(gone), "Camera", "00:00:01:000"));
  FindDlg::iTestAnswer = 1;
  RunFinder([&](Finder& f) {
    auto row = [&](std::string const& p) { return f.FindRow(p.c_str()); };
    std::string newPath;
    const struct {
      char const* typed;
      FindDlg::RenameResult result;
    } refused[] = {{"Clip", FindDlg::kRenameSameName}, {"///", FindDlg::kRenameEmpty}, {"  ", FindDlg::kRenameEmpty}};
    for (auto const& c : refused) EXPECT_EQ(f.RenameRow(row(clip), c.typed, false, newPath), c.result) << c.typed;
    // Onto an existing name: asked first, then replaced.
    EXPECT_EQ(f.RenameRow(row(clip), "other", false, newPath), FindDlg::kRenameExists);
    EXPECT_EQ(Read(other), "other-bytes");
    EXPECT_EQ(f.RenameRow(row(clip), " other ", true, newPath), FindDlg::kRenameDone);
    EXPECT_EQ(newPath, other);
    EXPECT_EQ(Read(other), "clip-bytes");
    EXPECT_NE(access(clip.c_str(), F_OK), 0);
    f.SetupList();
    EXPECT_EQ(f.Column(4)[row(other)], "Screen");
    // Save As onto the file itself is refused and leaves it whole.
    EXPECT_EQ(f.CopyForSaveAs(other.c_str(), other.c_str()), 3);
    EXPECT_EQ(Read(other), "clip-bytes");
    // A copy elsewhere; one into a folder that does not exist fails.
    const std::string elsewhere = Home() + "/finder-copy.mp4";
    EXPECT_EQ(f.CopyForSaveAs(other.c_str(), elsewhere.c_str()), 0);
    EXPECT_EQ(Read(elsewhere), "clip-bytes");
    unlink(elsewhere.c_str());
    EXPECT_EQ(f.CopyForSaveAs(other.c_str(), (Home() + "/no-such-folder/x.mp4").c_str()), 2);
    // Delete the renamed file and the other one by selection.
    f.LVSelectAll(FindDlg::kIdList);
    f.CmDelete();
    EXPECT_EQ(f.LVGetCount(FindDlg::kIdList), 0);
    EXPECT_NE(access(other.c_str(), F_OK), 0);
    EXPECT_NE(access(gone.c_str(), F_OK), 0);
  });
  FindDlg::iTestAnswer = 0;
  // Written back at close: no entry of the deleted files is left.
  const std::string log = Read(LogPath());
  EXPECT_EQ(log.find("<FileName>"), std::string::npos) << log;
}

namespace {

class RenameShot : public LTextEditDlg {
 public:
  using LTextEditDlg::LTextEditDlg;
  void InitDialog() override {
    LTextEditDlg::InitDialog();
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kStep);
  }
  void Command(int id, int code) override {
    if (id != kStep) return LTextEditDlg::Command(id, code);
    EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowVisible(hwndDlg); }));
    Pump();
    EXPECT_FALSE(GalleryShoot(hwndDlg, "RenameFile").isNull());
    Close(static_cast<int>(kLCommandCancel));
  }
};

}  // namespace

TEST(FinderX11, RenameFileDialog) {
  char name[260] = "Recording 12";
  RenameShot dialog(name, "Rename File", "Enter File Name:", "recordingslist");
  dialog.Open(nullptr);
  EXPECT_STREQ(name, "Recording 12");
}

// ---- the player

namespace {

constexpr int kFileRate = 48000;

// Ten seconds at 25 fps over a colour ramp, a white square on each whole
// second with a beep there.
bool WriteFilm(std::string const& path) {
  using Manager = LSinkManager<LOutputStreamFileNotify>;
  LVideoOutputSettings s(LVIDEO_OUTPUT_M2TS, "");
  s.m2ts.bBDAV = true;
  s.m2ts.qtv.bUseKeyFrameInterval = true;
  s.m2ts.qtv.iMaxKeyFrameInterval = 12;
  LCountedPtr<Manager> m(new LSinkManagerFile<LOutputStreamFileNotify>(s, path.c_str(), false));
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = 320;
  imf.iHeight = 240;
  imf.SetDefaultAlignment();
  LVideoSink video = Manager::GetVideoSink(m, LVideoFormat(imf, 25.0, LAspectRatio()));
  LSoundSink sound = Manager::GetSoundSink(m, kFileRate, 2);
  if (video->Error() || !sound->IsUsable() || !m->Init()) return false;
  std::vector<int> block(static_cast<size_t>(kFileRate / 25) * 2);
  int64_t t = 0;
  for (int i = 0; i < 250; ++i) {
    LVideoFrame f;
    f.SetFrame(imf, i * 40);
    uint8_t* p = f.imb.GetData();
    for (int y = 0; y < imf.iHeight; ++y)
      for (int x = 0; x < imf.iWidth; ++x) {
        uint8_t* px = p + y * imf.nWidthBytes + x * 4;
        const bool flash = i % 25 == 0 && x >= 120 && x < 200 && y >= 80 && y < 160;
        px[0] = flash ? 255 : static_cast<uint8_t>(x * 255 / imf.iWidth);
        px[1] = flash ? 255 : static_cast<uint8_t>(y * 255 / imf.iHeight);
        px[2] = flash ? 255 : static_cast<uint8_t>(i * 3);
        px[3] = 255;
      }
    if (!video->WriteFrame(f)) return false;
    for (size_t k = 0; k < block.size() / 2; ++k, ++t) {
      const bool on = t % kFileRate < kFileRate / 20;
      const int v = on ? static_cast<int>(200000 * std::sin(2 * M_PI * 1000.0 * t / kFileRate)) : 0;
      block[2 * k] = block[2 * k + 1] = v;
    }
    sound->Write(block.data(), static_cast<int>(block.size() / 2));
  }
  return true;
}

class Player : public TavioVideoPreview {
 public:
  Player(char const* path, int length) : TavioVideoPreview(nullptr, path, length) {}
  std::function<void(Player&)> step;
  void InitDialog() override {
    TavioVideoPreview::InitDialog();
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kStep);
  }
  void Command(int id, int code) override {
    if (id != kStep) return TavioVideoPreview::Command(id, code);
    EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowVisible(hwndDlg); }));
    Pump();
    if (step) step(*this);
    Close(static_cast<int>(kLCommandCancel));
  }
  bool Shown() const { return player && player->iLastShown.load() >= 0; }
  // Media time of the last frame handed to the video area.
  int LastShown() const { return player ? player->iLastShown.load() : -1; }
};

struct Film {
  std::string path;
  Film() {
    path = Home() + "/film.m2ts";
    ok = WriteFilm(path);
  }
  ~Film() { unlink(path.c_str()); }
  bool ok;
};

}  // namespace

namespace {

// The X server's keyboard and mouse; each pointer event goes out once the
// program has received the one before.
struct XInput : tavio_test::QtXTestInput {
  // A wheel's step: a press and a release of the button.
  void Button(uint8_t button) {
    Press(button);
    Release(button);
  }
  // Gives the window the keyboard, as a click on it would.
  bool Focus(QWidget* w) {
    for (int i = 0; i < 200 && !w->isActiveWindow(); ++i) {
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(w->winId()), XCB_CURRENT_TIME);
      Sync();
      Pump();
    }
    return w->isActiveWindow();
  }
};

uint8_t XKeyOf(uint32_t code) {
  uint32_t keycode = 0, keysym = 0;
  EXPECT_TRUE(LQtNativeKeyFromCode(code, keycode, keysym)) << code;
  return static_cast<uint8_t>(keycode);
}

}  // namespace

TEST(PlayerX11, PlaysSeeksStepsAndTakesSnapshots) {
  Film film;
  ASSERT_TRUE(film.ok);
  Folders folders;
  LUserSettingSet<int>("Settings", "SnapshotFormat", 1);
  LVideoPreviewDlg::bQuietAlerts = true;
  LVideoPreviewDlg::iAlertCount = 0;
  Player p(film.path.c_str(), 0);
  p.step = [&](Player& w) {
    ASSERT_GT(w.iLength, 9500);
    EXPECT_FALSE(w.bNoSeeking);
    // Playing: frames reach the video area and the readout moves. A loaded
    // machine may show the window after the ten seconds have played.
    ASSERT_TRUE(PumpUntil([&] {
      return w.player && w.readout.iValue > 400 && (w.player->bPlaying || w.LastShown() > 400);
    }, 30000))
        << "playing past 400 ms: player " << (w.player != nullptr) << ", playing "
        << (w.player && w.player->bPlaying) << ", sound " << (w.player && w.player->soundPlayer.IsPlaying())
        << ", clock " << (w.player ? w.player->iCurrent.load() : -1) << ", last shown " << w.LastShown()
        << ", readout " << w.readout.iValue << ", alerts " << LVideoPreviewDlg::iAlertCount;
    // A few more frames, so the view has drawn some.
    const int shown = w.LastShown();
    ASSERT_TRUE(PumpUntil([&] { return w.LastShown() >= shown + 200 || !w.player->bPlaying; }, 30000));
    Pump();
    EXPECT_FALSE(GalleryShoot(w.hwndDlg, "LVideoPreviewDlg-playing").isNull());
    // Paused, unless a slow run reached the end already.
    if (w.player->bPlaying) w.Command(LVideoPreviewDlg::kIdPlay, 0);
    EXPECT_FALSE(w.player->bPlaying);
    Pump();
    EXPECT_FALSE(GalleryShoot(w.hwndDlg, "LVideoPreviewDlg-paused").isNull());
    // The paused play icon is as large as its neighbours.
    for (int id : {LVideoPreviewDlg::kIdStart, LVideoPreviewDlg::kIdBack, LVideoPreviewDlg::kIdForward,
                   LVideoPreviewDlg::kIdEnd}) {
      auto* play = qobject_cast<QAbstractButton*>(LQtAsControl(w.FindControlHandle(LVideoPreviewDlg::kIdPlay)));
      auto* other = qobject_cast<QAbstractButton*>(LQtAsControl(w.FindControlHandle(id)));
      ASSERT_TRUE(play && other);
      EXPECT_EQ(play->iconSize(), other->iconSize()) << id;
    }
    // Full screen shows only the video; Alt+Return leaves it.
    w.Command(LVideoPreviewDlg::kCmdFullScreen, 0);
    EXPECT_TRUE(PumpUntil([&] {
      int fw = 0, fh = 0;
      w.GetClientSize(fw, fh);
      return fw >= 1280;
    })) << "the player full screen";
    Pump();
    EXPECT_TRUE(w.fullScreen.bInFullScreen);
    EXPECT_FALSE(GalleryShoot(w.hwndDlg, "LVideoPreviewDlg-fullscreen").isNull());
    w.Command(LVideoPreviewDlg::kCmdFullScreen, 0);
    EXPECT_FALSE(w.fullScreen.bInFullScreen);
    // Escape, typed, leaves full screen and leaves the player open.
    w.Command(LVideoPreviewDlg::kCmdFullScreen, 0);
    ASSERT_TRUE(w.fullScreen.bInFullScreen);
    {
      XInput keys;
      ASSERT_TRUE(keys.Focus(LQtAsWindow(w.hwndDlg)));
      keys.Stroke(XKeyOf(53));
      EXPECT_TRUE(PumpUntil([&] { return !w.fullScreen.bInFullScreen; })) << "full screen left at Escape";
    }
    Pump();
    EXPECT_FALSE(w.bClosed);
    EXPECT_TRUE(w.IsWindowVisible());

    // To the start, then forward steps of 400 ms.
    w.Command(LVideoPreviewDlg::kIdStart, 0);
    EXPECT_EQ(w.timeline.GetPosition(), 0);
    w.Command(LVideoPreviewDlg::kIdForward, 0);
    w.Command(LVideoPreviewDlg::kIdForward, 0);
    EXPECT_EQ(w.timeline.GetPosition(), 800);
    w.Command(LVideoPreviewDlg::kIdBack, 0);
    EXPECT_EQ(w.timeline.GetPosition(), 400);
    EXPECT_TRUE(PumpUntil([&] { return !w.bStepped; }, 5000));
    // A snapshot while paused is written.
    w.iLastSnapshotResult = 0;
    w.CmSnapshot();
    ASSERT_TRUE(PumpUntil([&] { return w.iLastSnapshotResult != 0; }, 10000));
    EXPECT_EQ(w.iLastSnapshotResult, 1);
    EXPECT_TRUE(LFile::TestFileExists(w.szSnapshotPath)) << w.szSnapshotPath;
    // To the end: the reader's end rule stops two frames before it.
    w.Command(LVideoPreviewDlg::kIdEnd, 0);
    EXPECT_EQ(w.timeline.GetPosition(), w.timeline.GetEnd());
    // Play from the end starts again through the snapshot stage: F8 still works.
    w.Command(LVideoPreviewDlg::kIdPlay, 0);
    EXPECT_EQ(w.timeline.GetPosition(), 0);
    ASSERT_TRUE(PumpUntil([&] { return w.player->bPlaying && w.Shown(); }, 30000));
    w.iLastSnapshotResult = 0;
    LKey f8(100, 0, 16);
    EXPECT_TRUE(w.EvKeyDown(f8));
    ASSERT_TRUE(PumpUntil([&] { return w.iLastSnapshotResult != 0; }, 10000));
    EXPECT_EQ(w.iLastSnapshotResult, 1);
    EXPECT_TRUE(LFile::TestFileExists(w.szSnapshotPath));
    // A click on the timeline moves the position there.
    w.timeline.EvLButtonDown(w.timeline.GetPixelFromPosition(2000), 5);
    w.timeline.EvLButtonUp(w.timeline.GetPixelFromPosition(2000), 5);
    EXPECT_NEAR(w.timeline.GetPosition(), 2000, w.timeline.iViewLength / std::max(1, w.timeline.iRange) + 1);
  };
  p.Open(nullptr);
  EXPECT_EQ(LVideoPreviewDlg::iAlertCount, 0);
  LVideoPreviewDlg::bQuietAlerts = false;
}

TEST(PlayerX11, AnUnreadableFileIsReportedAndTheWindowCloses) {
  Folders folders;
  const std::string bad = folders.videos + "/bad.mp4";
  Write(bad, std::string(4096, 'x'));
  LVideoPreviewDlg::bQuietAlerts = true;
  LVideoPreviewDlg::iAlertCount = 0;
  Player p(bad.c_str(), 0);
  p.Open(nullptr);
  EXPECT_EQ(LVideoPreviewDlg::iAlertCount, 1);
  EXPECT_TRUE(p.bClosed);
  LVideoPreviewDlg::bQuietAlerts = false;
}

TEST(PlayerX11, AnUnwritableSnapshotFolderTakesNoSnapshot) {
  Film film;
  ASSERT_TRUE(film.ok);
  // Neither the chosen folder nor the default one can be made.
  char videos[260];
  LFile::GetUserVideoFolderNonSandboxed(videos);
  const std::string blocker = std::string(videos) + "/Tavio";
  LFile::CreateFolderTree(videos);
  std::system(("rm -rf '" + blocker + "'").c_str());
  Write(blocker, "a file where the folder would be");
  LUserSettingSetString("Settings", "SnapshotSaveLocation", (blocker + "/Snapshots").c_str());
  LVideoPreviewDlg::bQuietAlerts = true;
  LVideoPreviewDlg::iAlertCount = 0;
  Player p(film.path.c_str(), 0);
  p.step = [&](Player& w) {
    w.CmSnapshot();
    EXPECT_EQ(LVideoPreviewDlg::iAlertCount, 1);
    EXPECT_FALSE(w.bSnapshotPending);
  };
  p.Open(nullptr);
  LVideoPreviewDlg::bQuietAlerts = false;
  unlink(blocker.c_str());
}

TEST(PlayerX11, AFileWithoutSeekingShowsOnlyTheVideo) {
  Film film;
  ASSERT_TRUE(film.ok);
  const std::string swf = Home() + "/film.swf";
  ASSERT_EQ(std::system(("cp '" + film.path + "' '" + swf + "'").c_str()), 0);
  LVideoPreviewDlg::bQuietAlerts = true;
  Player p(swf.c_str(), 0);
  p.step = [&](Player& w) {
    EXPECT_TRUE(w.bNoSeeking);
    EXPECT_TRUE(PumpUntil([&] { return w.Shown() && w.readout.iValue > 300; }, 30000));
    const int shown = w.LastShown();
    EXPECT_TRUE(PumpUntil([&] { return w.LastShown() >= shown + 200; }, 30000));
    Pump();
    const int before = w.timeline.GetPosition();
    w.Command(LVideoPreviewDlg::kIdForward, 0);
    EXPECT_EQ(w.timeline.GetPosition(), before);
    EXPECT_FALSE(GalleryShoot(w.hwndDlg, "LVideoPreviewDlg-noseek").isNull());
  };
  p.Open(nullptr);
  LVideoPreviewDlg::bQuietAlerts = false;
  unlink(swf.c_str());
}

namespace {

// Notes when the application has handled the real release of a key (not one
// of the auto-repeat's release and press pairs), and a mouse button's release.
class ReleaseSeen : public QObject {
 public:
  explicit ReleaseSeen(uint8_t keycode) : keycode(keycode) { qApp->installEventFilter(this); }
  ~ReleaseSeen() override { qApp->removeEventFilter(this); }
  bool seen = false;
  bool buttonSeen = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease) buttonSeen = true;
    if (e->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (!k->isAutoRepeat() && k->nativeScanCode() == keycode) seen = true;
    }
    return false;
  }

 private:
  uint32_t keycode;
};

// Pumps for about ms of wall time.
void PumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// A held arrow key (the server's auto-repeat) and a held Forward button step
// in whole steps, each carried out before the next, and stop at the release;
// the wheel zooms the timeline about the pointer and the sideways wheel
// scrolls it.
TEST(PlayerX11, HeldKeysAndButtonsStepInWholeStepsAndTheWheelZoomsAndScrolls) {
  Film film;
  ASSERT_TRUE(film.ok);
  LVideoPreviewDlg::bQuietAlerts = true;
  Player p(film.path.c_str(), 0);
  p.step = [&](Player& w) {
    ASSERT_TRUE(PumpUntil([&] { return w.Shown(); }, 30000));
    // The video control users get: GL where the server has it.
    bool rectangle = false, npot = false;
    const bool gl = LQtGLProbe(rectangle, npot);
    auto* control = dynamic_cast<LVideoRenderTemplate*>(w.player->sink.Get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(dynamic_cast<LVideoRenderPaintControl*>(control) == nullptr, gl);
    if (w.player->bPlaying) w.Command(LVideoPreviewDlg::kIdPlay, 0);
    w.Command(LVideoPreviewDlg::kIdStart, 0);
    ASSERT_TRUE(PumpUntil([&] { return !w.bStepped && w.iPendingButton == 0; }, 10000));
    XInput x;
    auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(w.hwndDlg));
    ASSERT_TRUE(x.Focus(window));
    xcb_change_keyboard_control_value_list_t on{};
    on.auto_repeat_mode = XCB_AUTO_REPEAT_MODE_ON;
    xcb_change_keyboard_control_aux(x.c, XCB_KB_AUTO_REPEAT_MODE, &on);

    // The held key: pressed, held past the repeat delay, released.
    const uint8_t right = XKeyOf(124);
    ReleaseSeen release(right);
    x.Key(XCB_KEY_PRESS, right);
    PumpFor(1500);
    x.Key(XCB_KEY_RELEASE, right);
    // Repeats the server sent before the release may still wait in the queue:
    // the steps end once the release itself has been handled.
    ASSERT_TRUE(PumpUntil([&] { return release.seen && !w.bStepped && w.iPendingButton == 0; }, 10000));
    const int afterKey = w.timeline.GetPosition();
    EXPECT_GT(afterKey, 0);
    EXPECT_EQ(afterKey % LVideoPreviewDlg::kStepMs, 0) << afterKey;
    // Nothing is left to step: no repeat armed, and what was queued changes nothing.
    EXPECT_FALSE(w.TimerIsSet(LVideoPreviewDlg::kTimerForward));
    Pump();
    EXPECT_EQ(w.timeline.GetPosition(), afterKey) << "no step after the release";

    // The held Forward button.
    auto* forward = reinterpret_cast<QWidget*>(LQtAsControl(w.FindControlHandle(LVideoPreviewDlg::kIdForward)));
    ASSERT_NE(forward, nullptr);
    x.Move(XInput::Middle(forward));
    x.Press(1);
    PumpFor(1000);
    x.Release(1);
    // Once the button's up has run and the step in hand is done, nothing is
    // left to step: no repeat armed.
    ASSERT_TRUE(PumpUntil(
        [&] {
          return release.buttonSeen && !w.IsCoolButtonDown(LVideoPreviewDlg::kIdForward) && !w.bStepped &&
                 w.iPendingButton == 0;
        },
        10000));
    const int afterButton = w.timeline.GetPosition();
    EXPECT_GT(afterButton, afterKey);
    EXPECT_EQ(afterButton % LVideoPreviewDlg::kStepMs, 0) << afterButton;
    EXPECT_FALSE(w.TimerIsSet(LVideoPreviewDlg::kTimerForward)) << "a repeat armed after the release";
    Pump();
    EXPECT_EQ(w.timeline.GetPosition(), afterButton) << "no step after the release";
    // A tick that was already on its way when the button came up steps once and arms no other.
    w.EvTimer(LVideoPreviewDlg::kTimerForward);
    ASSERT_TRUE(PumpUntil([&] { return !w.bStepped && w.iPendingButton == 0; }, 10000));
    EXPECT_EQ(w.timeline.GetPosition(), std::min(afterButton + LVideoPreviewDlg::kStepMs, w.timeline.GetEnd()));
    EXPECT_FALSE(w.TimerIsSet(LVideoPreviewDlg::kTimerForward)) << "a late tick armed the repeat again";

    // The wheel over the timeline: up zooms in, down zooms out again.
    auto* line = reinterpret_cast<QWidget*>(LQtAsControl(w.timeline.hControl));
    ASSERT_NE(line, nullptr);
    x.Move(line->mapToGlobal(QPoint(line->width() / 2, 5)));
    Pump();
    auto length = [&] { return w.timeline.iViewEnd - w.timeline.iViewStart; };
    const int fullLength = length();
    x.Button(4);
    ASSERT_TRUE(PumpUntil([&] { return length() < fullLength; }, 5000));
    const int once = length();
    x.Button(4);
    ASSERT_TRUE(PumpUntil([&] { return length() < once; }, 5000));
    const int zoomedStart = w.timeline.iViewStart, zoomedLength = length();
    EXPECT_GT(zoomedStart, 0);
    EXPECT_LT(w.timeline.iViewEnd, w.timeline.GetEnd());
    // Sideways: one way, then the other, the length kept.
    x.Button(7);
    ASSERT_TRUE(PumpUntil([&] { return w.timeline.iViewStart != zoomedStart; }, 5000));
    const int scrolledStart = w.timeline.iViewStart;
    EXPECT_EQ(length(), zoomedLength);
    x.Button(6);
    ASSERT_TRUE(PumpUntil([&] { return w.timeline.iViewStart != scrolledStart; }, 5000));
    EXPECT_EQ(w.timeline.iViewStart < scrolledStart, scrolledStart > zoomedStart);
    EXPECT_EQ(length(), zoomedLength);
    // Down zooms out again.
    x.Button(5);
    ASSERT_TRUE(PumpUntil([&] { return length() > zoomedLength; }, 5000));

    // Forward at the end seeks nowhere and leaves no step waiting for a time report.
    w.Command(LVideoPreviewDlg::kIdEnd, 0);
    ASSERT_EQ(w.timeline.GetPosition(), w.timeline.GetEnd());
    w.Command(LVideoPreviewDlg::kIdForward, 0);
    EXPECT_FALSE(w.bStepped);
  };
  p.Open(nullptr);
  LVideoPreviewDlg::bQuietAlerts = false;
}

}  // namespace gui_x11_finder_test
