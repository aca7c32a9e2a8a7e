/*
 * Drives LDisplayFileSplit with recording sinks on both sides and checks which frames reach the
 * file, which reach the display and what position the split then reports. The split is given its
 * file sink ready made, while its display thread asks a fake display for the render sink. Signal
 * objects take the place of slow drawing and late failure, so the order between the two threads is
 * fixed rather than timed. Frames are told apart by the byte their pixels are filled with, which
 * the recording sinks report as an index.
 */
#include "video/displayfilesplit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/video/sharing_store.h"
#include "tests/video/stage_helpers.h"

namespace video_displayfilesplit_test {

using namespace stagetest;

namespace {

LImageFormat Fmt() { return Format(PF_B8G8R8A8, 32, 16); }

// Hands out a recording render sink, or an error sink once the file side has
// taken a frame (the display thread then fails after the hand-over).
// Draws only once let go of, while it draws.
class HeldRender : public RecordSink {
 public:
  LSignalObject soDrawing, soGo;
  HeldRender() : RecordSink(Fmt()) {}
  bool WriteFrame(LVideoFrame const& frame) override {
    // Signalled before the wait, so a test that has seen soDrawing knows the display thread is
    // inside this call and stays there until soGo. The Reset after the wait makes one soGo good
    // for one frame only.
    soDrawing.Signal();
    soGo.WaitSignal(LWaitForever);
    soGo.Reset();
    return RecordSink::WriteFrame(frame);
  }
};

// The switches are read in OpenRenderSink, which the split's display thread can reach as soon as
// the split is built, so a test sets them before that.
struct FakeDisplay : LVideoRecorderDisplay {
  // Null until OpenRenderSink has succeeded; the display thread sets it, so a test reads it only
  // after WaitDisplayReady or after a frame that was waited for.
  RecordSink* render = nullptr;
  bool held = false;
  bool failAfterHandOver = false;
  bool failOpen = false;
  LSignalObject soFileWritten;
  int opened = 0;

