/*
 * Builds small WAV images in memory and checks how LWavFileSource decodes or refuses them. Make
 * lays out the chunks from a Spec, and tests either pass odd Spec values or patch bytes of the
 * finished image. Good images must decode to the internal scale, where full scale is 524288
 * (2^19). Bad ones must leave a source with an error status and message that still answers reads
 * with silence. The last test goes through a real file and a missing path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/wavfile.h"

namespace sound_wavfile_test {

namespace {

// Low byte first, as RIFF wants; bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}
// Copies exactly four characters without the terminator, hence the trailing space in "fmt ".
void Tag(std::vector<uint8_t>& o, char const* t) { o.insert(o.end(), t, t + 4); }

// The tests fill this by position, so reordering or inserting fields silently changes the meaning
// of their tables.
struct Spec {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  int align = -1;  // -1: right
  bool extensible = false;
  bool listBeforeFmt = false;
  bool oddChunk = false;  // an odd-length chunk with its pad byte before the data
};

// With no optional chunks the layout is fixed: the format tag at byte 12, its size at 16, the data
// size at 40 and the samples from 44. The bad-file test patches these places, so a change of the
// default layout breaks it.
std::vector<uint8_t> Make(Spec const& s, std::vector<uint8_t> const& data) {
  std::vector<uint8_t> o;
  Tag(o, "RIFF");
  Put32(o, 0);
  Tag(o, "WAVE");
  if (s.listBeforeFmt) {
    Tag(o, "LIST");
    Put32(o, 4);
    Tag(o, "INFO");
  }
  Tag(o, "fmt ");
  Put32(o, s.extensible ? 40 : 16);
  // An extensible header has the marker here; the real format code follows in the extension.
  Put16(o, s.extensible ? 0xFFFE : s.format);
  Put16(o, s.channels);
  Put32(o, s.rate);
  // Two channels of 16 bits give 4 bytes per frame. A forced value also enters the byte rate
  // below, so the two fields agree with each other.
  const uint32_t align = s.align >= 0 ? static_cast<uint32_t>(s.align) : s.channels * (s.bits / 8u);
  Put32(o, s.rate * align);
  Put16(o, align);
  Put16(o, s.bits);
  if (s.extensible) {
    // The extension length: 2 + 4 + 2 + 14 bytes follow this field.
    Put16(o, 22);
    Put16(o, s.bits);
    Put32(o, 0);
    Put16(o, s.format);
    const uint8_t rest[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    o.insert(o.end(), rest, rest + 14);
  }
  if (s.oddChunk) {
    Tag(o, "junk");
    Put32(o, 3);
    // The chunk size says 3 but four bytes are stored, so a reader that ignores the padding looks
    // for the next tag one byte too early.
    o.insert(o.end(), {1, 2, 3, 0});
  }
  Tag(o, "data");
  Put32(o, static_cast<uint32_t>(data.size()));
  o.insert(o.end(), data.begin(), data.end());
  const uint32_t riff = static_cast<uint32_t>(o.size() - 8);
  // Replaces the zero written at the start, now that the length is known; the eight bytes of tag
  // and size do not count.
  memcpy(o.data() + 4, &riff, 4);
  return o;
}

std::vector<int> ReadAll(LWavFileSource& w, int frames) {
  // Filled with -1 so that a sample the reader leaves untouched cannot pass for silence.
  std::vector<int> v(static_cast<size_t>(frames) * w.nChannels, -1);
  w.Read(v.data(), frames);
  return v;
}

}  // namespace

TEST(WavFile, GoodFilesReadAsInternalSamples) {
  struct Case {
    char const* name;
    Spec spec;
    std::vector<uint8_t> data;
    std::vector<int> want;
  };
  const float half = 0.5f, minusOne = -1.0f, tooLoud = 100.0f;
  auto f32 = [](float f) {
    uint8_t b[4];
    memcpy(b, &f, 4);
    return std::vector<uint8_t>(b, b + 4);
  };
  std::vector<uint8_t> floats;
  for (float f : {half, minusOne, tooLoud}) {
    auto b = f32(f);
    floats.insert(floats.end(), b.begin(), b.end());
  }
  // 8-bit samples are centred on 128 and scaled by 4096, so 255 gives 127 x 4096. 16-bit samples
  // are multiplied by 16 and 24-bit ones divided by 16, so the bytes 10 00 00 give 1. Floats are
  // multiplied by 524288, and 100.0 is held at the peak bound.
  const Case cases[] = {
      {"8-bit", {1, 1, 8000, 8}, {128, 255, 0}, {0, 127 * 4096, -128 * 4096}},
      {"16-bit stereo", {1, 2, 48000, 16}, {0x00, 0x80, 0xFF, 0x7F}, {-524288, 32767 * 16}},
      {"24-bit", {1, 1, 96000, 24}, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x10, 0x00, 0x00}, {-524288, 524287, 1}},
      {"float", {3, 1, 44100, 32}, floats, {262144, -524288, LSOUND_PEAK_BOUND}},
      {"extensible 16-bit", {1, 1, 22050, 16, -1, true}, {0x10, 0x00}, {256}},
      {"chunks around", {1, 1, 44100, 16, -1, false, true, true}, {0x01, 0x00}, {16}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = Make(c.spec, c.data);
    LWavFileSource w(file.data(), file.size());
    ASSERT_TRUE(w.IsUsable()) << c.name << ": " << w.szError;
    EXPECT_EQ(w.iRate, static_cast<int32_t>(c.spec.rate)) << c.name;
    EXPECT_EQ(w.nChannels, c.spec.channels) << c.name;
    // The expected list counts samples, not frames: two values in stereo are one frame.
    const int frames = static_cast<int>(c.want.size()) / c.spec.channels;
    EXPECT_EQ(w.GetEndSample(), frames) << c.name;
    EXPECT_EQ(ReadAll(w, frames), c.want) << c.name;
    // Past the end: silence of the asked length.
    std::vector<int> after = ReadAll(w, 2);
    EXPECT_EQ(after, std::vector<int>(after.size(), 0)) << c.name;
  }
}

TEST(WavFile, BadFilesAreRefusedWithAMessage) {
  const std::vector<uint8_t> data = {1, 0, 2, 0};
  std::vector<std::pair<char const*, std::vector<uint8_t>>> files;
  // The data pointer of an empty vector may be null, so this row also covers a null pointer with
  // size 0.
  files.push_back({"empty", {}});
  files.push_back({"not RIFF", std::vector<uint8_t>(64, 'x')});
  {
    auto f = Make(Spec{}, data);
    f.resize(f.size() - 1);  // the RIFF size now passes the file
    files.push_back({"cut short", f});
  }
  {
    auto f = Make(Spec{}, data);
    const uint32_t big = 1000;
    memcpy(f.data() + f.size() - 8, &big, 4);  // the data chunk passes the file
    files.push_back({"data chunk too long", f});
  }
  {
    auto f = Make(Spec{}, data);
    const uint32_t huge = 0xFFFFFFF0u;
    // Added to the chunk's start at byte 20 in 32 bits, this size wraps to 4, so a bounds check on
    // such a sum would let it pass.
    memcpy(f.data() + 16, &huge, 4);  // the format chunk's size
    files.push_back({"format chunk too long", f});
  }
  files.push_back({"compressed", Make(Spec{2, 1, 44100, 16}, data)});
  files.push_back({"12-bit", Make(Spec{1, 1, 44100, 12}, data)});
  files.push_back({"16-bit float", Make(Spec{3, 1, 44100, 16}, data)});
  files.push_back({"no channels", Make(Spec{1, 0, 44100, 16}, data)});
  // Cut to eight bits, 300 would become a plausible 44.
  files.push_back({"300 channels", Make(Spec{1, 300, 44100, 16}, data)});
  files.push_back({"rate 0", Make(Spec{1, 1, 0, 16}, data)});
  files.push_back({"wrong block size", Make(Spec{1, 1, 44100, 16, 3}, data)});
  {
    std::vector<uint8_t> f;
    Tag(f, "RIFF");
    Put32(f, 4);
    Tag(f, "WAVE");
    files.push_back({"no chunks", f});
  }
  {
    auto f = Make(Spec{}, data);
    // The size stays valid, so the chunk can be skipped as unknown and the data chunk comes up
    // with no format read.
    memcpy(f.data() + 12, "xxxx", 4);  // the format chunk renamed
    files.push_back({"data before format", f});
  }
  for (auto const& [name, bytes] : files) {
    LWavFileSource w(bytes.data(), bytes.size());
    EXPECT_EQ(w.nStatus, LSOUND_STATUS_BAD_FORMAT) << name;
    EXPECT_NE(w.szError[0], 0) << name;
    EXPECT_EQ(w.GetEndSample(), 0) << name;
    // Nonzero values show that the refused source really writes silence; the array has room for
    // two channels.
    int out[4] = {7, 7, 7, 7};
    w.Read(out, 2);
    EXPECT_EQ(out[0], 0) << name;
  }
}

TEST(WavFile, AFileOnDiskAndAMissingOne) {
  // mkstemp writes the unique name into this array, so it cannot be a string literal.
  char path[] = "/tmp/tavio-wav-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> file = Make(Spec{}, {0x20, 0x00, 0x40, 0x00});
  ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  close(fd);
  LWavFileSource w(path);
  EXPECT_TRUE(w.IsUsable()) << w.szError;
  EXPECT_EQ(w.GetEndSample(), 2);
  w.Seek(1);
  int v = 0;
  w.Read(&v, 1);
  EXPECT_EQ(v, 0x40 * 16);
  unlink(path);
  // The path was removed just above, so it is known to be missing; that gives a different status
  // than a malformed file.
  LWavFileSource gone(path);
  EXPECT_EQ(gone.nStatus, LSOUND_STATUS_NO_SOURCE);
}

}  // namespace sound_wavfile_test
