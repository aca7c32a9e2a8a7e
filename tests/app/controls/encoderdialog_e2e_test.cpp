// What the encoder dialogs save is what the writers use: settings chosen in
// a dialog, two seconds of a steady synthetic source written from the saved
// section, the file read back with our reader and looked into with libavformat.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/options/encoderdialog.h"
#include "base/gen/settings.h"
#include "encode/videoconvert.h"
#include "encode/videofile.h"
#include "tests/base/process_recorder.h"
#include "tests/common/bounded_wait.h"

namespace app_controls_encoderdialog_e2e_test {

namespace {

// A section of its own, so the tests neither read nor delete any other encoder settings.
constexpr char kSection[] = "EncoderDialogE2E";

// Objects released with deleteLater are not reliably destroyed by processEvents outside a running
// event loop, so their delete events are sent explicitly. Several rounds are made because handling
// one event can post another.
void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Looks every 10 ms for a running modal window of type T and then calls step on it once. Opening a
// dialog blocks the caller, so this must be queued beforehand. The deadline is created at the
// first call and handed on to each retry, so it covers the whole wait.
template <class T>
void WhenUp(const std::function<void(T*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(10, [step, until] {
    LWindow* w = LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow());
    T* d = dynamic_cast<T*>(w);
    if (!d || !d->bRunning) {
      until.Check("the dialog did not come up");
      return WhenUp<T>(step, until);
    }
    step(d);
  });
}

void Ok(LWindow* d) { d->SendCommand(static_cast<int>(kLCommandOk)); }

int FindItem(LWindow* d, int id, const char* text) {
  const int i = d->PDLFindString(id, text);
  // Reports a missing entry by its text but still returns, so the step can go on to press OK and
  // the dialog does not stay open.
  EXPECT_GE(i, 0) << text;
  return i;
}

// The defaults mean "not found": a file without a sound stream keeps AV_CODEC_ID_NONE and a rate
// of 0. The key frame list holds positions counted in video packets, starting from 0.
struct Probe {
  bool opened = false;
  AVCodecID video = AV_CODEC_ID_NONE, sound = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVRational frameRate{0, 1};
  int rate = 0, channels = 0;
  int64_t soundBitRate = 0;
  std::vector<int> keyFrames;
  int videoPackets = 0;
};

Probe ProbeFile(const std::string& path) {
  Probe p;
  AVFormatContext* ic = nullptr;
  // A failed open frees the context itself, so there is nothing to close here. After the next call
  // fails, the context is open and must be closed.
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return p;
  if (avformat_find_stream_info(ic, nullptr) < 0) {
    avformat_close_input(&ic);
    return p;
  }
  p.opened = true;
  const int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int as = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vs >= 0) {
    p.video = ic->streams[vs]->codecpar->codec_id;
    p.width = ic->streams[vs]->codecpar->width;
    p.height = ic->streams[vs]->codecpar->height;
    p.frameRate = ic->streams[vs]->r_frame_rate;
  }
  if (as >= 0) {
    p.sound = ic->streams[as]->codecpar->codec_id;
    p.rate = ic->streams[as]->codecpar->sample_rate;
    p.channels = ic->streams[as]->codecpar->ch_layout.nb_channels;
    p.soundBitRate = ic->streams[as]->codecpar->bit_rate;
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == vs) {
      // Stored before the count goes up, so the first video packet has position 0.
      if (pkt->flags & AV_PKT_FLAG_KEY) p.keyFrames.push_back(p.videoPackets);
      ++p.videoPackets;
    }
    // Done for packets of every stream, since each one read holds a reference to its data.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return p;
}

// Frames our reader delivers from the file.
int ReadFrames(const std::string& path) {
  LProcessInterfaceVoid pi;
  LVideoSource video = LVideoFile::OpenSource(pi, path.c_str());
  if (video->Error()) return -1;
  LVideoFrame frame;
  int frames = 0;
  // A read may fail before the end is reached, so up to 50 failures in a row are accepted, and a
  // delivered frame starts the count again. A source that opens with an error gives -1, which
  // cannot match an expected number of frames.
  for (int misses = 0; misses < 50;) {
    if (video.ReadFrame(pi, frame, 200)) {
      ++frames;
      misses = 0;
    } else if (video.IsEnd() || video->Error()) {
      break;
    } else {
      ++misses;
    }
  }
  return frames;
}

class EncoderDialogE2E : public testing::Test {
 protected:
  std::string folder;
  // False: the picture changes every frame.
  bool bSteady = true;
  void SetUp() override {
    LUserSettingDeleteSection(kSection);
    folder = std::string(getenv("HOME")) + "/encoder-e2e";
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    LUserSettingDeleteSection(kSection);
    std::filesystem::remove_all(folder);
  }

