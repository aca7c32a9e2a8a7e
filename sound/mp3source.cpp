// The MP3 file source: frames, tags, duration, seeking and the frame cache.
#include "sound/mp3source.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "sound/mp3tables.h"

namespace {

// Sample positions are computed in 64 bits and saturated here, so a huge count sticks at the limit
// instead of wrapping to the other sign.
int32_t Cap32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

uint32_t BigEndian32(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) | (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

}  // namespace

// ---- file

LMP3ReadFile::LMP3ReadFile(const char* path) : LSharedReadFile(path) {
  if (!IsOpen()) return;
  uint64_t size = GetFileSizeBytes64();
  if (size >= 0x100000000ull) return;  // refused: offsets are 32-bit
  nFileSize = static_cast<uint32_t>(size);
  nAudioEnd = nFileSize;
  // An ID3v1 tag fills the last 128 bytes and starts with "TAG". Ending the audio before it keeps
  // its text from being searched for frames.
  if (nFileSize >= 128) {
    uint8_t tag[3] = {};
    if (pread(fd, tag, 3, nFileSize - 128) == 3 && memcmp(tag, "TAG", 3) == 0) nAudioEnd = nFileSize - 128;
  }
  // The position is stored as the distance to nAudioEnd, so this puts it at offset 0. nAudioEnd
  // must be final before any read or seek.
  nBytesLeft = nAudioEnd;
  while (SkipID3v2()) nAudioStart = Tell();
  // Several ID3v2 tags may follow one another; the loop before this passes them and leaves the
  // start after the last one.
  nAudioStart = std::min(nAudioStart, nAudioEnd);
  SeekTo(0);
}

bool LMP3ReadFile::Fill(uint32_t offset) {
  nBufferStart = offset;
  nBufferCount = 0;
  if (offset >= nAudioEnd) return false;
  // Capped at the audio end, so the buffer does not take in the trailing tag. On a failed read the
  // count stays 0, and the next Read tries again.
  uint32_t want = std::min<uint32_t>(sizeof(buffer), nAudioEnd - offset);
  ssize_t got;
  do got = pread(fd, buffer, want, offset);
  while (got < 0 && errno == EINTR);
  nBufferCount = got > 0 ? static_cast<uint32_t>(got) : 0;
  return nBufferCount > 0;
}

uint32_t LMP3ReadFile::Read(void* out, uint32_t n) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  uint32_t done = 0;
  // A request past the end is shortened, and callers detect the end by comparing the returned
  // count.
  n = std::min(n, nBytesLeft);
  while (done < n) {
    uint32_t at = Tell();
    // Also true after a seek out of the buffered range; seeks inside it reuse the buffer without a
    // system call.
    if (at < nBufferStart || at >= nBufferStart + nBufferCount) {
      if (!Fill(at)) break;
    }
    uint32_t take = std::min(n - done, nBufferStart + nBufferCount - at);
    memcpy(dst + done, buffer + (at - nBufferStart), take);
    done += take;
    nBytesLeft -= take;
  }
  return done;
}

bool LMP3ReadFile::ReadByte(uint8_t& b) {
  uint32_t at = Tell();
  // Short path for ReadHeader, which moves through damaged or foreign data one byte at a time.
  if (nBytesLeft && at >= nBufferStart && at < nBufferStart + nBufferCount) {
    b = buffer[at - nBufferStart];
    --nBytesLeft;
    return true;
  }
  return Read(&b, 1) == 1;
}

// Offsets beyond the end land on the end, where reads return nothing.
void LMP3ReadFile::SeekTo(uint32_t offset) { nBytesLeft = nAudioEnd - std::min(offset, nAudioEnd); }

