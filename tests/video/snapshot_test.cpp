/*
 * Checks that the snapshot stages, one wrapped around a video sink and one around a video source,
 * save a passing frame as PNG or JPEG while the frame itself goes on. A stage test paints a
 * picture, queues requests with SaveSnapshot and then pushes frames through; the request is served
 * by a frame, not by the call. Files are decoded again with libpng or libjpeg. Reports reach Notes
 * later through the event loop, so a test drains the queue before it reads them. The fixture
 * starts and ends with the snapshot settings deleted, and removes its folder afterwards.
 */
#include "video/snapshot.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/gen/settings.h"
#include "base/linux/eventloop.h"
#include "stage_helpers.h"
#include "tests/common/test_env.h"
#include "video/videorecorder.h"

namespace video_snapshot_test {

using namespace stagetest;

namespace {

struct Note {
  uint32_t id;
  std::string path;
  size_t size;
};

class Notes : public LQueuedNotifyDataHandler {
 public:
  std::vector<Note> notes;
  // Detaches in this destructor's body, while the notes vector still exists; members are destroyed
  // only after the body has run.
  ~Notes() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(uint32_t id, void const* data, size_t size) override {
    // The path ends at the first zero byte, while size keeps the full count reported, so the two
    // can differ: a short path may come with size 260.
    notes.push_back({id, std::string(static_cast<const char*>(data)), size});
  }
};

struct Png {
  bool ok = false;
  bool hasAlpha = false;
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  // Rows are packed without padding and coordinates are not checked, so ok must be tested first.
  // In a picture 16 wide, At(5, 3) starts at byte (3 × 16 + 5) × 4 = 212.
  LPixelColour At(int x, int y) const {
    const uint8_t* p = &bgra[static_cast<size_t>(y * width + x) * 4];
    return LPixelColour(p[0], p[1], p[2], p[3]);
  }
};

// Uses libpng's simplified two-step read: the first call fetches the header, the second converts
// and delivers the pixels. A missing or damaged file leaves ok false.
Png ReadPng(std::string const& path) {
  Png r;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return r;
  // Must be read before the next line, which replaces the file's own format with the one wanted
  // for output.
  r.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_BGRA;
  r.width = static_cast<int>(image.width);
  r.height = static_cast<int>(image.height);
  // The size follows from the output format as well as the dimensions, so the format is set first:
  // 16 × 12 in BGRA takes 768 bytes.
  r.bgra.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, as Png::At expects. No background colour is
  // needed because the output keeps an alpha channel.
  r.ok = png_image_finish_read(&image, nullptr, r.bgra.data(), 0, nullptr) != 0;
  return r;
}

// An unreadable file gives an empty vector, so comparing two results does not by itself prove that
// the files exist.
std::vector<char> Bytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

struct Jpeg {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// mgr has to stay the first member: libjpeg hands back only a pointer to it, which the error
// handler casts to the whole JpegError to find the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

Jpeg ReadJpeg(std::string const& path) {
  Jpeg r;
  std::vector<char> bytes = Bytes(path);
  if (bytes.empty()) return r;
  jpeg_decompress_struct d{};
  JpegError err{};
  d.err = jpeg_std_error(&err.mgr);
  // libjpeg's standard handler ends the process, and a replacement must not return to the decoder.
  // Jumping out turns a broken file into a result with ok false.
  err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  // Set before the decoder is created, so an error in any later call lands here. d starts zeroed,
  // which lets the destroy call cope with a decoder that was never set up. A fresh Jpeg is
  // returned because r may have been changed since setjmp.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return Jpeg{};
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  // Reading the header picks a default output colour space, so this choice has to come after it
  // and before decompression starts.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  r.width = static_cast<int>(d.output_width);
  r.height = static_cast<int>(d.output_height);
  r.rgb.resize(static_cast<size_t>(r.width) * r.height * 3);
  // Each read advances output_scanline, which also selects the target row: with a width of 32, row
  // 3 starts at byte 3 × 32 × 3 = 288.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &r.rgb[static_cast<size_t>(d.output_scanline) * r.width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  // Set only after the last row is in and the decoder has finished, so ok never marks a partly
  // decoded picture.
  r.ok = true;
  return r;
}

class Snapshot : public testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    // Qt allows one application object per process, so the first test to run creates it and later
    // ones reuse it.
    if (!QCoreApplication::instance()) {
      // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, hence
      // the static storage.
      static int argc = 1;
      static char name[] = "tavio_video_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);  // lives for the whole test program
    }
    LThreadRunOnMainThread::Init();
    folder = tavio_test::HomeFolder() + "/snapshots";
    mkdir(folder.c_str(), 0777);
    // Removes settings left by an earlier run; TearDown does the same, so no test depends on the
    // order in which tests run.
    LUserSettingDeleteSection(kLSnapshotSection);
  }
  void TearDown() override {
    LProcessClearEventQueue();
    LThreadRunOnMainThread::Destroy();
    LUserSettingDeleteSection(kLSnapshotSection);
    std::string cmd = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Gives queued reports time to arrive, then clears the queue until nothing more is found.
  // Handlers that may still receive a report must be alive here.
  static void Drain() {
    for (int i = 0; i < 10; ++i) ProcessWaitAndProcessEvents(1);
    while (LProcessClearEventQueue()) {
    }
  }
  std::string Path(const char* name) const { return folder + "/" + name; }
};

// A gradient in B8G8R8A8 with a given alpha everywhere.
void Gradient(LImageBuffer& b, pixelformat_t pf, int w, int h, uint8_t alpha = 255, bool upsideDown = false) {
  // Blue grows with x and green with y, so swapped axes or flipped rows show up. A byte holds the
  // values for up to 32 pixels a side: 31 × 8 = 248.
  Paint(b, Format(pf, w, h, upsideDown), [&](int x, int y) {
    return LPixelColour(static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8), 100, alpha);
  });
}

}  // namespace