  // The dialog of type run with step, then 2 s of a steady picture and a
  // tone written from the saved section into name.
  std::string DialogThenWrite(int type, const char* name, const std::function<void(LWindow*)>& step, int w = 176,
                              int h = 144) {
    LVideoOutputSettings edited(type, kSection);
    // Queued before the dialog opens, because the next call returns only after the step has closed
    // it.
    WhenUp<LWindow>(step);
    EXPECT_TRUE(LVideoEncoderDialogOpen(nullptr, edited)) << name;
    Pump();
    // Read afresh from the section. Using the edited record would hide a choice that the dialog
    // failed to save.
    const LVideoOutputSettings saved(type, kSection);
    const std::string path = folder + "/" + name;
    tavio_test::RecordingProcess process;
    LImageFormat f;
    f.pf = PF_B8G8R8A8;
    f.iWidth = w;
    f.iHeight = h;
    f.SetDefaultAlignment();
    LVideoFormat format(f, 15.0, LAspectRatio());
    LVideoSink video;
    LSoundSink sound;
    if (!LVideoConvert::ConvertBase(process, format, 44100, 2, path.c_str(), video, sound, saved, nullptr, nullptr)) {
      ADD_FAILURE() << name << ": " << process.error;
      return path;
    }
    // The sink decides the final rate and size, which can differ from the 15 frames a second and
    // the size asked for, so everything below follows the sink. Two seconds are 30 frames at 15
    // and 50 at 25.
    const double fps = video->vf.fps;
    const int frames = static_cast<int>(std::lround(2.0 * fps));
    // A rate of 0 stands for no usable sound and makes the loop below write pictures only.
    const int rate = sound->IsUsable() ? sound->iRate : 0;
    const int channels = sound->IsUsable() ? sound->nChannels : 0;
    LImageFormat vf = video->vf;
    vf.SetDefaultAlignment();
    LVideoFrame frame;
    std::vector<int> block;
    int64_t done = 0;
    for (int i = 0; i < frames; ++i) {
      frame.SetFrame(vf, static_cast<int>(std::lround(i * 1000.0 / fps)));
      uint8_t* p = frame.imb.GetData();
      const size_t size = vf.CalculateBufferSize();
      // The same picture every time: only the interval makes key frames.
      const size_t moving = bSteady ? 0 : static_cast<size_t>(i) * 37;
      for (size_t b = 0; b < size; ++b) p[b] = static_cast<uint8_t>(((b * 7919 + moving) ^ (b / 5)) & 0xFF);
      EXPECT_TRUE(video->WriteFrame(frame));
      if (!rate) continue;
      // Counts samples from the start of the file and not per frame, so rounding does not add up.
      // At 32000 Hz and 15 frames a second, the first three frames end at samples 2133, 4267 and
      // 6400.
      const int64_t until = static_cast<int64_t>(std::llround((i + 1) * static_cast<double>(rate) / fps));
      while (done < until) {
        const int n = static_cast<int>(std::min<int64_t>(until - done, 2048));
        block.resize(static_cast<size_t>(n) * channels);
        // The phase comes from the overall sample number, done + s, so the 440 Hz tone runs on
        // smoothly from one block to the next.
        for (int s = 0; s < n; ++s)
          for (int c = 0; c < channels; ++c)
            block[static_cast<size_t>(s) * channels + c] =
                static_cast<int>(0.05 * (1 << 19) * std::sin(2 * M_PI * 440.0 * static_cast<double>(done + s) / rate));
        sound->Write(block.data(), n);
        done += n;
      }
    }
    // Both sinks are closed before the file is read back, so that reading does not start on a file
    // still being written.
    video.Close();
    sound.Close();
    EXPECT_EQ(ReadFrames(path), frames) << name;
    return path;
  }
};

}  // namespace

TEST_F(EncoderDialogE2E, MPEGIsWrittenAsChosen) {
  const std::string path = DialogThenWrite(2, "a.mpg", [](LWindow* d) {
    d->PDLSetCurSel(105, 1);
    d->PDLSetCurSel(112, FindItem(d, 112, "32000"));
    d->SendCommand(112);
    d->PDLSetCurSel(114, FindItem(d, 114, "192"));
    Ok(d);
  });
  const Probe p = ProbeFile(path);
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.video, AV_CODEC_ID_MPEG1VIDEO);
  EXPECT_EQ(p.sound, AV_CODEC_ID_MP2);
  // The writer was offered 44100 Hz, so 32000 can only come from the setting saved by the dialog.
  EXPECT_EQ(p.rate, 32000);
  EXPECT_EQ(p.soundBitRate, 192000);
}

