// A recording uploaded from the finder, end to end: the upload dialog, the
// conversion and the upload to the loopback mocks, with the questions and
// messages on the way answered by their buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/finddlg.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "encode/codecpresets.h"
#include "encode/videoconvert.h"
#include "gui/widgets/progressdialog.h"
#include "gui/qt/property.h"
#include "gui/qt/window.h"
#include "net/flickr.h"
#include "net/httpsrequest.h"
#include "net/sharingconfig.h"
#include "net/uploaddialog.h"
#include "net/youtube.h"
#include "tests/gui/x11/gallery.h"
#include "tests/net/service_mock.h"

namespace net_export_finder_upload_test {

using tavio_test::HttpReply;
using tavio_test::MockRequest;
using tavio_test::ServiceMock;

namespace {

// Command id that starts a test's step inside the finder. Finder's Command compares against it
// before passing anything to FindDlg, so it must differ from the ids FindDlg itself handles.
constexpr int kStep = 7778;

std::string Home() { return getenv("HOME"); }

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened yields an
// empty string, which is why the tests assert that the export file exists before comparing it with
// the service's copy.
std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Container duration is in microseconds, hence the division by 1e6. A file that does not open, or
// has no positive duration, gives -1, which lies outside the tolerance around 3.0 that the tests
// use. A failed avformat_open_input frees the context itself, so that path returns without
// closing.
double FileSeconds(const std::string& path) {
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  double seconds = -1;
  if (avformat_find_stream_info(ic, nullptr) >= 0 && ic->duration > 0) seconds = ic->duration / 1e6;
  avformat_close_input(&ic);
  return seconds;
}

// A recording of changing pictures and a tone written by our own writers.
bool WriteRecording(const std::string& path, double seconds) {
  LVideoOutputSettings settings(LVIDEO_OUTPUT_MP4, "");
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = 160;
  f.iHeight = 120;
  f.SetDefaultAlignment();
  LVideoFormat capture(f, 30.0, LAspectRatio());
  LVideoSink video;
  LSoundSink sound;
  LProcessInterfaceVoid pi;
  if (!LVideoConvert::MatchSinks(pi, capture, 44100, 2, path.c_str(), video, sound, settings, false)) return false;
  const int frames = static_cast<int>(std::lround(seconds * 30));
  // The tone follows the rate and channel count the opened sink reports, not the 44100 Hz stereo
  // that was asked for.
  const int rate = sound->iRate, channels = sound->nChannels;
  int64_t done = 0;
  LVideoFrame frame;
  std::vector<int> block;
  for (int i = 0; i < frames; ++i) {
    // Each timestamp is rounded from the frame index, not summed from rounded steps, so the error
    // does not build up: frames 1, 2 and 3 get 33, 67 and 100 ms.
    frame.SetFrame(f, static_cast<int32_t>(std::lround(i * 1000.0 / 30)));
    uint8_t* p = frame.imb.GetData();
    // The byte pattern moves on by 5 per frame, so neighbouring frames differ.
    for (size_t k = 0; k < f.CalculateBufferSize(); ++k) p[k] = static_cast<uint8_t>(k / 7 + i * 5);
    if (!video->WriteFrame(frame)) return false;
    // Sound is written up to the end of the picture just written, which keeps the two streams
    // interleaved. At 44100 Hz a frame covers 1470 samples: after frame 0 the target is 1470,
    // after frame 1 it is 2940. The 2048 cap below splits a frame's sound only at higher rates.
    const int64_t until = static_cast<int64_t>(std::llround((i + 1) * static_cast<double>(rate) / 30));
    while (done < until) {
      const int n = static_cast<int>(std::min<int64_t>(until - done, 2048));
      block.resize(static_cast<size_t>(n) * channels);
      for (int s = 0; s < n; ++s) {
        // The phase comes from the absolute sample position, done + s, so the sine runs on without
        // a jump where one block ends and the next begins. The peak is 0.05 * 524288, about 26214.
        const int v = static_cast<int>(0.05 * (1 << 19) * std::sin(2 * M_PI * 440.0 * (done + s) / rate));
        for (int c = 0; c < channels; ++c) block[static_cast<size_t>(s) * channels + c] = v;
      }
      sound->Write(block.data(), n);
      done += n;
    }
  }
  video.Close();
  sound.Close();
  return true;
}

// The content of a named part of a multipart body.
std::string Part(const std::string& body, const std::string& name) {
  // The part's own headers end at the first blank line after its name, and the content runs up to
  // the CRLF before the next boundary. Searching for the whole boundary lets binary chunks contain
  // line breaks. A name that is not in the body gives an empty string.
  size_t at = body.find("name=\"" + name + "\"");
  if (at == std::string::npos) return "";
  at = body.find("\r\n\r\n", at);
  size_t end = body.find(std::string("\r\n--") + kLHTTPBoundary, at + 4);
  return body.substr(at + 4, end - at - 4);
}

// Reads a field of a form body: "a=1&file_size=500" gives "500" for file_size. For the last field
// find returns npos, and substr clamps the huge length to the end of the body. The value comes
// back as sent, without percent decoding.
std::string FormValue(const std::string& body, const std::string& name) {
  size_t at = body.find(name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 1;
  return body.substr(at, body.find('&', at) - at);
}

// The social network's resumable upload, keeping what it received in 16 KiB
// chunks. Its faults are set by the test.
struct SocialService {
  // Answer holds this while it touches size and copy. The counters and flags that a test sets or
  // polls during an upload are atomics instead.
  std::mutex mutex;
  std::string copy;
  uint64_t size = 0;
  // The token the start phase accepts. It equals the driver's default, so an upload is authorised
  // unless a test changes one of the two.
  std::string token = "tok";
  std::atomic<int> dropTransfers{0};  // transfers answered by closing the connection
  std::atomic<int> delayMs{0};        // each transfer waits this long
  std::atomic<int> transfers{0};
  std::atomic<bool> finished{false};
  // Declared last so that it is destroyed first: its handler uses the members above.
  std::unique_ptr<ServiceMock> mock;

  SocialService() {
    mock = std::make_unique<ServiceMock>([this](const MockRequest& q) { return Answer(q); });
  }
  // The piece the service wants next, at most 16384 bytes. For a size of 40000 the ranges are
  // 0-16384, 16384-32768, 32768-40000 and finally the empty 40000-40000. It reads size, so the
  // caller must hold the mutex.
  std::string Range(uint64_t begin) {
    const uint64_t end = std::min<uint64_t>(size, begin + 16384);
    return "\"start_offset\":\"" + std::to_string(begin) + "\",\"end_offset\":\"" + std::to_string(end) + "\"";
  }
  // Tells the phases apart by the request body: start checks the token and sets up the buffer,
  // finish sets the flag the tests look at, and anything else counts as a transfer. An empty
  // return value makes the mock close the connection without a reply.
  std::string Answer(const MockRequest& q) {
    if (q.body.find("upload_phase=start") != std::string::npos) {
      // The refusal is sent with status 200 and is visible only in the JSON, so the uploader has
      // to read the body to notice it. No session is set up in that case.
      if (FormValue(q.body, "access_token") != token)
        return HttpReply(200, "{\"error\":{\"message\":\"Error validating access token\"}}");
      std::lock_guard<std::mutex> g(mutex);
      size = strtoull(FormValue(q.body, "file_size").c_str(), nullptr, 10);
      // The buffer gets its full size at once, so each chunk can be put at its offset. A range
      // that never arrived stays zero and shows up when the copy is compared with the file.
      copy.assign(size, '\0');
      return HttpReply(200, "{\"upload_session_id\":\"S\",\"video_id\":\"V\"," + Range(0) + "}");
    }
    if (q.body.find("upload_phase=finish") != std::string::npos) {
      finished = true;
      return HttpReply(200, "{\"success\":true}");
    }
    // Counted before the delay and the drop, so a test can see that a transfer is under way while
    // its reply is still held back.
    ++transfers;
    if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // A dropped transfer stores nothing, so its chunk has to be sent again. With dropTransfers at
    // 1 the first transfer fails and the next goes through.
    if (dropTransfers > 0) {
      --dropTransfers;
      return "";
    }
    const uint64_t begin = strtoull(Part(q.body, "start_offset").c_str(), nullptr, 10);
    const std::string chunk = Part(q.body, "video_file_chunk");
    std::lock_guard<std::mutex> g(mutex);
    // Chunks reaching past the announced size are not stored, and the check also keeps replace
    // from throwing on an offset beyond the end. Replacing equal lengths leaves the size of the
    // copy unchanged.
    if (begin + chunk.size() <= copy.size()) copy.replace(begin, chunk.size(), chunk);
    return HttpReply(200, "{" + Range(begin + chunk.size()) + "}");
  }
  void Configure() {
    for (const char* name : {"FacebookWebURL", "FacebookGraphURL", "FacebookVideoGraphURL"})
      LUserSettingSetString(kLSharingSection, name, mock->Base().c_str());
    LUserSettingSetString(kLSharingSection, "FacebookAppID", "app");
  }
};

// Answers what comes up while the finder uploads: the upload dialog is
// filled and accepted, each alert is recorded and answered, the progress
// dialogs are sampled.
class Driver {
 public:
  std::vector<std::string> alerts;  // "caption|text"
  // Called once per message box. Null, or a text that no button carries, presses the box's first
  // button.
  std::function<const char*(const std::string& text)> answer;  // the button to press
  std::function<void(LProgressDialog&)> onProgress;
  // Sampled on each tick with a progress dialog in front, for Rises to check afterwards.
  std::vector<std::pair<std::string, int>> progress;  // caption, value
  std::vector<std::string> statuses;
  // Entered in the social network's or the photo service's panel in place of a sign-in. The video
  // service's panel does not use it.
  std::string token = "tok";
  int service = kLExportFacebook;
  QTimer timer;
  // QPointer turns null when its box is deleted, so a later box allocated at the same address is
  // not mistaken for one already answered.
  std::vector<QPointer<QMessageBox>> handled;
  // Dialogs whose OK has been sent. The timer goes on ticking while the press is processed, and
  // without this set OK would be sent again.
  std::set<LUploadDialog*> pressed;

  Driver() {
    // CmUpload blocks the test's code in modal dialogs. Their event loops still fire this timer,
    // and that is how the driver gets to act at all.
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    timer.start(30);
  }

 private:
  // Handles one thing per tick, topmost first: a visible message box, then the upload dialog, then
  // a progress dialog. Message boxes come first because they lie over the other dialogs and block
  // them.
  void Tick() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      bool seen = false;
      for (const QPointer<QMessageBox>& h : handled) seen = seen || h == box;
      // A box that was answered but is still on screen ends the tick, so nothing under it is
      // driven until it has gone.
      if (seen) return;
      handled.emplace_back(box);
      const std::string text = box->text().toStdString() + (box->informativeText().isEmpty() ? "" : "|" + box->informativeText().toStdString());
      alerts.push_back(box->windowTitle().toStdString() + "|" + text);
      const char* button = answer ? answer(text) : nullptr;
      QAbstractButton* chosen = box->buttons().isEmpty() ? nullptr : box->buttons().first();
      for (QAbstractButton* b : box->buttons())
        if (button && b->text() == QString::fromUtf8(button)) chosen = b;
      // The click is posted so that the tick returns first. With the button as context object, Qt
      // drops the call if the button is destroyed before then.
      if (chosen) QTimer::singleShot(0, chosen, &QAbstractButton::click);
      return;
    }
    LWindow* front = LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow());
    if (auto* d = dynamic_cast<LUploadDialog*>(front)) {
      // The dialog can be in front before its panel exists, so the driver waits for a later tick.
      if (!d->bRunning || !d->pPanel) return;
      if (service == kLExportYouTube) {
        LVideoExportPanelYoutube& y = d->pPanel->panelYoutube;
        y.SetText(LVideoExportPanelYoutube::kTitle, "My recording");
        y.SetText(LVideoExportPanelYoutube::kDescription, "Three seconds");
      } else if (service == kLExportFlickr) {
        d->pPanel->panelFlickr.flickr.strAuthToken = token.c_str();
        d->pPanel->panelFlickr.SetText(LVideoExportPanelFlickr::kTitle, "My recording");
      } else {
        LVideoExportPanelFacebook& f = d->pPanel->panelFacebook;
        f.SetText(LVideoExportPanelFacebook::kTitle, "My recording");
        f.SetText(LVideoExportPanelFacebook::kDescription, "Three seconds");
        f.facebook.strAccessToken = token.c_str();
      }
      // Outside this tick: what the press runs turns the event loop.
      if (!pressed.contains(d)) {
        pressed.insert(d);
        QTimer::singleShot(0, [d] { d->SendCommand(static_cast<int>(kLCommandOk)); });
      }
      return;
    }
    if (auto* p = dynamic_cast<LProgressDialog*>(front)) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
          if (auto* bar = w->findChild<QProgressBar*>()) progress.emplace_back(p->pCaption, bar->value());
      char status[300];
      p->GetStaticText(101, status, sizeof status);
      if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
      if (onProgress) onProgress(*p);
    }
  }
};

