#pragma once
// A sound source over an MPEG audio Layer III file (MPEG-1, 2 and 2.5), with
// its own decoder. Samples come out interleaved at full scale 2^19, truncated
// and not clipped. Files of 4 GiB or more are refused: offsets and sample
// positions are 32-bit.
#include <cstdint>
#include <memory>

#include "base/gen/file.h"
#include "sound/soundsource.h"

enum : uint8_t {
  LMP3_STATUS_NOT_MP3 = 3,     // no usable Layer III stream
  LMP3_STATUS_NOT_OPENED = 4,  // the file did not open
};

// The shared read file with a read buffer and the audio bounds.
class LMP3ReadFile : public LSharedReadFile {
 public:
  uint32_t nFileSize = 0;   // 0 when 4 GiB or more
  uint32_t nBytesLeft = 0;  // up to the audio end
  uint32_t nAudioStart = 0;  // after the ID3v2 tags
  uint32_t nAudioEnd = 0;    // before an ID3v1 tag

  explicit LMP3ReadFile(const char* path);
  uint32_t Read(void* out, uint32_t n);
  bool ReadByte(uint8_t& b);
  uint32_t Tell() const { return nAudioEnd - nBytesLeft; }
  void SeekTo(uint32_t offset);
  void Skip(uint32_t n) { SeekTo(Tell() + (n < nBytesLeft ? n : nBytesLeft)); }
  // Skips an ID3v2 tag that starts here; false, staying here, when there is none.
  bool SkipID3v2();

 private:
  uint8_t buffer[16384];
  uint32_t nBufferStart = 0;
  uint32_t nBufferCount = 0;
  bool Fill(uint32_t offset);
};

struct LMP3Header {
  int32_t iVersion = 0;     // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int32_t iProtection = 1;  // 0: a CRC follows
  int32_t iBitRate = 0;     // bit/s
  int32_t iSampleRateIndex = 0;
  int32_t iPadding = 0;
  int32_t iChannelMode = 0;  // 3 mono
  int32_t iModeExtension = 0;
  int32_t iSkipped = 0;  // bytes passed over before this header
  uint32_t nOffset = 0;  // where it was found (not a field of the file)

  bool ReadHeader(LMP3ReadFile& file);
  int32_t GetSampleRate() const;
  int32_t GetFrameLength() const;
  int32_t GetSideInfoLength() const;
  int32_t GetMainDataLength() const;
  bool IsMono() const { return iChannelMode == 3; }
};

struct LMP3FramePosition {
  int32_t iSample;  // -1: empty
  uint32_t nOffset;
};

class LMP3FrameCache {
 public:
  static constexpr int32_t kMaxSlots = 7456540;
  std::unique_ptr<LMP3FramePosition[]> pSlots;
  int32_t nSlots = 0;
  int32_t nGranularity = 1;
  int32_t nHighest = -1;

  LMP3FrameCache() = default;
  LMP3FrameCache(const LMP3FrameCache&) = delete;
  LMP3FrameCache& operator=(const LMP3FrameCache&) = delete;

  void Init(int32_t totalSamples, int32_t samplesPerFrame);
  bool FrameFound(int32_t sample, uint32_t offset);
  bool GetNearestPreviousFrame(int32_t sample, int32_t& frameSample, uint32_t& offset) const;
};

struct LMP3SideInfo {
  uint16_t part2_3_length;
  uint16_t big_values;
  uint16_t global_gain;
  uint16_t scalefac_compress;
  uint8_t intensity_scale;
  uint8_t window_switching;
  uint8_t block_type;
  uint8_t mixed_block;
  uint8_t table_select[3];
  uint8_t subblock_gain[3];
  uint8_t region0_count;
  uint8_t region1_count;
  uint8_t preflag;
  uint8_t scalefac_scale;
  uint8_t count1_table;
};

// Main data: the reservoir carried over from earlier frames, then this frame's.
class LMP3MainData {
 public:
  static constexpr int kCapacity = 2048;
  uint16_t nLength = 0;
  uint16_t nBitPosition = 0;
  uint8_t data[kCapacity + 16];  // zeros after nLength

  // False when the frame cannot be decoded; what was read still serves the next one.
  bool Load(LMP3ReadFile& file, short& mainDataBegin, short frameMainDataLength, LMP3MainData* previous);
};

