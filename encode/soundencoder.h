#pragma once
// Sound encoders of the program's own writers: interleaved internal samples in,
// compressed packets out. After each Encode and after Flush the writer takes
// packets until GetNextPacket answers false. Packets carry the time base
// 1 / rate and time stamps that count sample frames.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/gen/mutex.h"
#include "encode/mediapacket.h"
#include "sound/mp3encode.h"
#include "sound/ringbuffer.h"

struct AVCodecContext;
struct AVFrame;

class LSoundEncoder {
 public:
  virtual ~LSoundEncoder() = default;
  // False when the input is refused.
  virtual bool Encode(int const* samples, int frames) = 0;
  // No more input follows; the encoder drains what it holds.
  virtual bool Flush() = 0;
  // True and a packet with data, or false when none is ready.
  virtual bool GetNextPacket(LMediaPacket& packet) = 0;
};

// Big-endian LPCM of 2880-byte payloads, optionally behind the 4-byte Blu-ray
// LPCM header for transport streams.
class LSoundEncoderPCM : public LSoundEncoder {
 public:
  static constexpr uint32_t kPayload = 2880;

  LRingBufferThreadUnsafe<int> ring{384000};
  bool bFlushed = false;
  int32_t iRate = 0;
  int32_t iBits = 0;
  int32_t iByteRate = 0;
  uint8_t nChannels = 0;  // channels in the payload
  uint64_t nFramesOut = 0;
  bool bHeader = false;
  bool bMonoToStereo = false;

  LSoundEncoderPCM() = default;
  // rate 48000, 96000 or 192000; 1 or 2 channels; 16 or 24 bits.
  bool Init(int rate, unsigned char channels, int bits, bool header);
  bool Encode(int const* samples, int frames) override;
  bool Flush() override;
  bool GetNextPacket(LMediaPacket& packet) override;
};

typedef uint32_t LQTAudioBitRateMode;
typedef uint32_t LQTAudioQualityLevel;
typedef uint32_t LQTAACProfile;
constexpr uint32_t LQT_NOT_GIVEN = 0xFFFFFFFFu;
constexpr LQTAACProfile LQT_AAC_LC = 2;

// A sound codec of the FFmpeg binding fed with 16-bit samples through a ring.
class LSoundEncoderQuickTime : public LSoundEncoder {
 public:
  int32_t iRate;
  uint8_t nChannels;
  int32_t iByteRate;
  LMediaPacket* pQueueHead = nullptr;
  LMediaPacket* pQueueTail = nullptr;
  bool bFailed = false;
  bool bFlushed = false;
  uint64_t nFramesOut = 0;  // frames the handed-out packets cover
  uint32_t nFormatId;
  uint32_t nFormatFlags;
  LQTAudioQualityLevel nQuality;
  LQTAudioBitRateMode nBitRateMode;
  LRingBufferThreadUnsafe<unsigned char> ring;
  std::unique_ptr<int16_t[]> pInputChunk;
  std::unique_ptr<uint8_t[]> pOutputBuffer;
  uint32_t nMaxOutputPacketSize = 0;
  bool bThreaded;
  LLockObject lock;
  AVCodecContext* pCodec = nullptr;
  AVFrame* pFrame = nullptr;
  int32_t iFrameSize = 0;  // frames per codec packet
  std::unique_ptr<float[]> pPlanes;  // one codec frame, planar
  uint64_t nFramesIn = 0;
  bool bDrained = false;
  bool bStartAtZero = false;
  uint32_t nStartUpToDrop = 0;  // input frames still to drop

  // For a container whose sound cannot start before the picture: the input's
  // first frames, as many as the codec's start-up delay, are dropped and the
  // packets' times start at 0, so the sound stays in step with the picture.
  void StartAtZero();

  LSoundEncoderQuickTime(uint32_t formatId, uint32_t formatFlags, int rate, unsigned char channels, int kbps,
                         LQTAudioBitRateMode mode, LQTAudioQualityLevel quality, bool threaded);
  ~LSoundEncoderQuickTime() override;

  bool Encode(int const* samples, int frames) override;
  bool EncodeLSF16(void const* data, uint32_t bytes);
  bool Flush() override;
  bool GetNextPacket(LMediaPacket& packet) override;

 protected:
  bool Init();
  // Frames of a block of the given length that start-up still drops.
  uint32_t TakeStartUp(uint32_t frames);
  bool RunConverter();
  bool EncodeChunk(int frames);
  void Queue(LMediaPacket* p);
  size_t CountQueued();
};

class LSoundEncoderQuickTimeAAC : public LSoundEncoderQuickTime {
 public:
  LQTAACProfile nProfile;
  uint8_t aAudioSpecificConfig[2] = {};

  LSoundEncoderQuickTimeAAC(LQTAACProfile profile, int rate, unsigned char channels, int kbps,
                            LQTAudioBitRateMode mode, LQTAudioQualityLevel quality, bool threaded);
  uint32_t GetExtraDataSize() const { return bFailed ? 0 : 2; }
  uint8_t const* GetExtraData() const { return bFailed ? nullptr : aAudioSpecificConfig; }
};

// The AudioSpecificConfig: 5 bits object type, 4 bits frequency index, 4 bits
// channel configuration, 3 zero bits, most significant byte first.
void LAACMakeAudioSpecificConfig(uint8_t out[2], LQTAACProfile profile, int rate, unsigned char channels);

class LSoundEncoderAAC : public LSoundEncoder {
 public:
  struct Info {
    bool bFlag = false;
    int32_t iByteRate = 0;
    int32_t iReserved[2] = {};
    uint32_t nExtraDataSize = 0;
    uint8_t* pExtraData = nullptr;
  };

  bool bFailed;
  int32_t iRate;
  uint8_t nChannels;
  LSoundEncoderQuickTimeAAC encoder;
  Info info;

  LSoundEncoderAAC(int rate, unsigned char channels, int kbps, bool header);
  ~LSoundEncoderAAC() override { delete[] info.pExtraData; }
  bool Encode(int const* samples, int frames) override { return encoder.Encode(samples, frames); }
  bool Flush() override { return encoder.Flush(); }
  bool GetNextPacket(LMediaPacket& packet) override { return encoder.GetNextPacket(packet); }
};

class LSoundEncoderMP3 : public LSoundEncoder {
 public:
  bool bFailed;
  int32_t iRate;
  uint8_t nChannels;
  LMp3EncodeSinkDLL sink;
  bool bFlushed = false;
  int32_t iByteRate;
  uint64_t nFramesIn = 0;     // frames given to LAME
  uint64_t nPacketStart = 0;  // frames given before the bytes held began
  uint32_t nStartUpToDrop = 0;  // input frames still to drop

  LSoundEncoderMP3(int rate, unsigned char channels, int kbps, LMp3EncodeSettings const& settings, bool& failed);
  // For a container without sound times: LAME's stream starts with a frame of
  // its own tag and its encoder's and a decoder's delay, so as many of the
  // input's first frames are dropped and the sound stays in step with the
  // picture. outRate is the rate LAME writes.
  void StartAtZero(int outRate);
  bool Encode(int const* samples, int frames) override;
  bool Flush() override;
  bool GetNextPacket(LMediaPacket& packet) override;
};
