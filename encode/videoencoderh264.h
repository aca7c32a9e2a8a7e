#pragma once
// The H.264 video encoder of the own writers: the system's H.264 encoder
// (reached through the FFmpeg binding) with no frame reordering, and the
// packet rules the multiplexers rely on: display and decode times in the
// time base of the frame rate, flags 3 for I and 4 for P frames, the 'avcC'
// record, and either length-prefixed NAL units or start-code form with the
// parameter sets in front of every I frame.
#include <cstdint>
#include <deque>
#include <memory>

#include "base/gen/array.h"
#include "base/gen/rational.h"
#include "encode/mediapacket.h"
#include "encode/multiplexer.h"
#include "image/imagebuffer.h"
#include "video/videoformat.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

constexpr uint32_t LFOURCC_AVC1 = 0x61766331;  // 'avc1'

// Packet flags of the video encoder (bit 0 is the key-frame bit).
constexpr uint32_t LVIDEOENCODER_FLAGS_I = 3;
constexpr uint32_t LVIDEOENCODER_FLAGS_P = 4;
constexpr uint32_t LVIDEOENCODER_FLAGS_B = 8;

// The encoder's constant-quality factor for the quality values 0 (least),
// 256, 512 (the encoder's default), 768 and 1023 (most); values between are
// interpolated.
double LVideoEncoderH264QualityToCRF(uint32_t quality);

// Encoder threads: the configured count (the usable processors when 0), never
// more than the processors this process may run on, nor than
// kLVideoEncoderH264MaxThreads; at least 1. More threads than that cost
// processor time and memory without keeping a live recording up better.
constexpr int kLVideoEncoderH264MaxThreads = 4;
int LVideoEncoderH264Threads(int configured, int usable);
// The processors this process may run on (at least 1).
int LVideoEncoderH264UsableProcessors();

// Annex B units (start codes) to units behind 4-byte big-endian lengths.
// Answers the bytes written into out (grown as needed).
uint32_t LH264AnnexBToLengthPrefixed(LVector<unsigned char>& out, unsigned char const* data, uint32_t size);

// B8G8R8A8 to video-range YUV420P planes of the same size, chroma from the
// mean of each 2x2 block. False when the picture or the planes do not fit.
bool LVideoEncoderConvertBGRAToYUV420P(LImageBuffer const& src, uint8_t* const planes[3], int const strides[3]);

// Builds the 'avcC' record from Annex B SPS and PPS units; false without both.
bool LH264MakeAvcC(LVector<unsigned char>& out, unsigned char const* annexB, uint32_t size);

class LVideoEncoderQuickTime : public LVideoEncoder {
 public:
  uint32_t nCodecType;
  bool bKeepLengthPrefix;
  bool bError = false;
  std::deque<std::unique_ptr<LMediaPacket>> queue;  // made, not yet taken; oldest first
  int64_t iLastDisplayTime = -1;
  int64_t iRepeatStep = 0;
  LRational timeBase{1, 30};
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  AVCodecContext* pCodec = nullptr;
  AVPacket* pPacket = nullptr;
  // The encoder's own copy of the last picture, converted; repeated for gaps.
  AVFrame* pPicture = nullptr;
  SwsContext* pScale = nullptr;
  int32_t iScaleSource[3] = {-1, 0, 0};  // pixel format, width, height the scaler was made for
  bool bFlushed = false;
  // 'avcC' record and the parameter sets in start-code form.
  LVector<unsigned char> avcC;
  LVector<unsigned char> sps;
  uint16_t nSPSLength = 0;
  LVector<unsigned char> pps;
  uint16_t nPPSLength = 0;
  uint8_t nNALLengthSize = 4;
  // Conversion buffers, reused from packet to packet.
  LVector<unsigned char> lengthPrefixed;
  LVector<unsigned char> startCoded;

  // quality: 0..1023; averageBitrateKbps and maxKeyFrameInterval 0 for the defaults.
  LVideoEncoderQuickTime(LVideoFormat const& format, uint32_t codecType, bool keepLengthPrefix, uint32_t quality,
                         int averageBitrateKbps, int maxKeyFrameInterval);
  ~LVideoEncoderQuickTime() override;

  bool Encode(LVideoFrame const& frame) override { return Encode(frame, false); }
  bool Encode(LVideoFrame const& frame, bool forceKeyFrame);
  bool Flush() override;
  bool GetNextPacket(LMediaPacket& packet) override;

  unsigned char const* GetExtraData() const { return nCodecType == LFOURCC_AVC1 && avcC.Size ? avcC.p : nullptr; }
  uint32_t GetExtraDataSize() const { return nCodecType == LFOURCC_AVC1 ? avcC.Size : 0; }

  // Length-prefixed units to start-code form; the SPS and PPS go in front of
  // a key frame. A length that claims more than remains ends the conversion.
  // Answers the bytes of out that are used.
  static uint32_t ConvertFrameToBSF(LVector<unsigned char>& out, LVideoEncoderQuickTime* enc,
                                    unsigned char const* data, uint32_t size, bool keyFrame);
  // Takes the NAL length size and the parameter sets (start-code form) out of the record.
  static bool ParseAVCDecoderConfigurationRecord(LVideoEncoderQuickTime* enc, unsigned char const* record,
                                                 uint32_t size);

 private:
  bool ConvertPicture(LVideoFrame const& frame);
  bool SendPicture(int64_t pts, bool forceKeyFrame);
  bool ReceivePackets();
  void Queue(std::unique_ptr<LMediaPacket> packet);
};