bool LMP3ReadFile::SkipID3v2() {
  uint32_t at = Tell();
  uint8_t h[10];
  if (Read(h, 10) != 10) {
    SeekTo(at);
    return false;
  }
  // The version bytes are never 0xFF and the four size bytes keep their top bit clear, which tells
  // a real tag from audio that happens to contain "ID3".
  bool tag = memcmp(h, "ID3", 3) == 0 && h[4] != 0xFF && h[5] != 0xFF && !((h[6] | h[7] | h[8] | h[9]) & 0x80);
  // Seven bits count per byte: 00 00 02 01 is 2 x 128 + 1 = 257. The ten header bytes are not
  // included, so such a tag spans 267 bytes.
  uint32_t size = (static_cast<uint32_t>(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
  if (!tag || size >= nFileSize) {
    SeekTo(at);
    return false;
  }
  // Summed in 64 bits because a tag near the 4 GB limit could wrap. Failed checks instead restore
  // the position found on entry.
  SeekTo(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + 10 + size, nAudioEnd)));
  return true;
}

// ---- header

bool LMP3Header::ReadHeader(LMP3ReadFile& file) {
  uint8_t b[4];
  iSkipped = 0;
  if (file.Read(b, 4) != 4) return false;
  // Slides a four-byte window over the data until it looks like a Layer III header, and gives up
  // after 65535 steps. The fields other than iSkipped change only on success.
  for (int tries = 0; tries < 65535; ++tries) {
    uint32_t at = file.Tell() - 4;
    // Tags can also sit between frames. Jumping over one avoids false headers in its contents; if
    // it is no valid tag, the search resumes with the bytes after the window.
    if (b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
      file.SeekTo(at);
      if (file.SkipID3v2()) {
        if (file.Read(b, 4) != 4) return false;
        continue;
      }
      file.SeekTo(at + 4);
    }
    // The two version bits map to 0 for MPEG-1, 1 for MPEG-2 and 2 for MPEG-2.5, which is also the
    // number of times the sample rate is halved. The reserved pattern gives 3, which callers have
    // to refuse.
    static const int32_t kVersions[4] = {2, 3, 1, 0};
    int version = kVersions[(b[1] >> 3) & 3];
    int rateIndex = b[2] >> 4;
    // Needs eleven sync bits and Layer III. Bit rate index 0 (free format) and 15 give no frame
    // length from the table, and sample rate index 3 is reserved.
    if (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 1) & 3) == 1 && rateIndex != 0 && rateIndex != 15 &&
        ((b[2] >> 2) & 3) < 3) {
      iVersion = version;
      iProtection = b[1] & 1;
      iBitRate = gMp3BitRates[version == 0 ? 0 : 1][rateIndex] * 1000;
      iSampleRateIndex = (b[2] >> 2) & 3;
      iPadding = (b[2] >> 1) & 1;
      iChannelMode = b[3] >> 6;
      iModeExtension = (b[3] >> 4) & 3;
      nOffset = at;
      // The CRC is consumed here, so the file stands at the side info in both cases. This is why
      // callers subtract 6 instead of 4 when they skip the rest of a frame.
      if (iProtection == 0) {
        uint8_t crc[2];
        file.Read(crc, 2);
      }
      return true;
    }
    b[0] = b[1], b[1] = b[2], b[2] = b[3];
    if (!file.ReadByte(b[3])) return false;
    ++iSkipped;
  }
  return false;
}

int32_t LMP3Header::GetSampleRate() const {
  static const int32_t kRates[3] = {44100, 48000, 32000};
  // For index 0 the shift gives 44100, 22050 or 11025.
  return iSampleRateIndex >= 0 && iSampleRateIndex < 3 ? kRates[iSampleRateIndex] >> iVersion : 0;
}

int32_t LMP3Header::GetFrameLength() const {
  int32_t rate = GetSampleRate();
  if (rate < 1) return 0;
  // MPEG-1 at 128 kbit/s and 44100 Hz gives 144 x 128000 / 44100 = 417 bytes, or 418 with padding.
  // The other versions carry half the samples, hence 72.
  return static_cast<int16_t>((iVersion == 0 ? 144 : 72) * int64_t{iBitRate} / rate + iPadding);
}

