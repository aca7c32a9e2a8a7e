// A sound input recorded on its own thread into a ring that the capture
// thread reads: when the capture thread stops reading (it is busy closing the
// picture side, or paused), the ring fills and the recorder waits for room.
// Closing the source must still end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "sound/soundrecord.h"
#include "tests/common/null_sink_monitor.h"
#include "tests/video/device/device_common.h"
#include "video/capturedevicesource.h"

namespace video_device_sound_unread_input_test {

using namespace tavio_test;

TEST(UnreadSoundInput, ClosingASourceWhoseRingIsFullEnds) {
  InitMainThread();
  LVideoCaptureDeviceRegister();
  const std::string monitor = NullSinkMonitorInputName();
  ASSERT_FALSE(monitor.empty()) << "the test server's null sink has a monitor";
  LSyncClockBase clock;
  LSoundSource sound = LDSOpenCaptureSource(LSoundCaptureDevice(monitor.c_str()), clock, false);
  ASSERT_TRUE(sound->IsUsable());
  auto* source = dynamic_cast<LQTCaptureSoundSource*>(sound.Get());
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->pRing, nullptr) << "an input the capture library does not list has a recorder of its own";

  // Nothing reads: the monitor's stream fills the ring (a few seconds) until
  // not one frame fits, and the recorder's write waits for room.
  LSinkToSourceBase& ring = *source->pRing->shared;
  ASSERT_TRUE(WaitFor([&] { return ring.ring.GetItemsWriteAvailable() < ring.nBytesPerFrame; }))
      << "the ring never filled: " << ring.ring.GetItemsWriteAvailable() << " bytes free";
  // The recorder's next block, a fiftieth of a second later, is then the one
  // that waits; a second gives its thread time to get there.
  ServeFor(1000);

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    sound.Close();
    closed = true;
  });
  // The limit only bounds a hang; closing takes a moment.
  if (!WaitFor([&] { return closed.load(); }, 20000)) {
    ADD_FAILURE() << "closing the source waits for ever: its recorder waits for room that no one frees";
    std::abort();
  }
  closer.join();
  DrainMainThread();
}

}  // namespace video_device_sound_unread_input_test
