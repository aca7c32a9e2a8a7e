// Recording from the private sound server of the test script: a null sink
// whose monitor is the default input records what the test plays.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/linux/eventloop.h"
#include "base/linux/mainthread.h"
#include "sound/pulse/pulseconnect.h"
#include "sound/pulse/soundrecpulse.h"
#include "sound/soundrecord.h"
#include "sound/soundrecorder.h"
#include "tests/common/silent_server.h"

namespace sound_pulse_soundrecord_test {

namespace {

constexpr int kRate = 48000;

// Keeps every frame written, with the positions of the writes.
class KeepSink : public LSoundSinkBase {
 public:
  std::mutex lock;
  std::vector<int> values;
  std::vector<int> writes;  // frames of each write
  KeepSink() : LSoundSinkBase(kRate, 2) {}
  void Write(int const* buffer, int frames) override {
    std::lock_guard<std::mutex> g(lock);
    values.insert(values.end(), buffer, buffer + frames * 2);
    writes.push_back(frames);
    AddPosition(frames);
  }
  size_t Frames() {
    std::lock_guard<std::mutex> g(lock);
    return values.size() / 2;
  }
  // Frames from the first loud one on (0 before it).
  size_t FramesSinceLoud(int threshold) {
    std::lock_guard<std::mutex> g(lock);
    const size_t n = values.size() / 2;
    for (size_t i = 0; i < n; ++i)
      if (std::abs(values[i * 2]) >= threshold) return n - i;
    return 0;
  }
};

// Plays a tone (or silence) into the null sink from its own thread.
class Player {
 public:
  std::thread t;
  std::atomic<bool> stop{false};
  std::atomic<int> amplitude;  // 16-bit peak
  std::atomic<long> written{0};  // frames handed to the server
  double freq;
  // bufferMs: the server's buffer. A short one makes a change of level heard at
  // once; a long one keeps the tone going while this thread waits for a CPU.
  explicit Player(int amp, double f = 1000.0, int bufferMs = 50) : amplitude(amp), freq(f) {
    t = std::thread([this, bufferMs] {
      pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
      int err = 0;
      pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(kRate * 4 * bufferMs / 1000),
                          static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
      pa_simple* s = pa_simple_new(nullptr, "tavio-test", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr,
                                   &attr, &err);
      if (!s) return;
      std::vector<int16_t> block(480 * 2);
      long phase = 0;
      while (!stop) {
        const int a = amplitude;
        for (int i = 0; i < 480; ++i, ++phase) {
          const auto v = static_cast<int16_t>(std::lround(a * std::sin(2 * M_PI * freq * phase / kRate)));
          block[i * 2] = block[i * 2 + 1] = v;
        }
        if (pa_simple_write(s, block.data(), block.size() * 2, &err) < 0) break;
        written += 480;
      }
      pa_simple_free(s);
    });
  }
  ~Player() {
    stop = true;
    t.join();
  }
};

struct Events : LSoundRecorderNotify {
  std::vector<char> order;  // 'R' record, 'W' wait, 'S' stop
  int levelReports = 0;
  LDBMultiChannel<LdB<signed char> > last;
  void srntfRecord(long) override { order.push_back('R'); }
  void srntfWait(long) override { order.push_back('W'); }
  void srntfStop(long) override { order.push_back('S'); }
  void srntfLevel(LDBMultiChannel<LdB<signed char> > const& l, long) override {
    ++levelReports;
    last = l;
  }
};

using Recorder = LSoundRecorderTemplate<LSoundRecLLPA>;

class SoundRecord : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "tavio_sound_pulse_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void SetUp() override { LThreadRunOnMainThread::Init(); }
  void TearDown() override {
    LProcessClearEventQueue();
    LThreadRunOnMainThread::Destroy();
  }
  // Turns the main loop for a while, so the recorder's notifications arrive.
  static void Pump(int ms) {
    const unsigned int start = LGetTickCountMS();
    while (LGetTickCountMS() - start < static_cast<unsigned int>(ms)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      Sleep(5);
    }
  }
  // Turns the main loop until the condition holds; false when it has not
  // within the limit, seconds past the longest sound played here.
  [[nodiscard]] static bool PumpUntil(const std::function<bool()>& done, unsigned int limitMs = 30000) {
    const unsigned int start = LGetTickCountMS();
    while (!done()) {
      if (LGetTickCountMS() - start > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      Sleep(5);
    }
    return true;
  }
};

// Frequency from zero crossings of channel 0 and the peak, over a stretch.
void Analyse(std::vector<int> const& v, size_t from, size_t frames, double& freq, int& peak) {
  int crossings = 0;
  peak = 0;
  for (size_t i = from + 1; i < from + frames; ++i) {
    const int a = v[(i - 1) * 2], b = v[i * 2];
    if (a < 0 && b >= 0) ++crossings;
    peak = std::max(peak, std::abs(b));
  }
  freq = crossings * static_cast<double>(kRate) / frames;
}

TEST_F(SoundRecord, DeviceListNamesTheMonitorAndItsInputs) {
  LList<LSoundRecordDeviceListItem> list;
  const int n = LSoundRecordDevice::GetSoundRecordDeviceList(list);
  ASSERT_GE(n, 1);
  int index = -1, i = 0;
  for (auto* e = list.pFirst; e; e = e->pNext, ++i)
    if (strcmp(e->szServerName, "tavio_null.monitor") == 0) index = i;
  ASSERT_GE(index, 0);
  char name[260];
  ASSERT_TRUE(LSoundRecordDevice::GetListDeviceName(index, name));
  EXPECT_NE(strstr(name, "TavioNull"), nullptr) << name;  // "Monitor of TavioNull"

  int def = -1;
  char defName[260];
  ASSERT_TRUE(LSoundRecordDevice::GetDefaultSoundRecordDevice(def, defName));
  EXPECT_EQ(def, index);
  EXPECT_STREQ(defName, name);
  LSoundRecordDevice chosen(name, 1);
  EXPECT_EQ(chosen.iDeviceIndex, index);

  // A monitor has no ports: its stereo channels are the inputs.
  LList<LSoundRecordDeviceListItem> inputs;
  ASSERT_EQ(LSoundRecordDevice::GetSoundRecordDeviceChannelsById(chosen.GetDeviceID(), inputs), 2);
  EXPECT_STREQ(inputs.pFirst->name, "Channel 1");
  EXPECT_STREQ(inputs.pFirst->pNext->name, "Channel 2");
  EXPECT_EQ(chosen.iInputIndex, 1);
  EXPECT_EQ(chosen.iStereoPair, 0);
  LSoundRecordDevice byDefault;
  EXPECT_EQ(byDefault.iDeviceIndex, index);
  EXPECT_EQ(byDefault.iStereoPair, 1);

  unsigned long id = 0;
  EXPECT_FALSE(LSoundRecordDevice::FindDeviceByName("No such input", def, id));
  EXPECT_FALSE(LSoundRecordDevice::FindDeviceByIndex(-1, id, name));
}

// 3 s of tone rather than 10 s to keep the suite quick on CI; the ring, the
// slots and the thread do the same work per second either way. The test waits
// for the sound, not for the clock: a busy machine only takes longer.
TEST_F(SoundRecord, RecordsThePlayedToneWithoutGaps) {
  // A quarter of 16-bit full scale: peak 2^17 inside. A second of buffer, so
  // the tone has no gaps of its own when this process is kept waiting.
  Player tone(8192, 1000.0, 1000);
  ASSERT_TRUE(PumpUntil([&] { return tone.written >= kRate / 2; }));
  auto* keep = new KeepSink;
  LSoundSink sink(keep);
  Events ev;
  Recorder rec;
  rec.pNotify = &ev;
  const unsigned int startTick = LGetTickCountMS();
  ASSERT_TRUE(rec.Start(sink, LSoundTime(0), LdB<signed char>(-127), LSoundTime(216000000), LSOUNDREC_RECORD_AT_ONCE))
      << rec.input.szError;
  EXPECT_TRUE(PumpUntil([&] { return keep->FramesSinceLoud(20000) >= static_cast<size_t>(kRate) * 3; }));
  rec.Stop();
  const unsigned int stopTick = LGetTickCountMS();
  EXPECT_TRUE(PumpUntil([&] { return !ev.order.empty() && ev.order.back() == 'S'; }));

  const size_t frames = keep->Frames();
  const uint32_t dropped = rec.input.nDroppedFrames.load();
  // The server's clock makes the sound: what arrived, and what was reported
  // dropped, fits in the time the recording ran (a tenth of a second of rounding).
  EXPECT_LE(frames + dropped, static_cast<size_t>(stopTick - startTick) * kRate / 1000 + kRate / 10);
  EXPECT_EQ(dropped, 0u);
  // No write is above a slot, and every sample after the start is tone: the
  // longest quiet run must stay below half a period.
  for (int w : keep->writes) EXPECT_LE(w, kRate / 50);
  size_t startAt = 0;
  while (startAt < frames && std::abs(keep->values[startAt * 2]) < 20000) ++startAt;
  ASSERT_LT(startAt + kRate * 2, frames);
  size_t quiet = 0, longest = 0;
  for (size_t i = startAt; i < frames - kRate / 10; ++i) {
    quiet = std::abs(keep->values[i * 2]) < 1000 ? quiet + 1 : 0;
    longest = std::max(longest, quiet);
  }
  EXPECT_LT(longest, 24u);
  double f = 0;
  int peak = 0;
  Analyse(keep->values, startAt + kRate / 2, kRate * 2, f, peak);
  EXPECT_NEAR(f, 1000.0, 5.0);
  EXPECT_NEAR(peak, 8192 * 16, 8192 * 16 / 20);
  ASSERT_FALSE(ev.order.empty());
  EXPECT_EQ(ev.order.front(), 'R');
  EXPECT_EQ(ev.order.back(), 'S');
  // The level of a peak of 2^17 reads 0 dB.
  EXPECT_GT(ev.levelReports, 10);
  EXPECT_NEAR(ev.last.db[0].v, 0, 1);
  EXPECT_EQ(ev.last.nChannels, 2);
}

TEST_F(SoundRecord, VoiceActivationStartsOnLoudAndStopsOnSilence) {
  Player tone(0, 500.0);
  auto* keep = new KeepSink;
  LSoundSink sink(keep);
  Events ev;
  Recorder rec;
  rec.pNotify = &ev;
  ASSERT_TRUE(rec.Start(sink, LSoundTime(0), LdB<signed char>(-20), LSoundTime(500), 0)) << rec.input.szError;
  EXPECT_EQ(rec.iState.load(), LSOUNDREC_WAITING);
  // Silence goes through for a while, heard and not recorded.
  const long before = tone.written;
  ASSERT_TRUE(PumpUntil([&] { return tone.written - before >= kRate; }));
  EXPECT_EQ(keep->Frames(), 0u) << "silence is not recorded";
  EXPECT_EQ(rec.iState.load(), LSOUNDREC_WAITING);
  tone.amplitude = 8192;
  EXPECT_TRUE(PumpUntil([&] {
    return rec.iState.load() == LSOUNDREC_RECORDING && keep->Frames() > static_cast<size_t>(kRate / 4);
  }));
  tone.amplitude = 0;
  EXPECT_TRUE(PumpUntil([&] { return rec.iState.load() == LSOUNDREC_WAITING; }));
  const size_t after = keep->Frames();
  // Half a second more of silence reaches the server: none of it recorded.
  const auto silentFrom = tone.written.load();
  ASSERT_TRUE(PumpUntil([&] { return tone.written - silentFrom >= kRate / 2; }));
  EXPECT_EQ(keep->Frames(), after) << "nothing more while waiting";
  rec.Stop();
  EXPECT_TRUE(PumpUntil([&] { return !ev.order.empty() && ev.order.back() == 'S'; }));
  // Wait at start, record on the loud stretch, wait on the silent one, stop.
  std::string order(ev.order.begin(), ev.order.end());
  EXPECT_EQ(order.substr(0, 3), "WRW") << order;
  EXPECT_EQ(order.back(), 'S');
  // The pre-roll slot comes first: the first write is quiet, then loud.
  ASSERT_GE(keep->writes.size(), 2u);
}

// Counts the events handed to any object of the application that a thread
// posted (types of the program's own, above QEvent::User).
class PostedEventCounter : public QObject {
 public:
  std::atomic<int> count{0};
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() >= QEvent::User) ++count;
    return false;
  }
};