int32_t LMP3Header::GetSideInfoLength() const {
  if (iVersion == 0) return IsMono() ? 17 : 32;
  return IsMono() ? 9 : 17;
}

int32_t LMP3Header::GetMainDataLength() const {
  return GetFrameLength() - (iProtection ? 4 : 6) - GetSideInfoLength();
}

// ---- frame cache

void LMP3FrameCache::Init(int32_t totalSamples, int32_t samplesPerFrame) {
  pSlots.reset();
  nSlots = 0;
  // A granularity of 1 keeps FrameFound's division valid even when no table is set up.
  nGranularity = 1;
  nHighest = -1;
  if (samplesPerFrame < 1 || totalSamples < 1) return;
  int64_t slots = totalSamples / samplesPerFrame;
  int32_t granularity = samplesPerFrame;
  // Normally there is one slot per frame; for longer streams each slot covers more samples, so
  // memory stays bounded.
  if (slots > kMaxSlots) {
    slots = kMaxSlots;
    granularity = std::max(1, totalSamples / kMaxSlots);
  }
  if (slots < 1) return;
  pSlots.reset(new (std::nothrow) LMP3FramePosition[static_cast<size_t>(slots)]);
  if (!pSlots) return;
  for (int64_t i = 0; i < slots; ++i) pSlots[i] = {-1, 0};
  nSlots = static_cast<int32_t>(slots);
  nGranularity = granularity;
}

bool LMP3FrameCache::FrameFound(int32_t sample, uint32_t offset) {
  if (sample < 0) return false;
  int32_t slot = sample / nGranularity;
  // Positions past the table still count as new, so the source goes on refining its length
  // estimate there.
  if (slot >= nSlots) return true;
  // The first frame recorded in a slot stays. The false result tells the caller that this stretch
  // is already known.
  if (pSlots[slot].iSample != -1) return false;
  pSlots[slot] = {sample, offset};
  nHighest = std::max(nHighest, slot);
  return true;
}

bool LMP3FrameCache::GetNearestPreviousFrame(int32_t sample, int32_t& frameSample, uint32_t& offset) const {
  if (nSlots < 1 || nHighest < 0 || sample < 0) return false;
  // Starts no higher than the highest filled slot, then walks down over empty ones to the closest
  // recorded frame.
  int32_t slot = std::min({sample / nGranularity, nSlots - 1, nHighest});
  for (; slot >= 0; --slot)
    if (pSlots[slot].iSample != -1) {
      frameSample = pSlots[slot].iSample;
      offset = pSlots[slot].nOffset;
      return true;
    }
  return false;
}

// ---- source

