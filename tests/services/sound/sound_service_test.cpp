#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <pulse/error.h>

#include <cstdint>
#include <vector>

namespace services_sound_sound_service_test {

// The test script starts a private PulseAudio with a null sink whose monitor
// records what is played: play a block, record a block back.
TEST(SoundService, PlaysAndRecords) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
  int err = 0;
  pa_simple* play = pa_simple_new(nullptr, "tavio-test", PA_STREAM_PLAYBACK, nullptr, "play", &spec,
                                  nullptr, nullptr, &err);
  ASSERT_NE(play, nullptr) << pa_strerror(err);
  pa_simple* rec = pa_simple_new(nullptr, "tavio-test", PA_STREAM_RECORD, nullptr, "record", &spec,
                                 nullptr, nullptr, &err);
  ASSERT_NE(rec, nullptr) << pa_strerror(err);

  std::vector<int16_t> block(4410 * 2, 1000);
  EXPECT_EQ(pa_simple_write(play, block.data(), block.size() * sizeof(int16_t), &err), 0) << pa_strerror(err);
  EXPECT_EQ(pa_simple_drain(play, &err), 0) << pa_strerror(err);
  std::vector<int16_t> got(441 * 2);
  EXPECT_EQ(pa_simple_read(rec, got.data(), got.size() * sizeof(int16_t), &err), 0) << pa_strerror(err);
  pa_simple_free(rec);
  pa_simple_free(play);
}

}  // namespace services_sound_sound_service_test