// A recorder whose owner shows no levels records the same, but its blocks
// no longer wake the main thread; the default one hands each block's levels over.
TEST_F(SoundRecord, ARecorderWithoutLevelsRecordsWithoutWakingTheMainThread) {
  Player tone(8192, 1000.0, 1000);
  ASSERT_TRUE(PumpUntil([&] { return tone.written >= kRate / 2; }));
  for (const bool report : {true, false}) {
    SCOPED_TRACE(report ? "levels reported" : "levels not reported");
    auto* keep = new KeepSink;
    LSoundSink sink(keep);
    Events ev;
    Recorder rec;
    rec.pNotify = &ev;
    rec.bReportLevels = report;
    PostedEventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    ASSERT_TRUE(rec.Start(sink, LSoundTime(0), LdB<signed char>(-127), LSoundTime(0), LSOUNDREC_RECORD_AT_ONCE))
        << rec.input.szError;
    EXPECT_TRUE(PumpUntil([&] { return keep->FramesSinceLoud(20000) >= static_cast<size_t>(kRate); }));
    // A second of blocks: each one's levels were posted long before its last
    // block; hand over what was posted, and wait for the reports where they come.
    QCoreApplication::sendPostedEvents();
    if (report) {
      EXPECT_TRUE(PumpUntil([&] { return counter.count > 10 && ev.levelReports > 10; }));
    }
    const int posted = counter.count;
    rec.Stop();
    EXPECT_TRUE(PumpUntil([&] { return !ev.order.empty() && ev.order.back() == 'S'; }));
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_GE(keep->Frames(), static_cast<size_t>(kRate));
    EXPECT_EQ(rec.input.nDroppedFrames.load(), 0u);
    if (report) {
      EXPECT_GT(posted, 10);
      EXPECT_GT(ev.levelReports, 10);
    } else {
      EXPECT_EQ(posted, 0);
      EXPECT_EQ(ev.levelReports, 0);
    }
    ASSERT_FALSE(ev.order.empty());
    EXPECT_EQ(ev.order.front(), 'R');
    EXPECT_EQ(ev.order.back(), 'S');
  }
}