LMP3Source::LMP3Source(const char* path, bool scanToEnd) : LSoundSourceBase(44100, 1, 2097152), file(path) {
  pSynth = std::make_unique<LMP3PolyphaseSynth>();
  pFrame = std::make_unique<int[]>(1152 * 2);
  GetMp3LookUpTable();
  memset(overlap, 0, sizeof(overlap));
  if (!file.IsOpen()) {
    nStatus = LMP3_STATUS_NOT_OPENED;
    return;
  }
  if (!DecodeInitialHeader()) {
    nStatus = LMP3_STATUS_NOT_MP3;
    return;
  }
  // DecodeInitialHeader returns true early for the reserved version, so it is refused here.
  if (firstHeader.iVersion > 2 || firstHeader.iSampleRateIndex == 3 || firstHeader.GetSampleRate() < 1) {
    nStatus = LMP3_STATUS_NOT_MP3;
    return;
  }
  iRate = firstHeader.GetSampleRate();
  nChannels = firstHeader.IsMono() ? 1 : 2;
  bStereo = !firstHeader.IsMono();
  nSamplesPerFrame = firstHeader.iVersion == 0 ? 1152 : 576;
  // An index equal to the frame size means that pFrame holds nothing to deliver.
  iReadIndex = nSamplesPerFrame;
  double perSecond = firstHeader.iVersion == 0 ? 144.0 : 72.0;
  uint32_t audioBytes = file.nAudioEnd - file.nAudioStart;
  if (!bVariableBitRate) {
    dFrameLength = firstHeader.iBitRate * perSecond / iRate;
    // Without a padded frame in the sample, frames are taken to have whole-byte lengths: 417
    // rather than 417.96. Over thousands of frames the fraction would shift computed seek offsets
    // far off.
    if (!bPaddingSeen) dFrameLength = std::floor(dFrameLength);
    iFrameCount = dFrameLength > 0 ? Cap32(std::llround(audioBytes / dFrameLength)) : -1;
  }
  iEndSample = iFrameCount < 0 ? 0 : Cap32(int64_t{iFrameCount} * nSamplesPerFrame);
  // An estimated end may be too low, so the cache then gets room for twice as many samples.
  if (bVariableBitRate)
    cache.Init(Cap32(int64_t{iEndSample} * (bExactFrameCount ? 1 : 2)), nSamplesPerFrame);
  BuildReorderMaps();
  pShared = std::make_unique<LMP3SharedData>();
  // Has to follow the creation of pShared, since Seek returns at once without it. The walk fills
  // the cache and settles the length before returning to the start.
  if (scanToEnd && bVariableBitRate) {
    SeekToEnd();
    Seek(0);
  }
}

LMP3Source::~LMP3Source() = default;

bool LMP3Source::DecodeInitialHeader() {
  if (!file.IsOpen() || !firstHeader.ReadHeader(file)) return false;
  nMinBitRate = static_cast<uint16_t>(firstHeader.iBitRate / 1000);
  if (firstHeader.iVersion > 2) return true;
  uint32_t frameStart = firstHeader.nOffset;
  int32_t frameLength = firstHeader.GetFrameLength();
  int32_t rate = firstHeader.GetSampleRate();
  // The tag lies at header + 4 + side info whether or not there is a CRC. ReadHeader has already
  // taken two bytes in the CRC case, so they come off here.
  file.Skip(static_cast<uint32_t>(firstHeader.GetSideInfoLength() - (firstHeader.iProtection ? 0 : 2)));
  uint32_t tagAt = file.Tell();
  uint8_t tag[4] = {};
  file.Read(tag, 4);
  // A count the audio bytes cannot hold is not taken as exact.
  int64_t smallestFrame = (firstHeader.iVersion == 0 ? 144 * 32000 : 72 * 8000) / rate;
  // At 44100 Hz the smallest MPEG-1 frame is 144 x 32000 / 44100 = 104 bytes, so 1,040,000 audio
  // bytes hold at most 10,000 frames.
  int64_t mostFrames = smallestFrame > 0 ? (file.nAudioEnd - file.nAudioStart) / smallestFrame : 0;
  if (memcmp(tag, "Xing", 4) == 0) {
    uint8_t b[8] = {};
    file.Read(b, 8);
    uint32_t flags = BigEndian32(b), count = BigEndian32(b + 4);
    DecodeLameTag(tagAt + 120);
    // Bit 0 says that a frame count is present. Without it, or with an impossible count, control
    // falls through to the scan of real frames.
    if ((flags & 1) && count <= mostFrames) {
      iFrameCount = static_cast<int32_t>(count);
      bVariableBitRate = bExactFrameCount = true;
      // The tag's own frame holds no sound, so the audio begins at the next one.
      file.nAudioStart = std::min(frameStart + static_cast<uint32_t>(frameLength), file.nAudioEnd);
      file.SeekTo(file.nAudioStart);
      return true;
    }
  } else if (memcmp(tag, "VBRI", 4) == 0) {
    uint8_t b[14] = {};
    file.Read(b, 14);
    uint32_t count = BigEndian32(b + 10);
    if (count <= mostFrames) {
      iFrameCount = static_cast<int32_t>(count);
      bVariableBitRate = bExactFrameCount = true;
      // The count leaves out this frame, so the audio starts after it.
      file.nAudioStart = std::min(frameStart + static_cast<uint32_t>(frameLength), file.nAudioEnd);
      file.SeekTo(file.nAudioStart);
      return true;
    }
  } else if (memcmp(tag, "Info", 4) == 0) {
    DecodeLameTag(tagAt + 120);
  }
  file.SeekTo(frameStart + static_cast<uint32_t>(std::max(frameLength, 1)));
  int64_t sum = 0;
  int n = 0;
  int32_t previous = 0;
  for (; n < 50; ++n) {
    LMP3Header h;
    if (!h.ReadHeader(file)) {
      // A single header with none after it is taken as a chance match. This also keeps n above
      // zero for the average below.
      if (n == 0) return false;
      break;
    }
    sum += h.iBitRate;
    // Rate changes among the first frames after the opening one are ignored; comparison starts
    // with the fifth.
    if (n >= 4 && h.iBitRate != previous) bVariableBitRate = true;
    if (h.iPadding) bPaddingSeen = true;
    previous = h.iBitRate;
    file.Skip(static_cast<uint32_t>(std::max(0, h.GetFrameLength() - (h.iProtection ? 4 : 6))));
  }
  if (bVariableBitRate) {
    bPaddingSeen = false;
    // Stores the average in the first header. At 192 kbit/s and 44100 Hz a frame averages 626.9
    // bytes, so 1,000,000 bytes are estimated as 1595 frames.
    firstHeader.iBitRate = static_cast<int32_t>(sum / n);
    dAverageFrameLength = firstHeader.iBitRate * (firstHeader.iVersion == 0 ? 144.0 : 72.0) / rate;
    iFrameCount = dAverageFrameLength > 0
                      ? Cap32(static_cast<int64_t>((file.nAudioEnd - file.nAudioStart) / dAverageFrameLength))
                      : -1;
  }
  file.SeekTo(0);
  return true;
}

