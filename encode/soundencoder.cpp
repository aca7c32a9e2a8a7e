/*
 * Turns interleaved int samples into LPCM, AAC or MP3 packets whose times count sound frames at
 * the encoder's input rate. The callers' order is Encode as often as needed, then Flush, with
 * GetNextPacket called until it returns false after either. PCM cuts its packets out of a ring
 * when they are fetched, AAC encodes as soon as a codec frame is full and queues the result, and
 * MP3 hands out whatever bytes its sink holds. StartAtZero, where an encoder has it, belongs
 * before the first sound, because it drops input to make up for the codec's delay.
 */
#include "encode/soundencoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "encode/ffmpeg/ffmpeg.h"

namespace {
// The first character lands in the top byte: 'a', 'a', 'c', ' ' gives 0x61616320.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(c) << 8) |
         static_cast<uint32_t>(d);
}

// A new packet holding a copy of bytes, stamped in frames at 1 / rate.
bool FillPacket(LMediaPacket& packet, uint8_t const* data, uint32_t size, int rate, int64_t pts) {
  uint8_t* p = new (std::nothrow) uint8_t[size ? size : 1];
  if (!p) return false;
  if (size) memcpy(p, data, size);
  // From here the buffer belongs to the packet, so it is not freed in this function.
  packet.SetData(p, size);
  packet.iPTS = pts;
  packet.iTimeBaseNum = 1;
  packet.iTimeBaseDen = rate;
  packet.nFlags = LMEDIAPACKET_KEYFRAME;
  return true;
}
}  // namespace

// ---- PCM

bool LSoundEncoderPCM::Init(int rate, unsigned char channels, int bits, bool header) {
  // All three checks come before the first assignment, so a refused call leaves the encoder as it
  // was.
  if (rate != 48000 && rate != 96000 && rate != 192000) return false;
  if (channels != 1 && channels != 2) return false;
  if (bits != 16 && bits != 24) return false;
  iRate = rate;
  iBits = bits;
  bHeader = header;
  // The header names stereo (channel assignment 3), and so does the transport
  // stream's description of the sound: mono goes out as two equal channels.
  bMonoToStereo = header && channels == 1;
  nChannels = bMonoToStereo ? 2 : channels;
  // For example, 24 bits at 48000 Hz in stereo: 24 * 48000 / 8 * 2 = 288000 bytes per second.
  iByteRate = (bits * rate / 8) * nChannels;
  return true;
}

bool LSoundEncoderPCM::Encode(int const* samples, int frames) {
  if (nChannels == 0 || frames < 0 || (frames > 0 && !samples)) return false;
  // Counts values as they will lie in the ring. Doubled mono has nChannels 2, so 1000 mono frames
  // need room for 2000. A block that does not fit is refused whole, before anything is written.
  uint64_t values = static_cast<uint64_t>(frames) * nChannels;
  if (values > ring.GetItemsWriteAvailable()) return false;
  if (!bMonoToStereo) {
    ring.Write(samples, static_cast<uint32_t>(values));
    return true;
  }
  // Room for 256 doubled frames, so a call with 600 mono frames goes in as 256, 256 and 88.
  int pair[512];
  while (frames > 0) {
    int n = std::min(frames, 256);
    for (int i = 0; i < n; ++i) pair[2 * i] = pair[2 * i + 1] = samples[i];
    ring.Write(pair, static_cast<uint32_t>(2 * n));
    samples += n;
    frames -= n;
  }
  return true;
}

bool LSoundEncoderPCM::Flush() {
  // Does no work itself; it only lets GetNextPacket give out a last, partly filled payload.
  bFlushed = true;
  return true;
}

