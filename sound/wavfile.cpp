/*
 * Plays a WAV file from a copy of its bytes held in memory. Both constructors fill that copy and
 * finish in Open, where LWavParse checks the headers and records where the sound lies and how it
 * is coded. Read then decodes straight from the bytes at the current frame into internal samples,
 * so Seek only has to move a number. A source that failed to load keeps zero frames and delivers
 * silence.
 */
#include "sound/wavfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/gen/utf8cut.h"
#include "sound/soundsample.h"

namespace {

uint16_t Get16(uint8_t const* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift, since a top byte of 128 or more shifted by 24
// would not fit a signed int.
uint32_t Get32(uint8_t const* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool Fail(char* error, char const* text) {
  LStringCopyCut(error, text, 260);
  return false;
}

constexpr int32_t kMaxRate = 1000000;

}  // namespace

bool LWavParse(uint8_t const* data, size_t size, LWavInfo& info, char* error) {
  info = LWavInfo();
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
    return Fail(error, "The file is not a WAV file.");
  const uint32_t riff = Get32(data + 4);
  // The RIFF length counts from byte 8 and so includes the four bytes of "WAVE". Bytes after that
  // length are ignored.
  if (riff < 4 || riff > size - 8) return Fail(error, "The WAV file is cut short.");
  const size_t end = 8 + static_cast<size_t>(riff);
  size_t at = 12;
  bool haveFormat = false;
  while (at + 8 <= end) {
    uint8_t const* chunk = data + at;
    const uint32_t length = Get32(chunk + 4);
    // The loop condition guarantees at + 8 <= end, so this subtraction cannot wrap below zero.
    if (length > end - at - 8) return Fail(error, "The WAV file is cut short.");
    uint8_t const* body = chunk + 8;
    if (memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      if (length < 16) return Fail(error, "The WAV file's format is damaged.");
      uint16_t format = Get16(body);
      const uint16_t channels = Get16(body + 2);
      const uint32_t rate = Get32(body + 4);
      const uint16_t align = Get16(body + 12);
      const uint16_t bits = Get16(body + 14);
      if (format == LWAV_FORMAT_EXTENSIBLE) {
        if (length < 40 || Get16(body + 16) < 22) return Fail(error, "The WAV file's format is damaged.");
        // The sub-format's first two bytes are the plain format tag.
        format = Get16(body + 24);
      }
      if (format != LWAV_FORMAT_PCM && format != LWAV_FORMAT_FLOAT)
        return Fail(error, "The WAV file's sound is compressed in a format that cannot be played.");
      const bool bitsOk = format == LWAV_FORMAT_PCM ? (bits == 8 || bits == 16 || bits == 24) : bits == 32;
      if (!bitsOk) return Fail(error, "The WAV file's sample size cannot be played.");
      if (channels < 1 || channels > 255) return Fail(error, "The WAV file's channel count cannot be played.");
      if (rate < 1 || rate > static_cast<uint32_t>(kMaxRate)) return Fail(error, "The WAV file's sample rate cannot be played.");
      // 16-bit stereo must say 2 * 2 = 4. This also keeps nBlockAlign above zero for the division
      // below, and equal to the step Read takes per frame.
      if (align != channels * (bits / 8)) return Fail(error, "The WAV file's format is damaged.");
      info.nFormat = format;
      info.nChannels = static_cast<uint8_t>(channels);
      info.iRate = static_cast<int32_t>(rate);
      info.nBits = bits;
      info.nBlockAlign = align;
      haveFormat = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return Fail(error, "The WAV file's format is missing.");
      info.nDataOffset = at + 8;
      // An incomplete last frame is dropped: 10 bytes at 4 per frame give 2 frames. The cap keeps
      // the count positive when GetEndSample returns it as int32_t.
      const uint32_t frames = length / info.nBlockAlign;
      info.nFrames = frames > static_cast<uint32_t>(INT32_MAX) ? static_cast<uint32_t>(INT32_MAX) : frames;
      return true;
    }
    // Chunks are padded to an even length; a missing last pad byte is harmless.
    at += 8 + static_cast<size_t>(length) + (length & 1);
  }
  return Fail(error, haveFormat ? "The WAV file holds no sound." : "The WAV file's format is missing.");
}

LWavFileSource::LWavFileSource(char const* path) : LSoundSourceBase(44100, 1, LSOUND_FULL_SCALE) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    snprintf(szError, sizeof(szError), "The sound file cannot be opened.");
    nStatus = LSOUND_STATUS_NO_SOURCE;
    return;
  }
  bool ok = fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? ftell(f) : -1;
  ok = ok && size >= 0 && fseek(f, 0, SEEK_SET) == 0;
  // The size is tested before the buffer is allocated, and only once it is known not to be
  // negative.
  if (ok && static_cast<unsigned long>(size) > kMaxFileBytes) {
    fclose(f);
    snprintf(szError, sizeof(szError), "The sound file is too large to be played.");
    nStatus = LSOUND_STATUS_BAD_FORMAT;
    return;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    // An empty file counts as read here; LWavParse then refuses it, so its status is
    // LSOUND_STATUS_BAD_FORMAT.
    ok = bytes.empty() || fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  fclose(f);
  if (!ok) {
    bytes.clear();
    snprintf(szError, sizeof(szError), "The sound file cannot be read.");
    nStatus = LSOUND_STATUS_NO_SOURCE;
    return;
  }
  Open();
}

LWavFileSource::LWavFileSource(uint8_t const* data, size_t size)
    : LSoundSourceBase(44100, 1, LSOUND_FULL_SCALE), bytes(data, data + size) {
  Open();
}

void LWavFileSource::Open() {
  if (!LWavParse(bytes.data(), bytes.size(), info, szError)) {
    nStatus = LSOUND_STATUS_BAD_FORMAT;
    // The parser may have stored a format before it failed on a later chunk, so the description is
    // cleared again.
    info = LWavInfo();
    return;
  }
  iRate = info.iRate;
  nChannels = info.nChannels;
  // Float files may go beyond full scale; they are held at the pipeline's peak.
  iPeakBound = info.nFormat == LWAV_FORMAT_FLOAT ? LSOUND_PEAK_BOUND : LSOUND_FULL_SCALE;
}

// The end itself is a valid position. Read depends on this range for its count of remaining frames
// and its byte offset.
void LWavFileSource::Seek(int32_t frame) {
  iPosition = frame < 0 ? 0 : (frame > GetEndSample() ? GetEndSample() : frame);
}

void LWavFileSource::Read(int* buffer, int frames) {
  if (frames <= 0) return;
  // With 100 frames left and 256 asked for, 100 are decoded and 156 are filled with silence.
  int n = GetEndSample() - iPosition;
  if (n > frames) n = frames;
  if (n < 0 || !IsUsable()) n = 0;
  const size_t values = static_cast<size_t>(n) * nChannels;
  uint8_t const* p = bytes.data() + info.nDataOffset + static_cast<size_t>(iPosition) * info.nBlockAlign;
  if (info.nFormat == LWAV_FORMAT_FLOAT) {
    for (size_t i = 0; i < values; ++i, p += 4) {
      const uint32_t u = Get32(p);
      float f;
      memcpy(&f, &u, 4);
      const float peak = static_cast<float>(LSOUND_PEAK_BOUND) / LSOUND_FULL_SCALE;
      // NaN fails both comparisons of the clamp below and would reach the conversion to int, which
      // is undefined for it.
      if (!(f == f)) f = 0;  // NaN
      f = f > peak ? peak : (f < -peak ? -peak : f);
      buffer[i] = static_cast<int>(f * LSOUND_FULL_SCALE);
    }
  } else if (info.nBits == 8) {
    // 8-bit samples are unsigned with silence at 128, so 0 becomes -524288, the same level as
    // -32768 * 16 in the 16-bit branch.
    for (size_t i = 0; i < values; ++i) buffer[i] = (static_cast<int>(p[i]) - 128) * 4096;
  } else if (info.nBits == 16) {
    for (size_t i = 0; i < values; ++i, p += 2) buffer[i] = static_cast<int16_t>(Get16(p)) * 16;
  } else {
    for (size_t i = 0; i < values; ++i, p += 3) {
      // The three bytes fill the top of the word so that the sample's sign bit becomes the word's.
      // 0x800000 shifted down by 12 gives -524288.
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24);
      buffer[i] = v >> 12;  // 24 bits down to the internal 20
    }
  }
  // Only decoded frames count, so the position stops at the end however much silence is delivered.
  iPosition += n;
  if (n < frames) ClearAudioBuffer(buffer + values, frames - n, nChannels);
}