// A finder that runs a test's step from within its own modal loop and then closes itself.
// InitDialog lets the base class set up its controls and then triggers kStep, so the step meets a
// finder that is ready for use.
class Finder : public FindDlg {
 public:
  Finder() : FindDlg(nullptr) {}
  std::function<void(Finder&)> step;
  void InitDialog() override {
    FindDlg::InitDialog();
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kStep);
  }
  // Close comes after the step whatever its outcome. A fatal assertion inside a step returns only
  // from the lambda, so a failed check still closes the finder and does not leave the test stuck
  // in the modal loop.
  void Command(int id, int code) override {
    if (id != kStep) return FindDlg::Command(id, code);
    if (step) step(*this);
    Close(static_cast<int>(kLCommandOk));
  }
};

// Returns only when the finder has closed, so a step may capture the caller's locals by reference.
void RunFinder(std::function<void(Finder&)> step) {
  Finder f;
  f.step = std::move(step);
  f.Open(nullptr, "FindDialog", 120, 20, 120, 10, true);
}

// Values must not fall as long as the caption stays the same. Creating 80, Creating 100, Uploading
// 0 passes, because the new caption starts a new run; Uploading 50, Uploading 40 fails. Fewer than
// two samples pass.
bool Rises(const std::vector<std::pair<std::string, int>>& samples) {
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i].first == samples[i - 1].first && samples[i].second < samples[i - 1].second) return false;
  return true;
}