bool LSoundEncoderPCM::GetNextPacket(LMediaPacket& packet) {
  if (nChannels == 0) return false;
  uint32_t bytesPerSample = static_cast<uint32_t>(iBits / 8);
  // n counts single values, not frames, and is capped at what one payload can hold.
  uint32_t n = std::min(ring.GetItemsReadAvailable(), kPayload / bytesPerSample);
  if (n == 0) return false;
  // Until Flush a short remainder waits in the ring for more sound.
  if (n * bytesPerSample < kPayload && !bFlushed) return false;
  uint32_t headerSize = bHeader ? 4 : 0;
  uint32_t size = headerSize + kPayload;
  uint8_t* data = new (std::nothrow) uint8_t[size];
  if (!data) return false;
  // Leaves zeros, which are silence, behind the samples of a short last payload. The packet size
  // stays the same.
  memset(data, 0, size);
  // Must hold the largest n, which is kPayload / 2 at 16 bits.
  int values[1440];
  ring.Read(values, n);
  if (bHeader) {
    uint8_t freq = iRate == 48000 ? 1 : iRate == 96000 ? 4 : 5;
    // The size is stored high byte first and leaves out the four header bytes.
    data[0] = static_cast<uint8_t>(kPayload >> 8);
    data[1] = static_cast<uint8_t>(kPayload & 0xFF);
    // Channel assignment in the high four bits, rate code in the low four: stereo at 48 kHz gives
    // 0x31, at 96 kHz 0x34.
    data[2] = static_cast<uint8_t>(3 << 4 | freq);
    // The sample size sits in the top two bits, and 0x20 is set only while no frame has gone out.
    // At 24 bits the first packet has 0xE0 and later ones 0xC0.
    data[3] = static_cast<uint8_t>((iBits == 16 ? 1 : 3) << 6 | (nFramesOut == 0 ? 0x20 : 0));
  }
  if (iBits == 16)
    ConvertSamplesOut<LSFBE16>(reinterpret_cast<LSFBE16*>(data + headerSize), values, static_cast<int>(n));
  else
    ConvertSamplesOut<LSFBE24>(reinterpret_cast<LSFBE24*>(data + headerSize), values, static_cast<int>(n));
  packet.SetData(data, size);
  // The time is the number of frames before this packet, so nFramesOut may only grow afterwards.
  packet.iPTS = static_cast<int64_t>(nFramesOut);
  packet.iTimeBaseNum = 1;
  packet.iTimeBaseDen = iRate;
  packet.nFlags = LMEDIAPACKET_KEYFRAME;
  nFramesOut += n / nChannels;
  return true;
}

// ---- codec of the FFmpeg binding

LSoundEncoderQuickTime::LSoundEncoderQuickTime(uint32_t formatId, uint32_t formatFlags, int rate,
                                               unsigned char channels, int kbps, LQTAudioBitRateMode mode,
                                               LQTAudioQualityLevel quality, bool threaded)
    : iRate(rate),
      nChannels(channels),
      iByteRate(kbps * 125),
      nFormatId(formatId),
      nFormatFlags(formatFlags),
      nQuality(quality),
      nBitRateMode(mode),
      ring(static_cast<uint32_t>(channels) * 32768),
      bThreaded(threaded) {
  // A failure is remembered in bFailed, which makes Encode, Flush and GetNextPacket refuse.
  bFailed = !Init();
}

LSoundEncoderQuickTime::~LSoundEncoderQuickTime() {
  // Init can stop at any step, so each pointer is tested before its release.
  if (pFrame) {
    // The planes are ours, not FFmpeg's.
    for (uint8_t*& d : pFrame->data) d = nullptr;
    pFrame->extended_data = nullptr;
    LFF_avcodec_free_frame(&pFrame);
  }
  if (pCodec) LFF_avcodec_free_context(&pCodec);
  // Packets that were never fetched are still owned by the queue.
  while (pQueueHead) {
    LMediaPacket* p = pQueueHead;
    pQueueHead = p->pNext;
    delete p;
  }
}

bool LSoundEncoderQuickTime::Init() {
  // FFmpeg's own AAC encoder stands in for the system's converter. Its
  // bit-rate mode is constant and it has no quality setting, so the mode and
  // quality values are kept but not applied.
  if (nFormatId != FourCC('a', 'a', 'c', ' ')) return false;
  if (iRate < 1 || nChannels < 1 || nChannels > 8 || !ring.pStorage) return false;
  const AVCodec* codec = LFF_avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  pCodec = LFF_avcodec_alloc_context3(codec);
  if (!pCodec) return false;
  pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  pCodec->sample_rate = iRate;
  // Undoes the division by 8 in iByteRate: 128 kbit/s is held as 16000 bytes and becomes 128000
  // bit/s.
  pCodec->bit_rate = static_cast<int64_t>(iByteRate) * 8;
  pCodec->time_base = AVRational{1, iRate};
  pCodec->profile = static_cast<int>(nFormatFlags) - 1;  // FFmpeg counts AAC LC as 1
  if (!LFF_avcodec_set_channels(pCodec, nChannels)) return false;
  if (LFF_avcodec_open(pCodec, codec) < 0) return false;
  // The codec reports its frame size only once open, so the buffers sized from it are allocated
  // after this.
  iFrameSize = pCodec->frame_size > 0 ? pCodec->frame_size : 1024;
  pFrame = LFF_avcodec_alloc_frame();
  if (!pFrame || !LFF_av_frame_set_channels(pFrame, nChannels)) return false;
  size_t values = static_cast<size_t>(iFrameSize) * nChannels;
  pInputChunk.reset(new (std::nothrow) int16_t[values]);
  pPlanes.reset(new (std::nothrow) float[values]);
  // AAC's bound is 6144 bits per channel and frame.
  nMaxOutputPacketSize = std::max<uint32_t>(32768, 6144u * nChannels);
  pOutputBuffer.reset(new (std::nothrow) uint8_t[nMaxOutputPacketSize]);
  if (!pInputChunk || !pPlanes || !pOutputBuffer) return false;
  pFrame->format = AV_SAMPLE_FMT_FLTP;
  pFrame->sample_rate = iRate;
  // The planes share one allocation: with 1024 frames, channel 1 starts at float 1024. AVFrame has
  // eight data pointers, which fits the limit of eight channels above.
  for (int c = 0; c < nChannels; ++c) pFrame->data[c] = reinterpret_cast<uint8_t*>(pPlanes.get() + c * iFrameSize);
  pFrame->extended_data = pFrame->data;
  pFrame->linesize[0] = iFrameSize * static_cast<int>(sizeof(float));
  return true;
}