TEST(SnapshotSettings, QualityStepsAreTakenWithinTheirRange) {
  // The values follow 100 − 30 × step with the step held to 0..3: step 2 gives 40, step 7 counts
  // as 3 and gives 10, and −1 counts as 0 and gives 100.
  struct {
    int step, quality;
  } cases[] = {{0, 100}, {1, 70}, {2, 40}, {3, 10}, {7, 10}, {-1, 100}};
  for (auto c : cases) EXPECT_EQ(LSnapshotJpegQuality(c.step), c.quality) << c.step;
}

TEST_F(Snapshot, JpegQualityFollowsTheSetting) {
  LImageBuffer picture;
  Gradient(picture, PF_B8G8R8A8, 32, 16);
  for (auto c : {std::pair{0, 100}, std::pair{1, 70}, std::pair{2, 40}, std::pair{7, 10}}) {
    SCOPED_TRACE(c.first);
    LUserSettingSet<int>(kLSnapshotSection, "SnapshotFormat", 0);
    LUserSettingSet<int>(kLSnapshotSection, "SnapshotQuality", c.first);
    // flash and notes are declared before the sink and therefore destroyed after it, so the stage
    // never refers to a flag or handler that is gone.
    bool flash = false;
    Notes notes;
    auto* record = new RecordSink(picture.imf);
    LVideoSink sink(new LVideoSnapshotSinkToFile(LVideoSink(record), notes, flash));
    auto* stage = static_cast<LVideoSnapshotSinkToFile*>(sink.Get());
    const std::string path = Path("q.jpg");
    stage->SaveSnapshot(path.c_str());
    LVideoFrame frame;
    frame.SetFrame(picture.imf, 0);
    LImageBufferCopy(frame.imb, picture);
    ASSERT_TRUE(stage->WriteFrame(frame));
    const std::string expected = Path("expected.jpg");
    ASSERT_TRUE(LSaveSnapshotAsJPG(expected.c_str(), picture, c.second));
    // The file is complete when WriteFrame returns, so no drain is needed before reading it. Equal
    // bytes prove the quality that reached the encoder, which decoded pixels could not show as
    // exactly.
    EXPECT_EQ(Bytes(path), Bytes(expected));
    Jpeg j = ReadJpeg(path);
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(j.width, 32);
    EXPECT_EQ(j.height, 16);
    // notes belongs to this round only, so its report is delivered before the handler goes out of
    // scope.
    Drain();
  }
}