// The hook lambdas capture nothing, so they exchange data with the tests through these globals.
LSignInHooks gHooks;
// The token the next sign-in delivers. Empty means that the user turns the sign-in down.
std::string gNewToken;
int gSignIns = 0;

class FinderUploadX11 : public testing::Test {
 protected:
  // Keeps passwords and tokens in memory for the test. TearDown unhooks it before the fixture, and
  // the store with it, is destroyed.
  tavio_test::MemorySecretStore store;
  std::string videos, snapshots, recording;
  SocialService social;
  void SetUp() override {
    tavio_test::SharedPki();
    LSetSecretStore(&store);
    LUserSettingDeleteSection(kLExportSection);
    videos = Home() + "/upload-videos";
    snapshots = Home() + "/upload-snapshots";
    mkdir(videos.c_str(), 0755);
    mkdir(snapshots.c_str(), 0755);
    // The finder is pointed at folders of the test's own, so its list holds just the files the
    // test has written.
    LSettings::SetVideoFolderPath(videos.c_str());
    LSettings::SetSnapshotFolderPath(snapshots.c_str());
    CreateDefaultComputerPresets("ComputerPresets");
    recording = videos + "/recording.mp4";
    // A fatal failure here makes googletest skip the test body, while TearDown still runs and
    // removes the folders.
    ASSERT_TRUE(WriteRecording(recording, 3.0));
    social.Configure();
    gSignIns = 0;
    // Plays the sign-in page: copies gNewToken, cut to 260 bytes with the terminator, and reports
    // failure when it is empty.
    gHooks.pFacebookAuthorize = [](LWindow*, char* token) {
      ++gSignIns;
      snprintf(token, 260, "%s", gNewToken.c_str());
      return !gNewToken.empty();
    };
    LSetSignInHooks(gHooks);
  }
  void TearDown() override {
    LSetSignInHooks(LSignInHooks());
    LGoogleAuthCacheDelete();
    std::system(("rm -rf '" + videos + "' '" + snapshots + "'").c_str());
    LUserSettingDeleteSection(kLExportSection);
    LUserSettingDeleteSection(kLSharingSection);
    // Deleted while the memory store is still installed, since that is where the token was put.
    LSettingDeletePassword(kLExportSection, "Facebook_AccessToken");
    LSetSecretStore(nullptr);
  }
  // Uploads the recording's row from the finder to the driver's service.
  void Upload(Driver& driver) {
    RunFinder([&](Finder& f) {
      const int row = f.FindRow(recording.c_str());
      ASSERT_GE(row, 0);
      f.LVSetCurSel(FindDlg::kIdList, row);
      f.CmUpload(driver.service);
    });
    // Stops the ticks, so the driver's records no longer change while the test examines them.
    driver.timer.stop();
  }
  // Loads the settings afresh, so the path is the one the upload saved and not a value held by the
  // test.
  std::string ExportPath() {
    LVideoExportSettings s;
    s.Load("");
    return s.upload.szFilePath;
  }
};

