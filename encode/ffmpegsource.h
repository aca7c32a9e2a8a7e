#pragma once
// The reader of media files: one manager owns the opened container and its
// decoders; the video source and the sound source made from it share it
// through counted references, and the file stays open until the last of them
// (or the last frame handed out) lets go.
//
// Both sources may be read from different threads: every entry that touches
// the container, the packet queue or the sound bucket holds the manager's lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/gen/list.h"
#include "base/gen/mutex.h"
#include "base/gen/process.h"
#include "base/gen/ptr.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/transcodepacket.h"
#include "sound/ringbuffer.h"
#include "sound/soundsource.h"
#include "video/videosource.h"

class LFFMPEGVideoSourceBase;

// A Flash movie's first 8 bytes.
struct LSWFHeader {
  char signature[3] = {};
  uint8_t version = 0;
  uint32_t fileLength = 0;
};

// The bytes after LSWFHeader: the rectangle is stored, not decoded.
struct LSWFMovieHeader {
  uint8_t rect[17] = {};
  uint32_t rectBytes = 0;
  uint16_t frameRate = 0;  // 8.8 fixed point
  uint16_t frameCount = 0;
};

// The time-out that means "wait as long as it takes".
constexpr unsigned int LFFMPEG_TIMEOUT_UNLIMITED = 0xFFFFFFFFu;

class LFFMPEGSourceManagerVideoBase {
 public:
  // Atomic: frames handed out hold references and are dropped on other threads.
  std::atomic<int32_t> nRefCount{1};
  AVFormatContext* pFormatContext = nullptr;
  bool bEnd = true;
  bool bInputFinished = true;
  AVCodecContext* pVideoCodecContext = nullptr;
  int32_t iVideoStream = -1;
  AVFrame* pDecodedFrame[2] = {};
  int32_t iFrameFilling = 0;
  int32_t iFrameLast = 1;
  // Our own pictures are counted buffers: a frame handed out keeps its
  // reference, and the next picture goes into a fresh buffer while it is held.
  AVFrame* pConvertFrame = nullptr;
  AVFrame* pDeinterlaceFrame = nullptr;
  int32_t iDecoderPixelFormat = -1;
  int32_t iConvertPixelFormat = -1;
  AVFrame* pIntermediateFrame = nullptr;
  bool bIntermediateInUse = false;
  SwsContext* pConvertContext = nullptr;
  SwsContext* pIntermediateContext = nullptr;
  int32_t iCurrentFrameTime = 0;
  int64_t iLastPictureTime = 0;
  int64_t iExpectedPictureTime = AV_NOPTS_VALUE;
  bool bFrameReady = false;
  bool bTimestampCorrection = false;
  LVideoFormat vfOutput;
  int32_t iLinesizes[4] = {};
  int64_t iStartOffset = 0;
  bool bFirstPictureSeen = false;
  LFFMPEGVideoSourceBase* pWaitingSource = nullptr;
  bool bUncompressed = false;
  // Reading from memory (tests and the fuzzer): the I/O context we made.
  AVIOContext* pMemoryIO = nullptr;
  const uint8_t* pMemoryData = nullptr;
  size_t nMemorySize = 0;
  size_t nMemoryPosition = 0;

  LFFMPEGSourceManagerVideoBase() = default;
  LFFMPEGSourceManagerVideoBase(const LFFMPEGSourceManagerVideoBase&) = delete;
  LFFMPEGSourceManagerVideoBase& operator=(const LFFMPEGSourceManagerVideoBase&) = delete;
  virtual ~LFFMPEGSourceManagerVideoBase();

  virtual bool ReadFrame(LProcessInterface& pi, LCountedPtr<LFFMPEGSourceManagerVideoBase> const& self,
                         LVideoFrame& frame, unsigned int timeoutMs);
  virtual bool Seek(int ms);
  virtual bool IsEnd() const;
  virtual bool PrepareFrame(unsigned int timeoutMs, bool flag, LTranscodePacket* packet);

  static bool IsFileSupported(char const* path);
  bool Open(char const* path);
  // Reads a file held in memory; the bytes must outlive the manager.
  bool Open(const uint8_t* data, size_t size);