TEST_F(Snapshot, AutomaticNameCountsUpInTheSaveFolderAndIsReported) {
  LUserSettingSet<int>(kLSnapshotSection, "SnapshotCount", 7);
  LUserSettingSet<int>(kLSnapshotSection, "SnapshotFormat", 1);
  LUserSettingSetString(kLSnapshotSection, "SnapshotSaveLocation", folder.c_str());
  LImageBuffer picture;
  Gradient(picture, PF_B8G8R8A8, 16, 8);
  bool flash = false;
  Notes notes;
  auto* record = new RecordSink(picture.imf);
  LVideoSink sink(new LVideoSnapshotSinkToFile(LVideoSink(record), notes, flash));
  auto* stage = static_cast<LVideoSnapshotSinkToFile*>(sink.Get());
  stage->SaveSnapshot("");
  LVideoFrame frame;
  frame.SetFrame(picture.imf, 5);
  LImageBufferCopy(frame.imb, picture);
  ASSERT_TRUE(stage->WriteFrame(frame));
  ASSERT_TRUE(stage->WriteFrame(frame));  // no second file
  // Count 7 and format 1 make this name, and the stored count then moves on to 8 for the next
  // automatic name.
  const std::string path = Path("Snapshot 7.png");
  EXPECT_TRUE(ReadPng(path).ok);
  EXPECT_EQ(LUserSettingGet<int>(kLSnapshotSection, "SnapshotCount", 0), 8);
  // One request is used up by one frame: the second frame neither writes a file nor raises the
  // count.
  EXPECT_EQ(access(Path("Snapshot 8.png").c_str(), F_OK), -1);
  Drain();
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(notes.notes[0].id, static_cast<uint32_t>(LVRN_SNAPSHOT_SAVED));
  EXPECT_EQ(notes.notes[0].path, path);
  // The unwritable-folder test expects 260 too, for a different path: the report is a block of
  // fixed size, not as long as its text.
  EXPECT_EQ(notes.notes[0].size, 260u);
  // Both frames arrive at the wrapped sink, with or without a snapshot being taken.
  EXPECT_EQ(record->written.size(), 2u);
}

TEST_F(Snapshot, FormatOtherThanPngMeansJpegForNameAndFile) {
  LUserSettingSet<int>(kLSnapshotSection, "SnapshotCount", 1);
  LUserSettingSet<int>(kLSnapshotSection, "SnapshotFormat", 5);
  LUserSettingSetString(kLSnapshotSection, "SnapshotSaveLocation", folder.c_str());
  LImageBuffer picture;
  Gradient(picture, PF_B8G8R8A8, 16, 8);
  bool flash = false;
  // The source stage gets no notification handler, so this test can judge it only by the file it
  // leaves.
  LVideoSource src(new LVideoSnapshotSourceToFile(LVideoSource(new ScriptSource(picture, {0})), flash));
  static_cast<LVideoSnapshotSourceToFile*>(src.Get())->SaveSnapshot("");
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
  // Decoding the content as well as finding it by name shows that extension and encoder agree for
  // the out-of-range format 5.
  EXPECT_TRUE(ReadJpeg(Path("Snapshot 1.jpg")).ok);
}

TEST_F(Snapshot, YuvAndTransparentFramesAreSavedAsOpaqueColour) {
  struct {
    const char* what;
    pixelformat_t pf;
    uint8_t alpha;
    bool upsideDown;
    // Largest difference allowed per colour channel. Only YUV420P needs one, since the conversion
    // there and back rounds and shares chroma between neighbouring pixels.
    int tolerance;
  } cases[] = {
      {"YUV420P", PF_YUV420P, 255, false, 8},
      {"transparent B8G8R8A8", PF_B8G8R8A8, 0, false, 0},
      {"half-transparent upside-down B8G8R8A8", PF_B8G8R8A8, 128, true, 0},
      {"B8G8R8", PF_B8G8R8, 255, false, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    LImageBuffer picture;
    Gradient(picture, c.pf, 16, 12, c.alpha, c.upsideDown);
    const std::string path = Path("frame.png");
    ASSERT_TRUE(LSaveSnapshotAsPNG(path.c_str(), picture));
    Png png = ReadPng(path);
    ASSERT_TRUE(png.ok);
    // Pictures without alpha are written as colour alone.
    if (c.pf != PF_B8G8R8A8) {
      EXPECT_FALSE(png.hasAlpha);
    }
    ASSERT_EQ(png.width, 16);
    ASSERT_EQ(png.height, 12);
    // Samples columns 0, 5, 10, 15 in rows 0, 3, 6, 9, which mixes odd and even positions. Rows
    // are compared in display order, so an upside-down picture saved unturned would fail.
    for (int y = 0; y < 12; y += 3)
      for (int x = 0; x < 16; x += 5) {
        LPixelColour want(static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8), 100, 255);
        EXPECT_TRUE(Near(png.At(x, y), want, c.tolerance)) << x << "," << y;
        // Colour must survive unblended even where the frame's alpha was 0 or 128. For a file
        // without an alpha channel libpng fills in 255, so the check suits every case.
        EXPECT_EQ(png.At(x, y).alpha, 255);
      }
  }
}