TEST_F(EncoderDialogE2E, AVISoundFormatIsWrittenAsChosen) {
  const std::string path = DialogThenWrite(0, "sound.avi", [](LWindow* d) {
    d->PDLSetCurSel(108, FindItem(d, 108, "22050 Hz, 96 kbps, Mono"));
    Ok(d);
  });
  const Probe p = ProbeFile(path);
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.sound, AV_CODEC_ID_MP3);
  // One list entry sets the rate, the bit rate and the channels together, and all three override
  // the 44100 Hz stereo that was offered.
  EXPECT_EQ(p.rate, 22050);
  EXPECT_EQ(p.channels, 1);
  EXPECT_EQ(p.soundBitRate, 96000);
}

TEST_F(EncoderDialogE2E, H264KeyFrameIntervalReachesTheFile) {
  // Works for both dialogs because each contains a panel with the same ids: 111 turns the interval
  // on and 113 holds its length.
  auto interval12 = [](LWindow* panel) {
    panel->SetCheck(111, true);
    panel->SetText(113, "12");
  };
  const std::string avi = DialogThenWrite(0, "keys.avi", [&](LWindow* d) {
    // The settings for AVI sit in a second dialog. Its step is queued before command 105 opens it,
    // and the outer OK follows once it has closed.
    WhenUp<LAVIH264Dlg>([&](LAVIH264Dlg* sub) {
      interval12(&sub->panel);
      Ok(sub);
    });
    d->SendCommand(105);
    Ok(d);
  });
  const std::string mp4 = DialogThenWrite(4, "keys.mp4", [&](LWindow* d) {
    auto* dlg = dynamic_cast<LMP4Dlg*>(d);
    ASSERT_NE(dlg, nullptr);
    interval12(&dlg->panel);
    Ok(d);
  });
  for (const std::string& path : {avi, mp4}) {
    const Probe p = ProbeFile(path);
    ASSERT_TRUE(p.opened) << path;
    EXPECT_EQ(p.video, AV_CODEC_ID_H264) << path;
    // Thirty frames with an interval of 12 have key frames at 0, 12 and 24; the next would be 36,
    // past the end.
    EXPECT_EQ(p.keyFrames, (std::vector<int>{0, 12, 24})) << path;
  }
}

TEST_F(EncoderDialogE2E, H263SizeAndDVPAL) {
  const std::string gp3 = DialogThenWrite(
      3, "a.3gp",
      [](LWindow* d) {
        d->PDLSetCurSel(102, 1);
        d->SendCommand(102);
        d->PDLSetCurSel(108, FindItem(d, 108, "352 x 288"));
        Ok(d);
      },
      352, 288);
  Probe p = ProbeFile(gp3);
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.video, AV_CODEC_ID_H263);
  EXPECT_EQ(p.width, 352);
  EXPECT_EQ(p.height, 288);

  const std::string dv = DialogThenWrite(12, "a.dv", [](LWindow* d) {
    d->SetRadioCheck(103, false);
    d->SetRadioCheck(104, true);
    Ok(d);
  });
  p = ProbeFile(dv);
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.video, AV_CODEC_ID_DVVIDEO);
  // A 176 x 144 picture at 15 frames a second was offered, but PAL DV has a fixed size and rate,
  // so the file must show 720 x 576 at 25.
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 576);
  EXPECT_EQ(p.frameRate.num, 25);
  EXPECT_EQ(p.frameRate.den, 1);
}

TEST_F(EncoderDialogE2E, WebMBitRateChangesTheSize) {
  auto rate = [](int kbps) {
    return [kbps](LWindow* d) {
      d->CBSetInt(104, kbps);
      Ok(d);
    };
  };
  // A still picture needs few bits at any setting, so the two files could come out alike. Changing
  // every frame gives the encoder enough work for the bit rate to matter.
  bSteady = false;
  const std::string low = DialogThenWrite(17, "low.webm", rate(256), 352, 288);
  const std::string high = DialogThenWrite(17, "high.webm", rate(4096), 352, 288);
  EXPECT_LT(std::filesystem::file_size(low), std::filesystem::file_size(high));
}

}  // namespace app_controls_encoderdialog_e2e_test