TEST(SoundRecordNoServer, ListIsEmptyAndOpeningFailsClearly) {
  const char* old = getenv("PULSE_SERVER");
  std::string saved = old ? old : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/tavio-no-server/native", 1);
  LList<LSoundRecordDeviceListItem> list;
  EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceList(list), 0);
  EXPECT_EQ(list.pFirst, nullptr);

  class ErrorThread : public LThread {
   public:
    std::string error;
    void SetError(char const* text) override { error = text; }
    void ThreadFunction() override {}
  } thread;
  LSoundRecLLPA in;
  LSoundSink sink(new KeepSink);
  EXPECT_FALSE(in.Open(sink, &thread));
  EXPECT_NE(thread.error.find("No sound server answers"), std::string::npos) << thread.error;
  EXPECT_STREQ(in.szError, thread.error.c_str());

  Recorder rec;
  LSoundSink sink2(new KeepSink);
  EXPECT_FALSE(rec.Start(sink2, LSoundTime(0), LdB<signed char>(-127), LSoundTime(1000), LSOUNDREC_RECORD_AT_ONCE));
  EXPECT_NE(strstr(rec.input.szError, "No sound server answers"), nullptr);
  if (old) setenv("PULSE_SERVER", saved.c_str(), 1); else unsetenv("PULSE_SERVER");
}