TEST_F(Snapshot, FlashLightensTheFramesButNotTheFile) {
  LImageBuffer picture;
  Paint(picture, Format(PF_B8G8R8A8, 8, 8), [](int, int) { return LPixelColour{0, 0, 0, 255}; });
  bool flash = true;
  Notes notes;
  auto* record = new RecordSink(picture.imf);
  LVideoSink sink(new LVideoSnapshotSinkToFile(LVideoSink(record), notes, flash));
  auto* stage = static_cast<LVideoSnapshotSinkToFile*>(sink.Get());
  const std::string path = Path("flash.png");
  stage->SaveSnapshot(path.c_str());
  LVideoFrame frame;
  frame.SetFrame(picture.imf, 0);
  LImageBufferCopy(frame.imb, picture);
  ASSERT_TRUE(stage->WriteFrame(frame));
  Png png = ReadPng(path);
  ASSERT_TRUE(png.ok);
  // Still pure black although flash was on: the file is taken from the frame before it is
  // lightened.
  EXPECT_EQ(png.At(4, 4), (LPixelColour{0, 0, 0, 255}));
  // The frame passed on is lightened; the caller's frame is not.
  EXPECT_GT(PixelAt(record->last, 4, 4).red, 100);
  EXPECT_EQ(PixelAt(frame.imb, 4, 4).red, 0);

  // The source lightens the frame it returns, after saving.
  LVideoSource src(new LVideoSnapshotSourceToFile(LVideoSource(new ScriptSource(picture, {0, 40})), flash));
  auto* source = static_cast<LVideoSnapshotSourceToFile*>(src.Get());
  const std::string path2 = Path("flash2.png");
  source->SaveSnapshot(path2.c_str());
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  EXPECT_GT(PixelAt(out.imb, 4, 4).red, 100);
  png = ReadPng(path2);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.At(4, 4), (LPixelColour{0, 0, 0, 255}));
  // The stage looks at the flag again for each frame, so clearing it affects the very next read.
  // ScriptSource copies its black picture anew each time, so no lightening carries over.
  std::atomic_ref<bool>(flash).store(false);
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  EXPECT_EQ(PixelAt(out.imb, 4, 4).red, 0);
  Drain();
}

TEST_F(Snapshot, UnwritableFolderIsReportedAndTheFramePasses) {
  LImageBuffer picture;
  Gradient(picture, PF_B8G8R8A8, 8, 8);
  bool flash = false;
  Notes notes;
  auto* record = new RecordSink(picture.imf);
  LVideoSink sink(new LVideoSnapshotSinkToFile(LVideoSink(record), notes, flash));
  auto* stage = static_cast<LVideoSnapshotSinkToFile*>(sink.Get());
  // The parent folders do not exist, so the file cannot be opened. The failure must show only in
  // the report: WriteFrame still returns true and the wrapped sink gets the frame.
  const std::string path = Path("missing/folder/shot.png");
  stage->SaveSnapshot(path.c_str());
  LVideoFrame frame;
  frame.SetFrame(picture.imf, 0);
  LImageBufferCopy(frame.imb, picture);
  EXPECT_TRUE(stage->WriteFrame(frame));
  EXPECT_EQ(record->written.size(), 1u);
  Drain();
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(notes.notes[0].id, static_cast<uint32_t>(LVRN_SNAPSHOT_FAILED));
  EXPECT_EQ(notes.notes[0].path, path);
  EXPECT_EQ(notes.notes[0].size, 260u);
  // Nothing is left behind in the snapshot folder.
  EXPECT_EQ(system(("test -z \"$(ls -A '" + folder + "')\"").c_str()), 0);
}