  static int64_t GetEnd(AVFormatContext const* fc, int stream);
  static double GetFramesPerSecond(AVFormatContext const* fc, int stream);
  static LAspectRatio GetAspectRatio(AVFormatContext const* fc, int stream, int width, int height);
  static int GetVideoStreamRotationAngle(AVFormatContext* fc, int stream);
  int GetVideoRotationAngle() const;

  LVideoSource GetVideoSource(LCountedPtr<LFFMPEGSourceManagerVideoBase> const& self);
  virtual bool Init();

  void SetFrame(LCountedPtr<LFFMPEGSourceManagerVideoBase> const& self, LVideoFrame& frame, AVFrame* picture);
  void UpdateFormatForLinesize(LVideoFormat& vf, int* linesizes);
  // The picture to hand out: converted, deinterlaced, intermediate or decoded.
  AVFrame* GetOutputPicture() const;

  // consumed: false when the decoder handed out a waiting picture instead of
  // taking the packet, which must then be given again.
  bool ProcessVideoPacket(AVPacket& packet, bool timestampCorrection, bool decode, int* gotPicture,
                          bool* consumed = nullptr);
  bool OutputVideoFrame();

 protected:
  // Called once the container is open.
  virtual void Opened() {}
  bool OpenContext(AVFormatContext* fc);
  bool OpenSWF(char const* path);
  void CloseVideo();
  AVStream* VideoStream() const;
  bool PrepareConvertFrame(AVFrame*& frame, AVPixelFormat fmt, int width, int height);
  int64_t StreamToMicroseconds(int64_t t, AVStream const* st) const;
  int64_t MicrosecondsToStream(int64_t us, AVStream const* st) const;
};

class LFFMPEGSourceManagerBase : public LFFMPEGSourceManagerVideoBase {
 public:
  int32_t iSoundStream = -1;
  AVCodecContext* pSoundCodecContext = nullptr;
  AVCodecContext* pSoundCodecContextSpare = nullptr;  // stays empty
  std::unique_ptr<LRingBufferBytesThreadUnsafe> pBucket;
  int32_t iSampleRate = 44100;
  uint8_t nChannels = 1;
  uint64_t nChannelLayout = 0;
  int64_t iSoundStartOffset = 0;
  int64_t iDurationMs = 0;

  ~LFFMPEGSourceManagerBase() override;

  virtual int GetSamplesAvailable() { return 0; }
  virtual void Read(int* buffer, int frames);
  virtual bool IsStreaming() const { return false; }

 protected:
  void Opened() override;
};

struct LAVPacketListable : LListable<LAVPacketListable> {
  AVPacket packet{};
  LAVPacketListable() = default;
  ~LAVPacketListable() { LFF_av_free_packet(&packet); }
  LAVPacketListable(const LAVPacketListable&) = delete;
  LAVPacketListable& operator=(const LAVPacketListable&) = delete;
};

class LFFMPEGSourceManager : public LFFMPEGSourceManagerBase {
 public:
  static constexpr uint32_t kBucketBytes = 4297728;
  static constexpr int64_t kQueueLimitBytes = 12499999;

  LList<LAVPacketListable> packetQueue;
  LAVPacketListable* pQueueLast = nullptr;
  int64_t iQueuedBytes = 0;
  AVPacket heldPacket{};
  bool bPacketHeld = false;
  std::unique_ptr<int[]> pScratch;
  size_t nScratchSize = 0;
  uint8_t* pConverted = nullptr;
  unsigned int nConvertedSize = 0;
  LLockObject lock;
  int32_t iSoundPosition = 0;
  int32_t iSamplesToDrop = 0;
  int32_t iSilenceToInsert = 0;
  int64_t iVideoSeekTimestamp = 0;
  bool bFirstSoundPacketHandled = false;
  bool bSoundDecodingSucceeded = false;
  bool bFrameOutput = false;
  int64_t iLastSoundTime = 0;
  int64_t iExpectedSoundTime = AV_NOPTS_VALUE;
  // Kept between frames: planar and other forms to the packed form the bucket takes.
  SwrContext* pResampler = nullptr;
  AVSampleFormat iResamplerIn = AV_SAMPLE_FMT_NONE;
  AVSampleFormat iResamplerOut = AV_SAMPLE_FMT_NONE;
  int iResamplerRate = 0;
  AVSampleFormat iConvertedFormat = AV_SAMPLE_FMT_S16;
  // Video packets decoded before the first picture was handed out: a lossless
  // copy that starts after Init (or a seek) takes them again, so it starts
  // with the key frame instead of after it.
  LList<LAVPacketListable> replay;
  LAVPacketListable* pReplayLast = nullptr;
  int32_t nReplayCount = 0;
  int64_t iReplayBytes = 0;
  bool bReplayRecording = false;