void LMP3Source::DecodeLameTag(uint32_t offset) {
  uint32_t back = file.Tell();
  uint8_t b[28] = {};
  // Starts one byte early so that b[0] is the byte just before "LAME"; the other indexes are
  // shifted by one accordingly.
  file.SeekTo(offset - 1);
  if (file.Read(b, 28) == 28 && memcmp(b + 1, "LAME", 4) == 0) {
    if (b[0] == 57) bHighQuality = false;
    if (b[0] == 58) bHighQuality = true;
    // Values 0 and 255 leave the rate taken from the first frame.
    if (b[21] >= 1 && b[21] <= 254) nMinBitRate = b[21];
    // Two 12-bit counts share three bytes: 24 04 CC gives a delay of 0x240 = 576 and a padding of
    // 0x4CC = 1228.
    iDelay = (b[22] << 4) | (b[23] >> 4);
    iPadding = ((b[23] & 15) << 8) | b[24];
  }
  file.SeekTo(back);
}

bool LMP3Source::DecodeHeader(LMP3SharedData* shared) {
  for (int i = 0; i < 11; ++i) {
    LMP3Header h;
    if (!h.ReadHeader(file)) return false;
    ++shared->nHeadersTried;
    // Version, sample rate and mono or stereo must match the first frame; otherwise the bytes are
    // treated as a false sync and the search goes on, for up to eleven candidates.
    if (h.iVersion == firstHeader.iVersion && h.iSampleRateIndex == firstHeader.iSampleRateIndex &&
        h.IsMono() == firstHeader.IsMono()) {
      shared->header = h;
      return true;
    }
  }
  return false;
}

bool LMP3Source::SkipFrame() {
  if (!DecodeHeader(pShared.get())) return false;
  const LMP3Header& h = pShared->header;
  nFrameStart = h.nOffset;
  // Moves over the body without decoding, subtracting the bytes ReadHeader already consumed.
  file.Skip(static_cast<uint32_t>(std::max(0, h.GetFrameLength() - (h.iProtection ? 4 : 6))));
  nFrameEnd = file.Tell();
  return true;
}