bool Contains(const std::vector<std::string>& list, const std::string& part) {
  for (const std::string& s : list)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_F(FinderUploadX11, ARecordingReachesTheSocialNetwork) {
  const std::string before = FileText(recording);
  Driver driver;
  bool shotCreating = false, shotUploading = false;
  driver.onProgress = [&](LProgressDialog& p) {
    const std::string caption = p.pCaption;
    char status[300] = {}, estimate[300] = {}, percent[300] = {};
    p.GetStaticText(101, status, sizeof status);
    p.GetStaticText(106, estimate, sizeof estimate);
    p.GetStaticText(107, percent, sizeof percent);
    // A short conversion may end before its estimate shows: its shot needs
    // only the status line.
    if (caption == "Creating your movie..." && !shotCreating && status[0]) {
      // The flag is set only once a picture was really taken, so a failed shot is tried again on
      // the next tick.
      shotCreating = !GalleryShoot(p.hwndDlg, "ExportProgress-Creating").isNull();
    } else if (caption == "Uploading..." && !shotUploading && estimate[0] && percent[0]) {
      shotUploading = !GalleryShoot(p.hwndDlg, "ExportProgress-Uploading").isNull();
    }
  };
  // Slows the loopback transfers down so that the upload lasts for several 30 ms ticks and can be
  // sampled and photographed.
  social.delayMs = 50;
  Upload(driver);
  EXPECT_TRUE(social.finished);
  EXPECT_NEAR(FileSeconds(recording), 3.0, 0.2);
  // The conversion must leave the source recording byte for byte as it was.
  EXPECT_EQ(FileText(recording), before);
  // The service's copy is the export file, whole, and plays for 3 s.
  const std::string exported = ExportPath();
  ASSERT_TRUE(LFile::TestFileExists(exported.c_str())) << exported;  // the finder keeps it
  EXPECT_EQ(social.copy, FileText(exported));
  const std::string copy = Home() + "/service-copy.flv";
  std::ofstream(copy, std::ios::binary) << social.copy;
  EXPECT_NEAR(FileSeconds(copy), 3.0, 0.25);
  unlink(copy.c_str());
  EXPECT_TRUE(Rises(driver.progress));
  EXPECT_TRUE(Contains(driver.alerts, "Successfully uploaded 1 of 1 files")) << driver.alerts.size();
  EXPECT_TRUE(shotCreating);
  EXPECT_TRUE(shotUploading);
  EXPECT_EQ(LUserSettingGet<int>(kLExportSection, "Type", 0), kLExportFacebook);
  unlink(exported.c_str());
}

TEST_F(FinderUploadX11, ADroppedConnectionAsksRetryThenSucceeds) {
  for (bool retry : {true, false}) {
    // One drop lets the retry succeed. With 100 the service is still dropping when the user gives
    // up, so the second round can end only through Cancel.
    social.dropTransfers = retry ? 1 : 100;
    social.finished = false;
    Driver driver;
    driver.answer = [&](const std::string& text) -> const char* {
      if (text.find("Failed to upload.") != std::string::npos) {
        if (retry) GalleryShootWidget(QApplication::activeModalWidget(), nullptr, "ExportRetryQuestion");
        return retry ? "Retry" : "Cancel";
      }
      return nullptr;
    };
    Upload(driver);
    EXPECT_EQ(social.finished, retry);
    EXPECT_TRUE(Contains(driver.alerts, "Failed to upload.")) << retry;
    const std::string exported = ExportPath();
    if (retry) {
      EXPECT_TRUE(Contains(driver.alerts, "Successfully uploaded 1 of 1 files"));
    } else {
      EXPECT_TRUE(Contains(driver.alerts,
                           "Failed to upload your video file. A copy of your movie was saved here: \n" + exported));
      EXPECT_NEAR(FileSeconds(exported), 3.0, 0.2);  // whole
      EXPECT_TRUE(Contains(driver.alerts, "Uploading failed"));
    }
    unlink(exported.c_str());
  }
}

TEST_F(FinderUploadX11, CancelMidUploadKeepsTheCopy) {
  // Holds each reply back for about ten ticks, so the cancel arrives while a transfer is still
  // waiting.
  social.delayMs = 300;
  Driver driver;
  bool cancelled = false;
  driver.onProgress = [&](LProgressDialog& p) {
    if (!cancelled && std::string(p.pCaption) == "Uploading..." && social.transfers > 0) {
      cancelled = true;
      // Posted, not called, because closing brings up the question whether to cancel, and only a
      // later tick can answer it.
      QTimer::singleShot(0, [&p] { p.Close(static_cast<int>(kLCommandCancel)); });
    }
  };
  driver.answer = [](const std::string& text) -> const char* {
    return text.find("Are you sure you want to cancel the operation?") != std::string::npos ? "Abort Anyway" : nullptr;
  };
  Upload(driver);
  const std::string exported = ExportPath();
  EXPECT_FALSE(social.finished);
  EXPECT_TRUE(Contains(driver.alerts, "Are you sure you want to cancel the operation?"));
  EXPECT_TRUE(Contains(driver.alerts, "Uploading canceled. A copy of your movie was saved here: \n" + exported));
  EXPECT_TRUE(LFile::TestFileExists(exported.c_str()));
  unlink(exported.c_str());
}

TEST_F(FinderUploadX11, ARefusedTokenIsReauthorized) {
  struct Case {
    const char* name;
    std::vector<const char*> buttons;  // answers to the reauthorisation questions in turn
    std::string newToken;
    bool uploaded;
  } cases[] = {
      {"reauthorize", {"Reauthorize"}, "fresh", true},
      {"cancel", {"Cancel"}, "", false},
      {"decline", {"Reauthorize", "Do not authorize"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service wants "fresh" while the driver enters "expired", so the first start request is
    // refused in each case.
    social.token = "fresh";
    social.finished = false;
    gNewToken = c.newToken;
    Driver driver;
    driver.token = "expired";
    size_t turn = 0;
    driver.answer = [&](const std::string& text) -> const char* {
      if (text.find("Please try reauthorizing") != std::string::npos ||
          text.find("Are you sure you don't want to authorize") != std::string::npos) {
        if (turn == 0 && std::string(c.name) == "reauthorize")
          GalleryShootWidget(QApplication::activeModalWidget(), nullptr, "ExportReauthorizeQuestion");
        // Hands out the case's answers in order. In "decline" the first question gets Reauthorize,
        // the hook then fails because gNewToken is empty, and the second question, whether the
        // user is sure, gets "Do not authorize".
        return turn < c.buttons.size() ? c.buttons[turn++] : nullptr;
      }
      return nullptr;
    };
    Upload(driver);
    EXPECT_EQ(social.finished, c.uploaded);
    EXPECT_TRUE(Contains(driver.alerts, "Uploading to Facebook failed. Please try reauthorizing"));
    // A refused token must lead to the reauthorisation question and not to the retry question for
    // failed connections.
    EXPECT_FALSE(Contains(driver.alerts, "Failed to upload."));
    const std::string exported = ExportPath();
    if (c.uploaded) {
      EXPECT_TRUE(Contains(driver.alerts, "Reauthorized successfully."));
      // The new token must also have been stored, so that the next upload can use it.
      LStringLongTemplate<char> stored;
      LUserSettingGetPassword(kLExportSection, "Facebook_AccessToken", "", stored);
      EXPECT_STREQ(stored.GetText(), "fresh");
    } else if (std::string(c.name) == "cancel") {
      // Cancelling at the first question ends without the notice about the saved copy and without
      // a sign-in, whereas declining after Reauthorize does show the notice.
      EXPECT_FALSE(Contains(driver.alerts, "Uploading canceled. A copy"));
      EXPECT_EQ(gSignIns, 0);
    } else {
      EXPECT_TRUE(Contains(driver.alerts, "Uploading canceled. A copy of your movie was saved here: \n" + exported));
    }
    gSignIns = 0;
    unlink(exported.c_str());
  }
}

TEST_F(FinderUploadX11, ARecordingReachesThePhotoServiceAndNoAnswerKeepsTheFile) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers);
    // Declared ahead of the mock, whose handler refers to them, so they outlive it at the end of
    // each round.
    std::mutex m;
    std::string copy;
    ServiceMock photo([&](const MockRequest& q) -> std::string {
      const std::string head = "name=\"photo\"; filename=";
      size_t at = q.body.find(head);
      if (at != std::string::npos) {
        // This body separates headers from content with bare newlines, so the blank line is two
        // characters and not four.
        at = q.body.find("\n\n", at) + 2;
        // Searched from the end, so that bytes inside the video which happen to match cannot cut
        // the copy short.
        const size_t end = q.body.rfind(std::string("\n--") + kLFlickrBoundary + "--");
        std::lock_guard<std::mutex> g(m);
        copy = q.body.substr(at, end - at);
      }
      // The file has been stored by now even if no answer follows, so the comparison with the
      // export file holds in both rounds.
      if (!answers) return "";
      return HttpReply(200, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\"><photoid>7</photoid></rsp>");
    });
    for (const char* name : {"FlickrAPIURL", "FlickrWebURL"})
      LUserSettingSetString(kLSharingSection, name, photo.Base().c_str());
    LUserSettingSetString(kLSharingSection, "FlickrAPIKey", "key");
    LUserSettingSetPassword(kLSharingSection, "FlickrSharedSecret", "sec");
    Driver driver;
    driver.service = kLExportFlickr;
    driver.answer = [](const std::string& text) -> const char* {
      return text.find("Failed to upload.") != std::string::npos ? "Cancel" : nullptr;
    };
    Upload(driver);
    const std::string exported = ExportPath();
    EXPECT_EQ(exported.substr(exported.size() - 4), ".avi");
    ASSERT_TRUE(LFile::TestFileExists(exported.c_str()));
    EXPECT_NEAR(FileSeconds(exported), 3.0, 0.2);
    {
      std::lock_guard<std::mutex> g(m);
      EXPECT_EQ(copy, FileText(exported));
    }
    if (answers) {
      EXPECT_TRUE(Contains(driver.alerts, "Successfully uploaded 1 of 1 files"));
    } else {
      EXPECT_TRUE(Contains(driver.alerts, "Failed to upload."));
      EXPECT_TRUE(Contains(driver.alerts, "Failed to upload your video file. A copy of your movie was saved here: \n" +
                                              exported));
      EXPECT_TRUE(Contains(driver.alerts, "Failed to upload " + exported));
    }
    EXPECT_TRUE(Rises(driver.progress));
    unlink(exported.c_str());
  }
}

