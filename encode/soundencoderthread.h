#pragma once
// MP3 and AAC sound for the FFmpeg writer, encoded by the program's own
// encoders. Each full frame of 16-bit samples comes in through WriteSound and
// the encoded frames go back through LFFMPEGSinkManager::WriteSoundPacket.
// MP3 encodes on the caller's thread; AAC's packets are collected on the
// object's own thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/gen/array.h"
#include "base/gen/thread.h"
#include "encode/soundencoder.h"

class LFFMPEGSinkManager;

class LSoundEncoderThreadFFMPEGBase : public LThread {
 public:
  LFFMPEGSinkManager* pManager;

  explicit LSoundEncoderThreadFFMPEGBase(LFFMPEGSinkManager* manager) : pManager(manager) {}
  ~LSoundEncoderThreadFFMPEGBase() override = default;

  void ThreadFunction() override = 0;
  virtual int GetInputSamplesNumber() const = 0;
  // The codec's extra data; its size, 0 when there is none.
  virtual int GetExtraInfo(LArray<unsigned char>& out) const = 0;
  virtual void WriteSound(void const* samples16, unsigned long bytes) = 0;
  virtual void EndOfStream() = 0;
  virtual bool IsFinished() const = 0;

 protected:
  // Hands a packet on with its time in sample frames.
  void Deliver(LMediaPacket& packet);
};

class LSoundEncoderThreadFFMPEGMP3 : public LSoundEncoderThreadFFMPEGBase {
 public:
  LSoundEncoderMP3 encoder;
  int32_t iSampleRate;
  uint8_t nChannels;
  bool bFinished = false;
  std::unique_ptr<int[]> pSamples;  // 8192 frames of program samples

  LSoundEncoderThreadFFMPEGMP3(LFFMPEGSinkManager* manager, int sampleRate, unsigned char channels,
                               int bitRateKbps, LMp3EncodeSettings const& settings, bool& failed);
  ~LSoundEncoderThreadFFMPEGMP3() override;

  void ThreadFunction() override {}
  int GetInputSamplesNumber() const override { return 1152; }
  int GetExtraInfo(LArray<unsigned char>&) const override { return 0; }
  void WriteSound(void const* samples16, unsigned long bytes) override;
  void EndOfStream() override;
  bool IsFinished() const override { return bFinished; }

 private:
  void PassPackets();
};

class LSoundEncoderThreadFFMPEGAAC : public LSoundEncoderThreadFFMPEGBase {
 public:
  LSoundEncoderQuickTimeAAC encoder;
  std::atomic<bool> bEndOfStream{false};

  LSoundEncoderThreadFFMPEGAAC(LFFMPEGSinkManager* manager, LQTAACProfile profile, int sampleRate,
                               unsigned char channels, int bitRateKbps, LQTAudioBitRateMode mode,
                               LQTAudioQualityLevel quality);
  // Stops the thread before the encoder goes.
  ~LSoundEncoderThreadFFMPEGAAC() override;

  void ThreadFunction() override;
  int GetInputSamplesNumber() const override { return encoder.iFrameSize; }
  int GetExtraInfo(LArray<unsigned char>& out) const override;
  void WriteSound(void const* samples16, unsigned long bytes) override;
  void EndOfStream() override;
  bool IsFinished() const override;
};