// Drops as many input frames as the codec puts in front as padding, and lets packet times start at
// 0. With a padding of 1024, input frame 5000 enters the codec as frame 3976 and decodes at 5000
// again, so sound keeps its place without an edit list. Works once, and only before the codec has
// been given a frame.
void LSoundEncoderQuickTime::StartAtZero() {
  if (bStartAtZero || !pCodec || nFramesIn > 0) return;
  bStartAtZero = true;
  nStartUpToDrop = static_cast<uint32_t>(std::max(0, pCodec->initial_padding));
}

// Returns how many of the given frames to skip and lowers the count left. With 1024 to drop, two
// calls of 600 frames skip 600 and then 424.
uint32_t LSoundEncoderQuickTime::TakeStartUp(uint32_t frames) {
  const uint32_t n = std::min(frames, nStartUpToDrop);
  nStartUpToDrop -= n;
  return n;
}

bool LSoundEncoderQuickTime::Encode(int const* samples, int frames) {
  if (bFailed || frames < 0 || (frames > 0 && !samples)) return false;
  const uint32_t dropped = TakeStartUp(static_cast<uint32_t>(frames));
  samples += static_cast<size_t>(dropped) * nChannels;
  frames -= static_cast<int>(dropped);
  int16_t block[4096];
  size_t values = static_cast<size_t>(frames) * nChannels;
  // The ring counts bytes here, two for each 16-bit value.
  if (values * 2 > ring.GetItemsWriteAvailable()) return false;
  while (values > 0) {
    int n = static_cast<int>(std::min<size_t>(values, 4096));
    ConvertSamplesOut<LSF16>(reinterpret_cast<LSF16*>(block), samples, n);
    ring.Write(block, static_cast<uint32_t>(n) * 2);
    samples += n;
    values -= static_cast<size_t>(n);
  }
  return RunConverter();
}

bool LSoundEncoderQuickTime::EncodeLSF16(void const* data, uint32_t bytes) {
  if (bFailed || bytes > ring.GetItemsWriteAvailable()) return false;
  const uint32_t frameBytes = 2u * nChannels;
  // Works in whole frames, so the channels stay in order after the drop.
  const uint32_t dropped = TakeStartUp(bytes / frameBytes) * frameBytes;
  data = static_cast<uint8_t const*>(data) + dropped;
  bytes -= dropped;
  ring.Write(data, bytes);
  return RunConverter();
}

bool LSoundEncoderQuickTime::Flush() {
  if (bFailed) return false;
  // Set before the converter runs, so that this very run also takes the last partial frame and
  // drains the codec.
  bFlushed = true;
  return RunConverter();
}

// Appends at the tail, so packets leave in the order they were encoded. The packet's pNext must be
// null, as the walk in CountQueued ends there.
void LSoundEncoderQuickTime::Queue(LMediaPacket* p) {
  if (bThreaded) lock.Lock();
  if (pQueueTail) pQueueTail->pNext = p;
  else pQueueHead = p;
  pQueueTail = p;
  if (bThreaded) lock.Unlock();
}