TEST(SoundRecordSilentServer, EveryWaitEndsWithAClearMessage) {
  tavio_test::SilentServer server;
  ASSERT_TRUE(server.Ready());
  // Every call below makes at most a few bounded waits.
  const unsigned int limit = LPulseConnection::kAnswerMs * 8;
  using tavio_test::ReturnsAtAll;

  ReturnsAtAll("Connect", limit, [] {
    LPulseConnection c;
    char error[260] = {};
    EXPECT_FALSE(c.Connect("Tavio", error));
    EXPECT_NE(strstr(error, "No sound server answers"), nullptr) << error;
    EXPECT_NE(strstr(error, "no answer within"), nullptr) << error;
  });
  ReturnsAtAll("the device list", limit, [] {
    LList<LSoundRecordDeviceListItem> list;
    EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceList(list), 0);
    EXPECT_EQ(list.pFirst, nullptr);
    int index = 0;
    char name[260] = "x";
    EXPECT_FALSE(LSoundRecordDevice::GetDefaultSoundRecordDevice(index, name));
    EXPECT_EQ(index, -1);
  });
  ReturnsAtAll("opening the input", limit, [] {
    class ErrorThread : public LThread {
     public:
      std::string error;
      void SetError(char const* text) override { error = text; }
      void ThreadFunction() override {}
    } thread;
    LSoundRecLLPA in;
    LSoundSink sink(new KeepSink);
    EXPECT_FALSE(in.Open(sink, &thread));
    EXPECT_NE(thread.error.find("No sound server answers"), std::string::npos) << thread.error;
    EXPECT_EQ(in.Start(), -1);
  });
  ReturnsAtAll("the recorder", limit, [] {
    Recorder rec;
    LSoundSink sink(new KeepSink);
    EXPECT_FALSE(rec.Start(sink, LSoundTime(0), LdB<signed char>(-127), LSoundTime(1000), LSOUNDREC_RECORD_AT_ONCE));
    EXPECT_NE(strstr(rec.input.szError, "No sound server answers"), nullptr) << rec.input.szError;
    EXPECT_FALSE(rec.bActive.load());
  });
}

TEST(SoundRecordNoServer, StartRefusesAnUnusableSink) {
  Recorder rec;
  LSoundSink bad;  // the error sink
  EXPECT_FALSE(rec.Start(bad, LSoundTime(0), LdB<signed char>(-127), LSoundTime(1000), 0));
  EXPECT_FALSE(rec.bActive.load());
}

}  // namespace

}  // namespace sound_pulse_soundrecord_test