int gVideoSignIns = 0;

TEST_F(FinderUploadX11, RefusedVideoServiceTokensSignInAgainThenUpload) {
  for (const char* refusal : {"Token has been expired or revoked.", "Token has been revoked."}) {
    SCOPED_TRACE(refusal);
    std::mutex m;
    std::string copy;
    std::atomic<bool> refuseRefresh{false};
    // Declared before it is created because the handler needs the mock's own address for the
    // Location header.
    std::unique_ptr<ServiceMock> video;
    video = std::make_unique<ServiceMock>([&](const MockRequest& q) -> std::string {
      if (q.body.find("grant_type=authorization_code") != std::string::npos)
        return HttpReply(200, "{\"access_token\":\"A1\",\"refresh_token\":\"R1\"}");
      if (q.body.find("grant_type=refresh_token") != std::string::npos)
        return refuseRefresh ? HttpReply(400, std::string("{\"error\":\"invalid_grant\",\"error_description\":\"") +
                                                  refusal + "\"}")
                             : HttpReply(200, "{\"access_token\":\"A2\"}");
      if (q.Path() == "/youtube/v3/channels") return HttpReply(200, "{\"items\":[{\"status\":{\"isLinked\":true}}]}");
      if (q.Path() == "/youtube/v3/videoCategories") return HttpReply(200, "{\"items\":[]}");
      // The video arrives as the body of a single PUT to the session address that the reply below
      // hands out.
      if (q.method == "PUT") {
        std::lock_guard<std::mutex> g(m);
        copy = q.body;
        return HttpReply(200, "{}");
      }
      if (q.Path() == "/upload/youtube/v3/videos")
        return "HTTP/1.1 200 OK\r\nLocation: " + video->Base() + "/upload/session?id=9\r\nContent-Length: 0\r\n\r\n";
      return HttpReply(404, "");
    });
    for (const char* name : {"YouTubeAccountURL", "YouTubeAPIURL", "YouTubeUploadURL"})
      LUserSettingSetString(kLSharingSection, name, video->Base().c_str());
    LUserSettingSetString(kLSharingSection, "YouTubeClientID", "id");
    LUserSettingSetPassword(kLSharingSection, "YouTubeClientSecret", "secret");
    LUserSettingSetString(kLSharingSection, "YouTubeAPIKey", "key");
    LProcessInterfaceVoid quiet;
    // An earlier sign-in leaves a refresh token in the cache, which the service will then refuse.
    ASSERT_EQ(LGoogleAuthExchangeCode(quiet, "old", LYouTubeScope().c_str()), 0);
    // From here on refreshing fails with invalid_grant, and a usable access token comes only from
    // a new code exchange, which is what the sign-in hook performs.
    refuseRefresh = true;
    // The sign-in page, as the web view would bring back its code.
    gVideoSignIns = 0;
    // Starts from the fixture's hooks so that the social network's sign-in stays in place.
    LSignInHooks hooks = gHooks;
    hooks.pYouTubeLogin = [](LWindow*) {
      ++gVideoSignIns;
      LProcessInterfaceVoid pi;
      return LGoogleAuthExchangeCode(pi, "new", LYouTubeScope().c_str()) == 0 ? 0 : 2;
    };
    LSetSignInHooks(hooks);
    Driver driver;
    driver.service = kLExportYouTube;
    Upload(driver);
    EXPECT_EQ(gVideoSignIns, 1);
    const std::string exported = ExportPath();
    ASSERT_TRUE(LFile::TestFileExists(exported.c_str()));
    {
      std::lock_guard<std::mutex> g(m);
      EXPECT_EQ(copy, FileText(exported));
    }
    EXPECT_NEAR(FileSeconds(exported), 3.0, 0.25);
    EXPECT_TRUE(Contains(driver.alerts, "Successfully uploaded 1 of 1 files"));
    EXPECT_TRUE(Rises(driver.progress));
    LGoogleAuthCacheDelete();
    unlink(exported.c_str());
  }
}