// One codec frame in (null drains), whatever packet comes out queued.
bool LSoundEncoderQuickTime::EncodeChunk(int frames) {
  AVFrame* in = nullptr;
  if (frames > 0) {
    int16_t const* s = pInputChunk.get();
    // Splits the interleaved chunk into one plane per channel and scales it to floats: -32768
    // becomes -1.0 and 32767 just under 1.0.
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < nChannels; ++c) pPlanes[c * iFrameSize + i] = static_cast<float>(*s++) * (1.0f / 32768.0f);
    pFrame->nb_samples = frames;
    pFrame->pts = static_cast<int64_t>(nFramesIn);
    nFramesIn += static_cast<uint64_t>(frames);
    in = pFrame;
  }
  int size = LFF_avcodec_encode_audio(pCodec, pOutputBuffer.get(), static_cast<int>(nMaxOutputPacketSize), in);
  // Zero bytes means the codec took the input but has no packet yet, which is no failure; a
  // negative size is one.
  if (size <= 0) return size == 0;
  LMediaPacket* p = new (std::nothrow) LMediaPacket;
  if (!p) return false;
  // Each packet covers one codec frame: its time is the frames before it, so a
  // variable bit rate cannot drift from the picture. The codec's first packet
  // decodes to its start-up delay before the first frame given to it, so the
  // times start that far before 0 and the container's edit list skips them.
  const int64_t pts = static_cast<int64_t>(nFramesOut) - (bStartAtZero ? 0 : std::max(0, pCodec->initial_padding));
  if (!FillPacket(*p, pOutputBuffer.get(), static_cast<uint32_t>(size), iRate, pts)) {
    delete p;
    return false;
  }
  // Grows by a full codec frame even if the last input was shorter. With frame size and padding
  // both 1024, packets are stamped -1024, 0, 1024, or 0, 1024, 2048 after StartAtZero.
  nFramesOut += static_cast<uint64_t>(iFrameSize);
  Queue(p);
  return true;
}

bool LSoundEncoderQuickTime::RunConverter() {
  uint32_t bytesPerFrame = 2u * nChannels;
  uint32_t whole = static_cast<uint32_t>(iFrameSize) * bytesPerFrame;
  bool ok = true;
  // Goes on after a failed chunk so the ring still empties. EncodeChunk stands before && ok for
  // that reason: the other way round it would be skipped after the first failure.
  while (ring.GetItemsReadAvailable() >= whole) {
    ring.Read(pInputChunk.get(), whole);
    ok = EncodeChunk(iFrameSize) && ok;
  }
  // Draining happens once; bDrained keeps a second Flush from sending the codec another end of
  // stream.
  if (!bFlushed || bDrained) return ok;
  // Rounds down to whole frames: 10 bytes of stereo give 8. The reset below discards the rest.
  uint32_t rest = ring.GetItemsReadAvailable() / bytesPerFrame * bytesPerFrame;
  if (rest) {
    ring.Read(pInputChunk.get(), rest);
    ok = EncodeChunk(static_cast<int>(rest / bytesPerFrame)) && ok;
  }
  ring.Reset();
  // Drain until the codec has nothing more.
  for (int guard = 0; guard < 64; ++guard) {
    size_t before = CountQueued();
    if (!EncodeChunk(0)) break;
    if (CountQueued() == before) break;
  }
  bDrained = true;
  return ok;
}

size_t LSoundEncoderQuickTime::CountQueued() {
  if (bThreaded) lock.Lock();
  size_t n = 0;
  for (LMediaPacket* p = pQueueHead; p; p = p->pNext) ++n;
  if (bThreaded) lock.Unlock();
  return n;
}

bool LSoundEncoderQuickTime::GetNextPacket(LMediaPacket& packet) {
  if (bFailed) return false;
  if (bThreaded) lock.Lock();
  LMediaPacket* p = pQueueHead;
  if (p) {
    pQueueHead = p->pNext;
    if (!pQueueHead) pQueueTail = nullptr;
  }
  // Once unlinked, the packet is reachable only from this call, so its contents are moved without
  // the lock.
  if (bThreaded) lock.Unlock();
  if (!p) return false;
  packet.iPTS = p->iPTS;
  packet.iDTS = p->iDTS;
  packet.iTimeBaseNum = p->iTimeBaseNum;
  packet.iTimeBaseDen = p->iTimeBaseDen;
  packet.SetData(p->pData, p->nSize);
  packet.nFlags = p->nFlags;
  // The buffer now belongs to the caller's packet; clearing the pointer keeps the delete from
  // freeing it.
  p->pData = nullptr;
  delete p;
  return packet.nSize > 0;
}

// ---- AAC