struct LMP3SharedData {
  LMP3MainData main;
  LMP3SideInfo side[2][2];  // [granule][channel]
  uint8_t scfsi[2][4];
  LMP3Header header;
  int32_t nHeadersTried = 0;
  uint16_t nMainDataBegin = 0;
  LMP3MainData* pPrevious = &main;
  alignas(16) float spectrum[2][2][576];
  bool bMainDataComplete = true;
  // Per granule and channel: lines that may be non-zero, and the scale factors.
  int32_t nNonZero[2][2];
  uint8_t scaleLong[2][2][22];
  uint8_t scaleShort[2][2][13][3];
  uint8_t slenLong[2][22];  // MPEG-2 intensity: the largest value of each band
  uint8_t slenShort[2][13];
  int32_t nPassedOver = 0;  // frames refused since the last DecodeFrame
};

class LMP3PolyphaseSynth {
 public:
  alignas(16) float v[2][2048];
  int32_t iOffset = 1088;

  LMP3PolyphaseSynth() { Reset(); }
  void Reset();
  // 32 sample frames from one time slot ([2][32] subband samples).
  void Synthesize(float const* slot, int* out, bool stereo);
};

class LMP3Source : public LSoundSourceBase {
 public:
  int32_t iPosition = 0;
  int32_t iEndSample = 0;
  double dFrameLength = 0;
  double dAverageFrameLength = 0;
  bool bStereo = false;
  int32_t iFrameCount = 0;
  bool bVariableBitRate = false;
  bool bExactFrameCount = false;
  bool bPaddingSeen = false;
  bool bHighQuality = true;
  uint16_t nMinBitRate = 160;
  int32_t iDelay = 0;
  int32_t iPadding = 0;
  LMP3ReadFile file;
  std::unique_ptr<LMP3SharedData> pShared;
  std::unique_ptr<LMP3PolyphaseSynth> pSynth;
  LMP3Header firstHeader;
  int32_t iRefinedAt = 0;
  LMP3FrameCache cache;
  std::unique_ptr<int[]> pFrame;  // one decoded frame
  int32_t nSamplesPerFrame = 1152;
  int32_t iReadIndex = 1152;
  alignas(16) float overlap[2][32][18];
  uint16_t reorder[3][576];  // identity, short, mixed

  LMP3Source(const char* path, bool scanToEnd);
  ~LMP3Source() override;

  void Read(int* out, int frames) override;
  int32_t GetPositionSample() const override;
  int32_t GetEndSample() const override;
  void Seek(int32_t sample) override;

  bool GetNearestPreviousFrame(int32_t sample, int32_t& frameSample, uint32_t& offset) const;
  void FrameFound(int32_t sample, uint32_t offset, uint32_t endOffset);
  bool SkipFrame();
  void SeekToEnd();
  bool DecodeInitialHeader();
  void DecodeLameTag(uint32_t offset);
  bool DecodeHeader(LMP3SharedData* shared);
  bool DecodeFrame(int* out, bool);

  // Decoding steps of one frame.
  bool ReadFrameAndDecode(LMP3SharedData* shared);
  bool DecodeSideInformation(LMP3SharedData* shared);
  void DecodeScaleFactors(LMP3SharedData* shared, int gr, int ch);
  void DecodeHuffmanData(LMP3SharedData* shared, int gr, int ch, int* values, uint32_t part3End);
  void RequantizeSpectrum(LMP3SharedData* shared, int gr, int ch, int const* values);
  void JointStereoProcessing(LMP3SharedData* shared, int gr);
  void AliasReduction(LMP3SharedData* shared, int gr, int ch);
  void IMDCTSynthesize(LMP3SharedData* shared, int gr, int ch, float (*slots)[2][32]);
  void ResetDecoder();

 private:
  int BandIndex() const { return firstHeader.iVersion * 3 + firstHeader.iSampleRateIndex; }
  int LongPartEnd() const;  // lines of a mixed block's long part
  void BuildReorderMaps();
  int32_t DecodeInto(int* out);  // samples decoded, 0 at the end
  uint32_t nFrameStart = 0, nFrameEnd = 0;
};