TEST_F(FinderUploadX11, APictureSentAsItIsLeavesTheExportPathForTheNextFile) {
  const std::string picture = snapshots + "/a-shot.png";
  // Not a real PNG, so the upload can succeed only if the picture is sent without being decoded or
  // converted.
  std::ofstream(picture, std::ios::binary) << "PNGDATA";
  // Fixes the list's sort order before the finder opens, so the order of the two files does not
  // depend on settings left by an earlier run.
  LUserSettingSet<int>("FindPlay", "LVColumn", 0);
  LUserSettingSet<int>("FindPlay", "LVAscending", 1);
  // A static that outlives this finder. It is put back to 0 afterwards so that later tests are not
  // answered by it.
  FindDlg::iTestAnswer = 2;  // "All files"
  Driver driver;
  RunFinder([&](Finder& f) {
    f.LVSelectAll(FindDlg::kIdList);
    // Proves that the list holds exactly the picture and the recording. The picture's row is then
    // made current before both are selected again for the upload.
    ASSERT_EQ(f.LVGetSelCount(FindDlg::kIdList), 2);
    f.LVSetCurSel(FindDlg::kIdList, f.FindRow(picture.c_str()));
    f.LVSelectAll(FindDlg::kIdList);
    f.CmUpload(kLExportFacebook);
  });
  driver.timer.stop();
  FindDlg::iTestAnswer = 0;
  EXPECT_EQ(FileText(picture), "PNGDATA");
  EXPECT_TRUE(social.finished);
  EXPECT_TRUE(Contains(driver.alerts, "Successfully uploaded 2 of 2 files"));
  const std::string exported = ExportPath();
  // The saved path must belong to the converted recording. Had the picture's path been kept as the
  // export path, the conversion would have written over the picture.
  EXPECT_NE(exported, picture);
  EXPECT_NEAR(FileSeconds(exported), 3.0, 0.2);
  unlink(exported.c_str());
}

}  // namespace net_export_finder_upload_test