TEST_F(Snapshot, RequestsFromAnotherThreadWhileFramesPass) {
  LImageBuffer picture;
  Gradient(picture, PF_B8G8R8A8, 8, 8);
  bool flash = false;
  Notes notes;
  auto* record = new RecordSink(picture.imf);
  LVideoSink sink(new LVideoSnapshotSinkToFile(LVideoSink(record), notes, flash));
  auto* stage = static_cast<LVideoSnapshotSinkToFile*>(sink.Get());
  const std::string a = Path("a.png"), b = Path("b.png");
  std::atomic<bool> done{false};
  // Lets the main thread wait for the first request; otherwise all 40 frames could pass before the
  // requester starts and no report would be made.
  std::atomic<int> made{0};
  std::thread requester([&] {
    for (int i = 0; !done.load(); ++i) {
      stage->SaveSnapshot((i % 2 ? a : b).c_str());
      // The stage reads this plain bool on the other thread, so the write goes through atomic_ref
      // to avoid a data race.
      std::atomic_ref<bool>(flash).store(i % 3 == 0);
      ++made;
    }
  });
  while (made.load() == 0) std::this_thread::yield();
  LVideoFrame frame;
  frame.SetFrame(picture.imf, 0);
  for (int i = 0; i < 40; ++i) {
    LImageBufferCopy(frame.imb, picture);
    ASSERT_TRUE(stage->WriteFrame(frame));
  }
  done = true;
  // Joined before the locals captured by reference go away. Requests still waiting stay unserved,
  // as no further frame follows.
  requester.join();
  Drain();
  // Every report names one of the two whole paths.
  ASSERT_FALSE(notes.notes.empty());
  for (auto const& n : notes.notes) {
    // Even with both threads busy, a path mixed from two requests would match neither name and
    // fail below.
    EXPECT_EQ(n.id, static_cast<uint32_t>(LVRN_SNAPSHOT_SAVED));
    EXPECT_TRUE(n.path == a || n.path == b) << n.path;
  }
}

TEST_F(Snapshot, PalettePictureWithoutConverterIsRefusedAndLeavesNoFile) {
  LImageFormat f = Format(PF_I8, 8, 8);
  LImageBuffer palette(f);
  ASSERT_TRUE(palette.IsValid());
  memset(palette.GetData(), 3, f.CalculateBufferSize());
  const std::string path = Path("palette.png");
  // The pixels are indices with no colours to look them up in, so saving must return false and not
  // leave an empty or partial file either.
  EXPECT_FALSE(LSaveSnapshotAsPNG(path.c_str(), palette));
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
}

TEST_F(Snapshot, RequestsBeforeAFrameWaitInOrderOnePerFrame) {
  LImageBuffer picture;
  Gradient(picture, PF_B8G8R8A8, 8, 8);
  bool flash = false;
  Notes notes;
  auto* record = new RecordSink(picture.imf);
  LVideoSink sink(new LVideoSnapshotSinkToFile(LVideoSink(record), notes, flash));
  auto* stage = static_cast<LVideoSnapshotSinkToFile*>(sink.Get());
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(Path(("shot" + std::to_string(i) + ".png").c_str()));
  for (const std::string& p : paths) stage->SaveSnapshot(p.c_str());
  LVideoFrame frame;
  frame.SetFrame(picture.imf, 0);
  // Seven frames for five requests: the first five frames each serve one, oldest first, and the
  // last two must add no report.
  for (int i = 0; i < 7; ++i) {
    LImageBufferCopy(frame.imb, picture);
    ASSERT_TRUE(stage->WriteFrame(frame));
  }
  Drain();
  ASSERT_EQ(notes.notes.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(notes.notes[i].id, static_cast<uint32_t>(LVRN_SNAPSHOT_SAVED));
    EXPECT_EQ(notes.notes[i].path, paths[i]);
    EXPECT_EQ(access(paths[i].c_str(), F_OK), 0) << paths[i];
  }
  // Beyond the bound the newest is replaced: the waiting list stays bounded.
  for (size_t i = 0; i < LVideoSnapshotToFileBase::kMaxRequests + 10; ++i)
    stage->SaveSnapshot(Path(("many" + std::to_string(i) + ".png").c_str()).c_str());
  // Offers ten frames more than the list can hold, so every request still waiting is served and
  // the count below measures the bound itself.
  for (size_t i = 0; i < LVideoSnapshotToFileBase::kMaxRequests + 10; ++i) {
    LImageBufferCopy(frame.imb, picture);
    ASSERT_TRUE(stage->WriteFrame(frame));
  }
  Drain();
  ASSERT_EQ(notes.notes.size(), paths.size() + LVideoSnapshotToFileBase::kMaxRequests);
  // With a bound of M, requests 0 to M − 1 fill the list and each later one replaces the last
  // entry. What remains is 0 to M − 2 followed by M + 9, so the most recent request is never lost.
  EXPECT_EQ(notes.notes.back().path,
            Path(("many" + std::to_string(LVideoSnapshotToFileBase::kMaxRequests + 9) + ".png").c_str()));
}

}  // namespace video_snapshot_test