  LFFMPEGSourceManager() = default;
  ~LFFMPEGSourceManager() override;

  bool ReadFrame(LProcessInterface& pi, LCountedPtr<LFFMPEGSourceManagerVideoBase> const& self, LVideoFrame& frame,
                 unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;
  bool PrepareFrame(unsigned int timeoutMs, bool flag, LTranscodePacket* packet) override;
  int GetSamplesAvailable() override;
  void Read(int* buffer, int frames) override;
  bool IsStreaming() const override { return !bInputFinished; }
  bool Init() override;

  int GetSoundStreamIndex(int n) const;
  bool GetSoundStreamComponent(int n, char* name);
  LSoundSource GetSoundSource(LCountedPtr<LFFMPEGSourceManagerBase> const& self, int n);
  bool ReadVideoPacket(LTranscodePacket& packet);
  bool ReadVideoPacketFromList(AVPacket& packet);
  void FlushPackets();

  bool ProcessSoundPacket(AVPacket& packet);
  int GetSampleAmount(int bytes, AVFrame* frame) const;
  bool ProcessSoundData(AVFrame* frame, int* bytes);
  bool PutSoundDataIntoBucket(int samples);
  bool FlushSound(AVPacket& packet);
  void SetAudioTimePosition(AVPacket& packet);

 private:
  bool OpenSoundDecoder(int stream);
  bool StoreDecodedSound(AVFrame* frame);
  void PushQueue(LAVPacketListable* node, bool front);
  void ClearReplay();
  void RecordReplay(AVPacket const& packet);
  // Video packet handling shared by the queue and the container paths;
  // answers 1 to end the loop with success, 0 to go on.
  int HandleVideoPacket(AVPacket& packet, LTranscodePacket* out, bool* consumed);
};

// A frame's picture store over a decoded picture: it holds its own reference
// to the picture and one to the reader, so neither goes while the frame lives.
class LImageBufferStoreFFMPEG : public LImageBufferStore {
 public:
  LCountedPtr<LFFMPEGSourceManagerVideoBase> manager;
  AVFrame* pFrame = nullptr;    // our own reference
  const void* pTag = nullptr;   // the reader's picture it was made from

  LImageBufferStoreFFMPEG(LCountedPtr<LFFMPEGSourceManagerVideoBase> const& m, const AVFrame* picture, bool planar);
  ~LImageBufferStoreFFMPEG() override;
  bool IsCompatibleStore(int id, long tag) const override;
  int GetStoreID() const override { return 3; }
};

class LFFMPEGVideoSourceBase : public LVideoSourceBase {
 public:
  LCountedPtr<LFFMPEGSourceManagerVideoBase> manager;

  LFFMPEGVideoSourceBase(LCountedPtr<LFFMPEGSourceManagerVideoBase> const& m, int32_t endMs);
  ~LFFMPEGVideoSourceBase() override;

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;
};

class LFFMPEGSoundSourceBase : public LSoundSourceBase {
 public:
  LCountedPtr<LFFMPEGSourceManagerBase> manager;
  int32_t iPosition = 0;

  LFFMPEGSoundSourceBase(LCountedPtr<LFFMPEGSourceManagerBase> const& m, int32_t rate, uint8_t channels);

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override { return iPosition; }
  int32_t GetEndSample() const override;
  void Seek(int32_t frame) override;
  bool IsStreaming() const override;
};
