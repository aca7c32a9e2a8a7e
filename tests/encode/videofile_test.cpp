/*
 * Drives the LVideoFile entry points with input they must refuse and checks what the caller is
 * left holding. The tests write small files under HOME, call an open function, and then expect
 * handles that can still be dereferenced but report an error or no source. The last test runs the
 * same refusal as a job, where the outcome shows in the job's handles and in the recorded status
 * lines. RecordingProcess takes the place of the caller's process object throughout.
 */
#include "encode/videofile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/base/process_recorder.h"
#include "tests/sound/soundtestsources.h"
#include "tests/video/stage_helpers.h"

namespace encode_videofile_test {

namespace {

// Writes the given number of 'x' bytes and returns the full path; a count of 0 still creates the
// file, which gives the empty-file case. HOME must be set and name a writable folder.
std::string MakeFile(char const* name, size_t bytes) {
  std::string path = std::string(getenv("HOME")) + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  for (size_t i = 0; i < bytes; ++i) fputc('x', f);
  fclose(f);
  return path;
}

// Drops the samples and just advances the position by the frame count, so a handle can hold a real
// sink before the call.
class CountSoundSink : public LSoundSinkBase {
 public:
  CountSoundSink() : LSoundSinkBase(44100, 2) {}
  void Write(int const*, int frames) override { AddPosition(frames); }
};

TEST(VideoFileOpen, GuardsRefuseWithEmptyHandles) {
  tavio_test::RecordingProcess process;
  const std::string pdf = MakeFile("page.PDF", 100);
  const std::string empty = MakeFile("empty.mp4", 0);
  const std::string missing = std::string(getenv("HOME")) + "/missing.mp4";
  for (std::string const& path : {pdf, empty, missing}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LVideoFile::OpenSource(process, path.c_str())->GetErrorCode(), LVIDEO_ERROR_EMPTY);
    // Both handles start with real sources, so the error states expected below show that the call
    // replaced them.
    LVideoSource video(new stagetest::ScriptSource(stagetest::Format(PF_B8G8R8A8, 4, 4), {0}));
    LSoundSource sound(new SineSource(8000, 1, 440.0, 1000.0, 8000));
    LVideoFile::OpenSource(process, path.c_str(), video, sound, nullptr);
    EXPECT_EQ(video->GetErrorCode(), LVIDEO_ERROR_EMPTY);
    EXPECT_EQ(sound->nStatus, LSOUND_STATUS_NO_SOURCE);
    EXPECT_EQ(LVideoFile::OpenSoundSource(process, path.c_str())->nStatus, LSOUND_STATUS_NO_SOURCE);
  }
  // The PDF is left as it was.
  FILE* f = fopen(pdf.c_str(), "rb");
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f), 100);
  fclose(f);

  // This file exists, has 100 bytes and ends in .mp4, so a missing or empty file cannot explain
  // the refusal.
  const std::string dvd = MakeFile("DVD:title.mp4", 100);
  EXPECT_EQ(LVideoFile::OpenSoundSource(process, dvd.c_str())->nStatus, LSOUND_STATUS_NO_SOURCE);
  EXPECT_EQ(LVideoFile::OpenSoundSource(process, nullptr)->nStatus, LSOUND_STATUS_NO_SOURCE);
}

TEST(VideoFileOpen, AVISinksOnlyForTheFFmpegKind) {
  tavio_test::RecordingProcess process;
  const std::string path = std::string(getenv("HOME")) + "/out.avi";
  LVideoFormat format(stagetest::Format(PF_B8G8R8A8, 64, 48), 30.0, LAspectRatio());
  struct Case {
    int type;
    int aviType;
  };
  for (Case c : {Case{LVIDEO_OUTPUT_AVI, 1}, Case{LVIDEO_OUTPUT_AVI, 2}, Case{LVIDEO_OUTPUT_MP4, 0}}) {
    // Type times ten plus AVI type, so the two AVI cases differ in the last digit of the trace.
    SCOPED_TRACE(c.type * 10 + c.aviType);
    LVideoOutputSettings settings(c.type, "");
    settings.avi.iType = c.aviType;
    // Whatever the handles held is let go.
    LVideoSink video(new stagetest::RecordSink(stagetest::Format(PF_B8G8R8A8, 64, 48)));
    LSoundSink sound(new CountSoundSink);
    LVideoFile::OpenAVISink(process, path.c_str(), format, settings, video, sound);
    EXPECT_TRUE(video->Error());
    EXPECT_FALSE(sound->IsUsable());
    EXPECT_TRUE(LVideoFile::OpenAVISink(process, path.c_str(), format, settings)->Error());
  }
  FILE* f = fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);  // nothing was created
  if (f) fclose(f);
}

TEST(VideoFileOpen, SourceOpeningJob) {
  const std::string pdf = MakeFile("slides.pdf", 10);
  struct Case {
    bool openVideo, withSound;
    int stopAfter;
    LProcessResult result;
  };
  // The PDF gives a result of 2 when the job is not stopped and 1 when stopAfter is 0. The refusal
  // itself therefore has to be read from job.video and job.sound, not from the result.
  for (Case c : {Case{true, false, -1, 2}, Case{true, true, -1, 2}, Case{false, false, -1, 2},
                 Case{true, true, 0, 1}, Case{false, false, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.openVideo << c.withSound << c.stopAfter);
    tavio_test::RecordingProcess process;
    process.stopAfter = c.stopAfter;
    LProcessDataVideoSourceOpen job(pdf.c_str(), c.openVideo, c.withSound, nullptr);
    EXPECT_EQ(Process(process, job), c.result);
    // Stops the test here when there are fewer than two entries, because the next lines index 0
    // and 1.
    ASSERT_GE(process.status.size(), 2u);
    EXPECT_EQ(process.status[0], (std::pair<std::string, int>{"Converting video file...", 0}));
    EXPECT_EQ(process.status[1], (std::pair<std::string, int>{"slides.pdf", 1}));
    EXPECT_TRUE(job.video->Error());
    EXPECT_EQ(job.sound->nStatus, LSOUND_STATUS_NO_SOURCE);
  }
}

}  // namespace

}  // namespace encode_videofile_test