  LVideoSink OpenRenderSink(LVideoRenderOpenGLControlHandler&, int controlId, LVideoFormat const&,
                            LVideoDisplaySinkCallbackInterWins const& ids, LGuiColor) override {
    EXPECT_EQ(controlId, 7);
    EXPECT_EQ(ids.idLeftDown, 300);
    ++opened;
    if (failOpen) return LVideoSink();
    if (failAfterHandOver) {
      // Blocks the open until the file sink has signalled a write, so the failure comes when the
      // writer has already passed a frame on.
      soFileWritten.WaitSignal(LWaitForever);
      return LVideoSink();
    }
    render = held ? new HeldRender : new RecordSink(Fmt());
    return LVideoSink(render);
  }
  LVideoSinkBase* NewDisplayFileSplit(LVideoSink const&, LVideoRenderOpenGLControlHandler&, int, LVideoRecorderHelper&,
                                      LVideoDisplaySinkCallbackInterWins const&) override {
    return nullptr;
  }
  void ControlCreate(LVideoRenderOpenGLControlHandler&, int, LVideoDisplaySinkCallbackInterWins const&,
                     LVideoFormat const&) override {}
  void ControlDestroy(LVideoRenderOpenGLControlHandler&) override {}
};

struct Handler : LVideoRenderOpenGLControlHandler {
  void EvControlCreate(LVideoDisplaySinkCallbackInterWins const&, LVideoFormat const&) override {}
};

struct Helper : LVideoRecorderHelper {
  bool OpenSinks(LProcessInterface&, LVideoFormat const&, int, unsigned char, LVideoSink&, LSoundSink&) override {
    return false;
  }
};

class FileSink : public RecordSink {
 public:
  LSignalObjectRef soWritten;
  explicit FileSink(LSignalObjectRef w) : RecordSink(Fmt()), soWritten(w) {}
  bool WriteFrame(LVideoFrame const& frame) override {
    const bool ok = RecordSink::WriteFrame(frame);
    // Signalled after the write and whatever its result, so whoever waits for it finds the frame
    // already dealt with by the file side.
    soWritten.Signal();
    return ok;
  }
};

LVideoDisplaySinkCallbackInterWins Ids() {
  LVideoDisplaySinkCallbackInterWins ids;
  ids.idLeftDown = 300;
  return ids;
}

// Gives the frame a buffer of its own filled with mark. The sinks report that byte as the index,
// so a frame made with mark 2 is expected back as index 2.
void MakeFrame(LVideoFrame& frame, int time, unsigned char mark) {
  frame.SetFrame(Fmt(), time);
  memset(frame.imb.GetData(), mark, frame.imb.imf.CalculateBufferSize());
}

// A split over a file sink that records, with its display and helpers.
struct Rig {
  // The order of the members matters: written must exist before file, and file before fileSink, as
  // each initialises the next. splitSink comes last and so is destroyed first, while the objects
  // the split was built with still exist.
  FakeDisplay display;
  Handler handler;
  Helper helper;
  LSignalObject written;
  FileSink* file = new FileSink(written);
  LVideoSink fileSink{file};
  LDisplayFileSplit* split = nullptr;
  LVideoSink splitSink;
  explicit Rig(bool heldRender = false) {
    // Set before the split is built, because it decides which render sink the display thread gets.
    display.held = heldRender;
    split = new LDisplayFileSplit(handler, display, 7, fileSink, helper, Ids());
    splitSink = LVideoSink(split);
  }
};

// The counts include the first frame, which is written with both switches on: with the file off,
// the second frame makes drawn 2 but leaves filed at 1.
struct Case {
  const char* name;
  bool display, file, fileFails;
  bool result;
  size_t drawn, filed;
  int position;  // after a frame at 40 that followed one at 0
};

}  // namespace

TEST(DisplayFileSplit, SwitchesDecideWhatIsWrittenAndWaited) {
  const Case cases[] = {
      {"both on", true, true, false, true, 2, 2, 40},
      {"file off draws only and keeps the position", true, false, false, true, 2, 1, 0},
      {"display off writes the file only", false, true, false, true, 1, 2, 40},
      {"failed file write is reported, frame still drawn", true, true, true, false, 2, 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FakeDisplay& display = rig.display;
    FileSink* file = rig.file;
    LDisplayFileSplit* split = rig.split;
    ASSERT_FALSE(split->Error());
    EXPECT_EQ(split->vf.iWidth, 32);
    LVideoFrame frame;
    MakeFrame(frame, 0, 1);
    ASSERT_TRUE(split->WriteFrame(frame));
    split->SetDisplay(c.display);
    split->SetFileWriting(c.file);
    // The frame at 0 is already recorded, so failing from 1 on hits exactly the second frame and
    // filed stays at 1.
    if (c.fileFails) file->nFailFrom = 1;
    MakeFrame(frame, 40, 2);
    EXPECT_EQ(split->WriteFrame(frame), c.result);
    EXPECT_EQ(split->iPosition, c.position);
    EXPECT_EQ(file->written.size(), c.filed);
    ASSERT_NE(display.render, nullptr);
    // The split has waited for the display thread whenever it drew.
    ASSERT_EQ(display.render->written.size(), c.drawn);
    // With the display off, the last frame drawn is still the first one, mark 1.
    EXPECT_EQ(display.render->written.back().index, c.display ? 2 : 1);
  }
}

// A control nobody sees is handed no frames; each snapshot waiting for one
// lets frames through until it is served, and a control seen again gets them
// all. The file gets every frame throughout.
TEST(DisplayFileSplit, AnUnseenControlGetsFramesOnlyForWaitingSnapshots) {
  Rig rig;
  FakeDisplay& display = rig.display;
  LDisplayFileSplit* split = rig.split;
  ASSERT_FALSE(split->Error());
  struct Step {
    const char* name;
    bool seen;
    int snapshotsWaiting;
    bool drawn;
  };
  const Step steps[] = {
      {"seen", true, 0, true},
      {"unseen", false, 0, false},
      {"still unseen", false, 0, false},
      {"unseen with a snapshot waiting", false, 1, true},
      {"unseen with two waiting", false, 2, true},
      {"snapshots served", false, 0, false},
      {"seen again", true, 0, true},
  };
  size_t drawn = 0;
  int time = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    display.bSeen = step.seen;
    display.nSnapshotsWaiting = step.snapshotsWaiting;
    LVideoFrame frame;
    // Times 0, 40, 80 and so on give marks 1, 2, 3, so the fourth step, at 120, must be drawn as
    // index 4.
    MakeFrame(frame, time, static_cast<unsigned char>(1 + time / 40));
    ASSERT_TRUE(split->WriteFrame(frame));
    // A running total: over the seven steps it goes 1, 1, 1, 2, 3, 3, 4.
    if (step.drawn) ++drawn;
    ASSERT_NE(display.render, nullptr);
    // A frame of its own buffer is drawn before the split returns.
    ASSERT_EQ(display.render->written.size(), drawn);
    if (step.drawn) {
      EXPECT_EQ(display.render->written.back().index, 1 + time / 40);
    }
    EXPECT_EQ(split->iPosition, time);
    time += 40;
  }
  EXPECT_EQ(rig.file->written.size(), std::size(steps));
}

// A frame whose store can be shared is drawn from the display thread while
// the file goes on; frames that come while it still draws are filed only, and
// the shared pixels are let go of once drawn.
TEST(DisplayFileSplit, ASharedFrameIsDrawnWithoutHoldingTheFileBack) {
  Rig rig(true);
  FileSink* file = rig.file;
  LDisplayFileSplit* split = rig.split;
  // The render sink is created on the display thread; without this wait the pointer read next
  // could still be null.
  split->WaitDisplayReady();
  auto* render = static_cast<HeldRender*>(rig.display.render);
  ASSERT_NE(render, nullptr);
  sharingtest::SharedPixels pixels[2];
  LVideoFrame frame;
  for (int i = 0; i < 2; ++i) {
    pixels[i].bytes.assign(Fmt().CalculateBufferSize(), static_cast<unsigned char>(5 + i));
    frame.imb.AllocateNewStore(Fmt(), new sharingtest::SharingStore(pixels[i]));
    frame.iTime = i * 40;
    EXPECT_TRUE(split->WriteFrame(frame));
    // Makes sure the display thread is busy with the first frame before the second is written.
    // Otherwise the second might find it idle and be lent as well.
    if (i == 0) render->soDrawing.WaitSignal(LWaitForever);
  }
  // Drops the frame's own hold on the second pixels, so that the holders counted below are the
  // display's alone.
  frame.imb.Destroy();
  EXPECT_EQ(file->written.size(), 2u);
  EXPECT_EQ(split->iPosition, 40);
  EXPECT_EQ(pixels[0].holders.load(), 1) << "lent while drawn";
  EXPECT_EQ(pixels[1].holders.load(), 0) << "not lent while another is drawn";
  render->soGo.Signal();
  while (split->thread.bLentBusy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(pixels[0].holders.load(), 0) << "let go of once drawn";
  // One drawing for two filed frames: the second, filled with 6, was skipped and not queued for
  // later.
  ASSERT_EQ(render->written.size(), 1u);
  EXPECT_EQ(render->written[0].index, 5);
  // The next frame is drawn again; a frame of its own buffer is waited for.
  LVideoFrame own;
  MakeFrame(own, 80, 9);
  // Must come before WriteFrame, which returns only after an own-buffer frame is drawn. Signalled
  // afterwards, it would never be reached and the test would hang.
  render->soGo.Signal();
  EXPECT_TRUE(split->WriteFrame(own));
  EXPECT_EQ(render->written.size(), 2u);
  EXPECT_EQ(render->written[1].index, 9);
  EXPECT_EQ(file->written.size(), 3u);
}

TEST(DisplayFileSplit, FileSinkInErrorGivesErrorTwoAndNoThread) {
  FakeDisplay display;
  Handler handler;
  Helper helper;
  LSignalObject written;
  LVideoSink broken;  // the placeholder sink carries 2
  auto* split = new LDisplayFileSplit(handler, display, 7, broken, helper, Ids());
  LVideoSink splitSink(split);
  EXPECT_EQ(split->GetErrorCode(), 2);
  EXPECT_FALSE(split->thread.bActive);
  auto* invalid = new FileSink(written);
  // This sink has no error of its own; an invalid format alone must lead to the same code 2.
  invalid->vf.Invalidate();
  auto* split2 = new LDisplayFileSplit(handler, display, 7, LVideoSink(invalid), helper, Ids());
  LVideoSink split2Sink(split2);
  EXPECT_EQ(split2->GetErrorCode(), 2);
  // Covers both splits: neither got as far as asking for a render sink.
  EXPECT_EQ(display.opened, 0);
}

TEST(DisplayFileSplit, RenderSinkFailingAfterHandOverReleasesTheWriter) {
  FakeDisplay display;
  display.failAfterHandOver = true;
  Handler handler;
  Helper helper;
  // Shares the display's signal, so the first frame written to the file is what lets
  // OpenRenderSink return its error sink.
  auto* file = new FileSink(display.soFileWritten);
  LVideoSink fileSink(file);
  auto* split = new LDisplayFileSplit(handler, display, 7, fileSink, helper, Ids());
  LVideoSink splitSink(split);
  LVideoFrame frame;
  MakeFrame(frame, 0, 1);
  // The display never draws this frame. The call can return only if the failing display thread
  // releases the writer, and the result is still true because the file took the frame.
  EXPECT_TRUE(split->WriteFrame(frame));
  MakeFrame(frame, 40, 2);
  EXPECT_TRUE(split->WriteFrame(frame));
  EXPECT_TRUE(split->thread.bFailed);
  EXPECT_EQ(file->written.size(), 2u);
  EXPECT_EQ(split->iPosition, 40);
}

TEST(DisplayFileSplit, WaitDisplayReadyReturnsOnceTheRenderSinkIsOpenOrFailed) {
  struct ReadyCase {
    const char* name;
    bool failOpen, fileBroken;
    int opened;
    bool render, failed;
  };
  const ReadyCase cases[] = {
      {"opened", false, false, 1, true, false},
      {"failed to open", true, false, 1, false, true},
      {"no thread for a broken file sink", false, true, 0, false, false},
  };
  for (const ReadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplay display;
    display.failOpen = c.failOpen;
    Handler handler;
    Helper helper;
    LSignalObject written;
    LVideoSink fileSink = c.fileBroken ? LVideoSink() : LVideoSink(new FileSink(written));
    auto* split = new LDisplayFileSplit(handler, display, 7, fileSink, helper, Ids());
    LVideoSink splitSink(split);
    // Must return in all three cases, also for the broken file sink, where no display thread
    // exists to report that it is ready.
    split->WaitDisplayReady();
    EXPECT_EQ(display.opened, c.opened);
    EXPECT_EQ(display.render != nullptr, c.render);
    EXPECT_EQ(split->thread.bFailed.load(), c.failed);
    if (c.fileBroken) continue;
    // A frame after it is drawn (or not, once the display failed) and filed.
    LVideoFrame frame;
    MakeFrame(frame, 0, 1);
    EXPECT_TRUE(split->WriteFrame(frame));
    // A failed open leaves render null, which counts as nothing drawn, while WriteFrame above
    // still succeeds through the file.
    EXPECT_EQ(display.render ? display.render->written.size() : 0u, c.render ? 1u : 0u);
  }
}

}  // namespace video_displayfilesplit_test