void LAACMakeAudioSpecificConfig(uint8_t out[2], LQTAACProfile profile, int rate, unsigned char channels) {
  // Lower bounds that map a rate to the nearest standard one's index: 48000 passes 46009 and gets
  // 3, 44100 passes 37566 and gets 4. A rate below 9391 keeps 11, the index of 8000 Hz.
  static const int kThresholds[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
  unsigned index = 11;
  for (unsigned i = 0; i < 11; ++i) {
    if (rate >= kThresholds[i]) {
      index = i;
      break;
    }
  }
  // Eight channels are configuration 7 (7.1); the count itself would not fit
  // the four bits.
  unsigned config = channels == 8 ? 7u : (channels & 0x0Fu);
  // From the top: five bits of profile, four of rate index, four of channel configuration, three
  // zero bits. Profile 2 at 48000 Hz in stereo gives 0x1000 | 0x180 | 0x10 = 0x1190, stored as
  // 0x11, 0x90.
  unsigned v = (profile & 0x1Fu) << 11 | index << 7 | config << 3;
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

LSoundEncoderQuickTimeAAC::LSoundEncoderQuickTimeAAC(LQTAACProfile profile, int rate, unsigned char channels,
                                                     int kbps, LQTAudioBitRateMode mode,
                                                     LQTAudioQualityLevel quality, bool threaded)
    : LSoundEncoderQuickTime(FourCC('a', 'a', 'c', ' '), profile, rate, channels, kbps, mode, quality, threaded),
      nProfile(profile) {
  if (!bFailed) LAACMakeAudioSpecificConfig(aAudioSpecificConfig, profile, rate, channels);
}

LSoundEncoderAAC::LSoundEncoderAAC(int rate, unsigned char channels, int kbps, bool)
    : iRate(rate), nChannels(channels), encoder(LQT_AAC_LC, rate, channels, kbps, 0, LQT_NOT_GIVEN, false) {
  bFailed = encoder.bFailed;
  info.iByteRate = kbps * 125;
  if (!bFailed) info.nExtraDataSize = encoder.GetExtraDataSize();
}

// ---- MP3

LSoundEncoderMP3::LSoundEncoderMP3(int rate, unsigned char channels, int kbps, LMp3EncodeSettings const& settings,
                                   bool& failed)
    : iRate(rate), nChannels(channels), sink(nullptr, settings, rate, channels), iByteRate(kbps * 125) {
  bFailed = sink.bFailed;
  failed = bFailed;
}

void LSoundEncoderMP3::StartAtZero(int outRate) {
  if (nFramesIn > 0 || outRate <= 0) return;
  // LAME's encoder delay (576) and a decoder's (529), then its tag frame: one
  // frame of 1152 samples at the MPEG-1 rates, 576 below.
  const int64_t out = 576 + 529 + (outRate >= 32000 ? 1152 : 576);
  // Converts the delay from output to input frames. At 44100 Hz on both sides it is 576 + 529 +
  // 1152 = 2257; with 96000 Hz in and 48000 Hz out it is 4514.
  nStartUpToDrop = static_cast<uint32_t>(out * iRate / outRate);
}

bool LSoundEncoderMP3::Encode(int const* samples, int frames) {
  if (bFailed) return false;
  // A drop can span several calls. Dropped frames are not added to nFramesIn, so the first sound
  // kept is stamped 0.
  if (nStartUpToDrop > 0 && samples && frames > 0) {
    const int n = static_cast<int>(std::min<uint32_t>(nStartUpToDrop, static_cast<uint32_t>(frames)));
    nStartUpToDrop -= static_cast<uint32_t>(n);
    samples += static_cast<size_t>(n) * nChannels;
    frames -= n;
    if (frames == 0) return true;
  }
  // The bytes held start with what this call's sound produces.
  if (sink.GetOutputSize() == 0) nPacketStart = nFramesIn;
  sink.Write(samples, frames);
  // Counted only after nPacketStart was taken, so a packet's time is the input before the call
  // that produced its first bytes.
  if (frames > 0) nFramesIn += static_cast<uint64_t>(frames);
  return true;
}

bool LSoundEncoderMP3::Flush() {
  if (bFailed) return false;
  // Taken before Close, which may still add bytes: with nothing held, those are stamped with the
  // end of the input.
  if (sink.GetOutputSize() == 0) nPacketStart = nFramesIn;
  sink.Close();
  bFlushed = true;
  return true;
}

bool LSoundEncoderMP3::GetNextPacket(LMediaPacket& packet) {
  if (bFailed || sink.bFailed || sink.GetOutputSize() == 0) return false;
  if (!FillPacket(packet, sink.GetOutput(), sink.GetOutputSize(), iRate, static_cast<int64_t>(nPacketStart)))
    return false;
  // Emptied only after the copy succeeded, so a failed allocation loses no bytes. The empty sink
  // also tells the next Encode to take a new start time.
  sink.ResetOutput();
  return true;
}