// iPosition counts from the first decoded sample, while callers count from the first one after the
// encoder delay. With a delay of 576, internal 576 is their 0.
int32_t LMP3Source::GetPositionSample() const { return Cap32(int64_t{iPosition} - iDelay); }

int32_t LMP3Source::GetEndSample() const { return Cap32(int64_t{iEndSample} - iDelay - iPadding); }

void LMP3Source::Read(int* out, int frames) {
  if (frames <= 0) return;
  int nch = nChannels;
  if (!pShared || nStatus != LSOUND_STATUS_OK) {
    memset(out, 0, static_cast<size_t>(frames) * nch * sizeof(int));
    return;
  }
  int done = 0;
  // A seek before the start leaves a negative position, which is played as silence until it
  // reaches 0.
  if (iPosition < 0) {
    int n = static_cast<int>(std::min<int64_t>(frames, -int64_t{iPosition}));
    memset(out, 0, static_cast<size_t>(n) * nch * sizeof(int));
    iPosition += n;
    done = n;
  }
  while (done < frames) {
    int want = frames - done;
    if (iPosition >= iEndSample) {
      memset(out + done * nch, 0, static_cast<size_t>(want) * nch * sizeof(int));
      iPosition = LSoundAddFrames(iPosition, want);
      return;
    }
    int toEnd = static_cast<int>(std::min<int64_t>(int64_t{iEndSample} - iPosition, INT32_MAX));
    // Samples left from the last decoded frame go out before another frame is decoded.
    if (iReadIndex < nSamplesPerFrame) {
      int n = std::min({nSamplesPerFrame - iReadIndex, want, toEnd});
      memcpy(out + done * nch, pFrame.get() + iReadIndex * nch, static_cast<size_t>(n) * nch * sizeof(int));
      iReadIndex += n;
      iPosition += n;
      done += n;
      continue;
    }
    // A whole frame can be decoded straight into the caller's buffer if both the request and the
    // remaining stream have room; otherwise it goes through pFrame and the next pass copies a
    // part.
    bool direct = want >= nSamplesPerFrame && toEnd >= nSamplesPerFrame;
    pShared->nPassedOver = 0;
    if (!DecodeFrame(direct ? out + done * nch : pFrame.get(), false)) {
      // The stream ends here.
      iEndSample = iPosition;
      iFrameCount = iPosition / nSamplesPerFrame;
      continue;
    }
    FrameFound(iPosition, pShared->header.nOffset, file.Tell());
    if (direct) {
      iPosition = LSoundAddFrames(iPosition, nSamplesPerFrame);
      done += nSamplesPerFrame;
    } else {
      iReadIndex = 0;
    }
  }
}

bool LMP3Source::GetNearestPreviousFrame(int32_t sample, int32_t& frameSample, uint32_t& offset) const {
  if (!bVariableBitRate) {
    if (dFrameLength <= 0 || sample < 0) return false;
    int64_t index = sample / nSamplesPerFrame;
    // At 417.96 bytes per frame, sample 115200 is frame 100 at byte 41795 after the start. One
    // byte is taken off so that rounding does not land just past the header; ReadHeader then
    // searches forward.
    int64_t at = static_cast<int64_t>(static_cast<double>(index) * dFrameLength) + file.nAudioStart;
    if (index) --at;
    offset = static_cast<uint32_t>(std::min<int64_t>(at, file.nAudioEnd));
    frameSample = Cap32(index * nSamplesPerFrame);
    return true;
  }
  return cache.GetNearestPreviousFrame(sample, frameSample, offset);
}

