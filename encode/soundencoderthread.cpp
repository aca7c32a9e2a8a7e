/*
 * Turns blocks of 16-bit samples into MP3 or AAC packets and hands them to the sink manager. The
 * MP3 path does everything on the caller's thread: a write widens the samples, encodes them and
 * passes on the packets that are ready before it returns. The AAC path is split: writes only feed
 * the encoder, while the object's own thread collects the packets until the end flag is set and
 * the encoder's ring is empty.
 */
#include "encode/soundencoderthread.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "encode/ffmpegsinkmanager.h"
#include "sound/soundsample.h"

namespace {
constexpr int kMP3BufferFrames = 8192;
}

void LSoundEncoderThreadFFMPEGBase::Deliver(LMediaPacket& packet) {
  if (!pManager || packet.nSize == 0) return;
  // The encoders stamp their packets in sample frames; the first ones can lie
  // before 0 by the codec's start-up delay.
  if (packet.iPTS == LMEDIAPACKET_NOTIME)
    pManager->WriteSoundPacket(packet.pData, packet.nSize);
  else
    pManager->WriteSoundPacket(packet.pData, packet.nSize, packet.iPTS);
}

// ---- MP3

LSoundEncoderThreadFFMPEGMP3::LSoundEncoderThreadFFMPEGMP3(LFFMPEGSinkManager* manager, int sampleRate,
                                                           unsigned char channels, int bitRateKbps,
                                                           LMp3EncodeSettings const& settings, bool& failed)
    : LSoundEncoderThreadFFMPEGBase(manager),
      encoder(sampleRate, channels, bitRateKbps, settings, failed),
      iSampleRate(sampleRate),
      nChannels(channels) {
  if (!failed && channels > 0) {
    pSamples.reset(new (std::nothrow) int[static_cast<size_t>(kMP3BufferFrames) * channels]);
    if (!pSamples) failed = true;
  }
  // With 0 channels pSamples stays null, so WriteSound returns before it would divide by a frame
  // size of 0.
  if (channels == 0) failed = true;
}

LSoundEncoderThreadFFMPEGMP3::~LSoundEncoderThreadFFMPEGMP3() {
  StopThreadNow();
}

void LSoundEncoderThreadFFMPEGMP3::PassPackets() {
  LMediaPacket packet;
  while (encoder.GetNextPacket(packet)) Deliver(packet);
}

void LSoundEncoderThreadFFMPEGMP3::WriteSound(void const* samples16, unsigned long bytes) {
  if (!pSamples || !samples16) return;
  unsigned long frameBytes = 2ul * nChannels;
  // A trailing part of a frame is dropped: 10 bytes of stereo, at 4 bytes a frame, give 2 frames.
  unsigned long frames = bytes / frameBytes;
  auto const* in = static_cast<LSF16 const*>(samples16);
  // Larger blocks go through the fixed buffer in pieces: 20000 frames are encoded as 8192, 8192
  // and 3616.
  while (frames > 0) {
    int n = static_cast<int>(std::min<unsigned long>(frames, kMP3BufferFrames));
    int values = n * nChannels;
    memset(pSamples.get(), 0, static_cast<size_t>(values) * sizeof(int));
    ConvertSamplesIn<LSF16>(pSamples.get(), in, values);
    if (!encoder.bFailed) encoder.Encode(pSamples.get(), n);
    in += values;
    frames -= static_cast<unsigned long>(n);
  }
  PassPackets();
}

// The flush comes first because it can release further packets; bFinished is set only after these
// have been passed on.
void LSoundEncoderThreadFFMPEGMP3::EndOfStream() {
  if (!encoder.bFailed) encoder.Flush();
  PassPackets();
  bFinished = true;
}

// ---- AAC

LSoundEncoderThreadFFMPEGAAC::LSoundEncoderThreadFFMPEGAAC(LFFMPEGSinkManager* manager, LQTAACProfile profile,
                                                           int sampleRate, unsigned char channels, int bitRateKbps,
                                                           LQTAudioBitRateMode mode, LQTAudioQualityLevel quality)
    : LSoundEncoderThreadFFMPEGBase(manager),
      encoder(profile, sampleRate, channels, bitRateKbps, mode, quality, true) {}

LSoundEncoderThreadFFMPEGAAC::~LSoundEncoderThreadFFMPEGAAC() { StopThreadNow(); }

int LSoundEncoderThreadFFMPEGAAC::GetExtraInfo(LArray<unsigned char>& out) const {
  // GetExtraData returns null for a failed encoder, so this test has to come before the copy.
  if (encoder.bFailed) return 0;
  out.SetArraySize(2);
  memcpy(out.p, encoder.GetExtraData(), 2);
  return 2;
}

void LSoundEncoderThreadFFMPEGAAC::WriteSound(void const* samples16, unsigned long bytes) {
  // The encoder takes a 32-bit byte count; a larger block is refused, since the cast would cut its
  // length.
  if (encoder.bFailed || !samples16 || bytes > 0xFFFFFFFFul) return;
  encoder.EncodeLSF16(samples16, static_cast<uint32_t>(bytes));
}

void LSoundEncoderThreadFFMPEGAAC::EndOfStream() {
  if (encoder.bFailed) return;
  // The converter drains what is buffered; the flag follows, so the thread
  // sees every packet queued before it ends.
  encoder.Flush();
  bEndOfStream = true;
}

// The flag alone is not enough, as input may still wait in the ring. It is atomic because the
// caller's thread sets it while the encoding thread reads it.
bool LSoundEncoderThreadFFMPEGAAC::IsFinished() const {
  return bEndOfStream.load() && encoder.ring.GetItemsReadAvailable() == 0;
}

void LSoundEncoderThreadFFMPEGAAC::ThreadFunction() {
  LMediaPacket packet;
  // A stop request ends the loop without the final drain, so packets still queued then are not
  // delivered.
  while (!IsToStop()) {
    if (encoder.GetNextPacket(packet)) {
      Deliver(packet);
      continue;
    }
    if (IsFinished()) {
      // Packets queued between the last look and the end flag.
      while (encoder.GetNextPacket(packet)) Deliver(packet);
      break;
    }
    // Nothing yet: one AAC frame lasts about 20 ms.
    ProcessWait(5);
  }
}