void LMP3Source::FrameFound(int32_t sample, uint32_t offset, uint32_t endOffset) {
  if (!bVariableBitRate || !cache.FrameFound(sample, offset) || bExactFrameCount) return;
  // The estimate is renewed after more than 115200 further samples, or when the position comes
  // within 8192 samples of the assumed end.
  if (int64_t{sample} - iRefinedAt <= 115200 && int64_t{iEndSample} - sample >= 8192) return;
  int32_t frames = sample / nSamplesPerFrame;
  if (frames < 1 || file.Tell() <= file.nAudioStart) return;
  dAverageFrameLength = static_cast<double>(file.Tell() - file.nAudioStart) / frames;
  double rest = endOffset < file.nAudioEnd ? (file.nAudioEnd - endOffset) / dAverageFrameLength : 0.0;
  // Frames so far, this one, and the remaining bytes at the average length: 100 + 1 + 50000 / 500
  // gives 201.
  iFrameCount = Cap32(int64_t{frames} + 1 + static_cast<int64_t>(rest));
  iEndSample = Cap32(int64_t{iFrameCount} * nSamplesPerFrame);
  iRefinedAt = sample;
}

void LMP3Source::Seek(int32_t sample) {
  if (!pShared || nStatus != LSOUND_STATUS_OK || iEndSample < 1) return;
  int32_t target = Cap32(int64_t{sample} + iDelay);
  if (target == iPosition) return;
  // Drops the buffered frame, which belongs to the old position.
  iReadIndex = nSamplesPerFrame;
  ResetDecoder();
  // No decoding is needed past the end, because Read delivers silence there.
  if (target > iEndSample) {
    iPosition = target;
    return;
  }
  if (target < 1) {
    file.SeekTo(file.nAudioStart);
    iPosition = target;
    return;
  }
  // Decoding starts nine frames early, since a Layer III frame can use main data from earlier
  // frames and overlaps with the one before. Target 20000 at 1152 samples per frame gives 9632.
  int32_t preroll = std::max<int32_t>(0, target - 9 * nSamplesPerFrame);
  int32_t frameSample = 0;
  uint32_t offset = file.nAudioStart;
  if (!GetNearestPreviousFrame(preroll, frameSample, offset)) {
    frameSample = 0;
    offset = file.nAudioStart;
  }
  file.SeekTo(offset);
  iPosition = frameSample;
  bool ended = false;
  // Covers the distance from the known frame by headers alone, recording each frame for later
  // seeks.
  while (iPosition < preroll - nSamplesPerFrame) {
    if (!SkipFrame()) {
      ended = true;
      break;
    }
    FrameFound(iPosition, nFrameStart, nFrameEnd);
    iPosition += nSamplesPerFrame;
  }
  while (!ended) {
    pShared->nPassedOver = 0;
    if (!DecodeFrame(pFrame.get(), false)) break;
    // Frames the decoder reports as passed over still take up time, so the position moves on by
    // them before the result is placed.
    iPosition = Cap32(int64_t{iPosition} + int64_t{pShared->nPassedOver} * nSamplesPerFrame);
    FrameFound(iPosition, pShared->header.nOffset, file.Tell());
    if (target < int64_t{iPosition} + nSamplesPerFrame) {
      // For target 20000 the frame at 19584 holds it, and reading starts at index 416.
      iReadIndex = std::max(0, target - iPosition);
      iPosition = target;
      return;
    }
    iPosition += nSamplesPerFrame;
  }
  // The stream ended before the target: the true end is now known, and the position beyond it
  // reads as silence.
  iEndSample = iPosition;
  iFrameCount = iPosition / nSamplesPerFrame;
  iReadIndex = nSamplesPerFrame;
  iPosition = target;
}

void LMP3Source::SeekToEnd() {
  // Seeking toward an estimated end can move that end, so this repeats until the position catches
  // up, or stops when a seek changes nothing.
  while (GetPositionSample() < GetEndSample()) {
    int32_t before = iPosition;
    Seek(GetEndSample());
    if (iPosition == before) break;
  }
}
