// The reader's packet loop, its sound side and seeking.
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "base/gen/thread.h"
#include "base/gen/utf8cut.h"
#include "encode/ffmpegsource.h"
#include "sound/soundsample.h"

namespace {

bool IsSet(int64_t t) { return t != AV_NOPTS_VALUE; }

// The sample counters are 32-bit while the arithmetic on them is 64-bit; saturating here keeps a
// huge gap or seek from wrapping round to the opposite sign.
int32_t ClampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Loops that wait for a packet give up after this many reads that bring nothing.
constexpr int kMaxEmptyReads = 100;

}  // namespace

// ---- sound source

LFFMPEGSoundSourceBase::LFFMPEGSoundSourceBase(LCountedPtr<LFFMPEGSourceManagerBase> const& m, int32_t rate,
                                               uint8_t channels)
    : LSoundSourceBase(rate, channels, LSOUND_PEAK_BOUND), manager(m) {}

// The position moves by the frames asked for, not by the frames decoded, because the manager fills
// a shortfall with zeros.
void LFFMPEGSoundSourceBase::Read(int* buffer, int frames) {
  manager.p->Read(buffer, frames);
  iPosition = LSoundAddFrames(iPosition, frames);
}

// The end is not fixed: it is the position plus what is buffered now, and asking may read and
// decode more packets. The manager counts samples over all channels, so 88200 available in stereo
// adds 44100 frames.
int32_t LFFMPEGSoundSourceBase::GetEndSample() const {
  return LSoundAddFrames(iPosition, manager.p->GetSamplesAvailable() / (nChannels ? nChannels : 1));
}

// Only the count restarts here. The container itself is moved by the manager's Seek, which also
// discards the buffered sound.
void LFFMPEGSoundSourceBase::Seek(int32_t) { iPosition = 0; }

bool LFFMPEGSoundSourceBase::IsStreaming() const { return manager.p->IsStreaming(); }

// ---- sound part of the manager

LFFMPEGSourceManagerBase::~LFFMPEGSourceManagerBase() = default;

void LFFMPEGSourceManagerBase::Read(int*, int) {}

// FFmpeg gives the duration in microseconds and may not know it; an unknown or non-positive one
// leaves 0.
void LFFMPEGSourceManagerBase::Opened() {
  iDurationMs = 0;
  if (pFormatContext && IsSet(pFormatContext->duration) && pFormatContext->duration > 0)
    iDurationMs = pFormatContext->duration / 1000;
}

// ---- the manager

LFFMPEGSourceManager::~LFFMPEGSourceManager() {
  FlushPackets();
  LFF_av_free(pConverted);
  pConverted = nullptr;
  pScratch.reset();
  if (pResampler) LFF_swr_free(&pResampler);
  // The decoder context was obtained from a stream of the container, so it is closed before
  // CloseVideo runs.
  if (pSoundCodecContext) LFF_avcodec_close(pSoundCodecContext);
  pSoundCodecContext = nullptr;
  pBucket.reset();
  CloseVideo();
}

// Takes ownership of the node. The front is for a packet the decoder would not take yet, which
// must be decoded before the ones behind it.
void LFFMPEGSourceManager::PushQueue(LAVPacketListable* node, bool front) {
  if (front || !packetQueue.pFirst) {
    node->pNext = packetQueue.pFirst;
    packetQueue.pFirst = node;
    // The tail is null exactly when the queue was empty, so a node put before others leaves the
    // tail alone.
    if (!pQueueLast) pQueueLast = node;
  } else {
    pQueueLast->pNext = node;
    node->pNext = nullptr;
    pQueueLast = node;
  }
  iQueuedBytes += node->packet.size;
}

void LFFMPEGSourceManager::ClearReplay() {
  replay.Clear();
  pReplayLast = nullptr;
  nReplayCount = 0;
  iReplayBytes = 0;
}

// Keeps a copy of the packet, since the caller still frees or requeues its own. Past 256 packets
// or the byte limit the whole recording is given up, because a replay with its beginning or end
// cut off could not rebuild the start of a copy.
void LFFMPEGSourceManager::RecordReplay(AVPacket const& packet) {
  if (nReplayCount >= 256 || iReplayBytes + packet.size > kQueueLimitBytes) {
    ClearReplay();
    bReplayRecording = false;
    return;
  }
  auto* node = new LAVPacketListable;
  if (LFF_av_copy_packet(&node->packet, &packet) < 0) {
    delete node;
    return;
  }
  if (pReplayLast)
    pReplayLast->pNext = node;
  else
    replay.pFirst = node;
  pReplayLast = node;
  ++nReplayCount;
  iReplayBytes += packet.size;
}

// Recording must be on before the base Init runs, so that the packets behind the first picture are
// kept for a copy that starts afterwards.
bool LFFMPEGSourceManager::Init() {
  {
    LLockGuard l(lock);
    ClearReplay();
    bReplayRecording = true;
  }
  return LFFMPEGSourceManagerVideoBase::Init();
}

// Hands the oldest queued packet to the caller, who must then free it or queue it again. Whatever
// the argument held before is released.
bool LFFMPEGSourceManager::ReadVideoPacketFromList(AVPacket& packet) {
  LAVPacketListable* node = packetQueue.pFirst;
  if (!node) return false;
  packetQueue.pFirst = node->pNext;
  if (!packetQueue.pFirst) pQueueLast = nullptr;
  iQueuedBytes -= node->packet.size;
  LFF_av_free_packet(&packet);
  packet = node->packet;  // the node's reference moves over
  // The node's destructor frees its packet, so the node is blanked to keep the buffer now owned by
  // the caller alive.
  node->packet = AVPacket{};
  delete node;
  return true;
}

// Drops the queue and the held packet together: both were read from the same place in the file,
// and keeping either after a seek would mix old packets with new ones.
void LFFMPEGSourceManager::FlushPackets() {
  packetQueue.Clear();
  pQueueLast = nullptr;
  iQueuedBytes = 0;
  LFF_av_free_packet(&heldPacket);
  bPacketHeld = false;
}

// Having read everything is not the end yet: queued packets may still give pictures, and a
// finished picture may be waiting to be fetched.
bool LFFMPEGSourceManager::IsEnd() const { return bEnd && !packetQueue.pFirst && !bFrameReady; }

bool LFFMPEGSourceManager::ReadFrame(LProcessInterface&, LCountedPtr<LFFMPEGSourceManagerVideoBase> const& self,
                                     LVideoFrame& frame, unsigned int timeoutMs) {
  LLockGuard l(lock);
  // A picture left ready by an earlier call is used without decoding another. PrepareFrame takes
  // the same lock again, so the lock must allow re-entry by its own thread.
  if (!bFrameReady && !PrepareFrame(timeoutMs, false, nullptr)) return false;
  AVFrame* picture = GetOutputPicture();
  if (!picture) return false;
  UpdateFormatForLinesize(vfOutput, picture->linesize);
  SetFrame(self, frame, picture);
  // Once a picture has gone out, a copy can no longer start from the recorded packets without
  // going back, so they are dropped and recording stops.
  ClearReplay();
  bReplayRecording = false;
  return frame.imb.IsValid();
}

// Passing a packet switches PrepareFrame from decoding pictures to handing out compressed packets.
// The unlimited wait is still bounded by the count of empty reads.
bool LFFMPEGSourceManager::ReadVideoPacket(LTranscodePacket& packet) {
  return PrepareFrame(LFFMPEG_TIMEOUT_UNLIMITED, false, &packet);
}

// Works in two modes. Without out, the packet goes to the decoder and the result is 0, as the
// caller's loop learns of a picture from bFrameReady. With out, the packet is copied there
// undecoded and the result is 1. When consumed comes back false, the caller must keep the packet
// and offer it again.
int LFFMPEGSourceManager::HandleVideoPacket(AVPacket& packet, LTranscodePacket* out, bool* consumed) {
  int got = 0;
  if (bReplayRecording && !out) RecordReplay(packet);
  ProcessVideoPacket(packet, bTimestampCorrection, out == nullptr, &got, consumed);
  // A packet given again was recorded already.
  if (bReplayRecording && !out && !*consumed && pReplayLast) {
    LAVPacketListable* prev = nullptr;
    // The list is linked one way, so finding the node before the tail takes a walk from the start.
    for (LAVPacketListable* e = replay.pFirst; e && e != pReplayLast; e = e->pNext) prev = e;
    iReplayBytes -= pReplayLast->packet.size;
    --nReplayCount;
    delete pReplayLast;
    pReplayLast = prev;
    if (prev)
      prev->pNext = nullptr;
    else
      replay.pFirst = nullptr;
  }
  if (!out) return 0;
  // The caller may reuse one packet object for many reads, so its previous contents are released
  // before the copy overwrites them.
  LFF_av_free_packet(&out->packet);
  if (LFF_av_copy_packet(&out->packet, &packet) < 0) return 0;
  out->iTimeMs = iCurrentFrameTime;
  bFrameReady = false;
  bFrameOutput = false;
  return 1;
}

// Looks for work in a fixed order: a picture already waiting, then queued packets, then the held
// packet, then a fresh read from the container. Sound packets met on the way are decoded into the
// bucket, so asking for pictures also feeds the sound. False means the end, a time-out, too many
// empty reads or a bucket short of room.
bool LFFMPEGSourceManager::PrepareFrame(unsigned int timeoutMs, bool, LTranscodePacket* out) {
  if (!pFormatContext || !pVideoCodecContext || iVideoStream < 0) return false;
  LLockGuard l(lock);
  if (bFrameReady && out) {
    // The copy wants packets, not the picture decoded for Init or a seek:
    // it starts again with the packets that picture was decoded from.
    bFrameReady = false;
    if (replay.pFirst) {
      // The recording goes in front of the queue, as its packets are older: A, B recorded and C
      // queued become A, B, C. The tail changes only if the queue was empty.
      pReplayLast->pNext = packetQueue.pFirst;
      if (!packetQueue.pFirst) pQueueLast = pReplayLast;
      packetQueue.pFirst = replay.pFirst;
      // Each packet taken from the queue subtracts its size, so the spliced ones must be counted
      // in.
      iQueuedBytes += iReplayBytes;
      replay.pFirst = nullptr;
      pReplayLast = nullptr;
      nReplayCount = 0;
      iReplayBytes = 0;
    }
    bReplayRecording = false;
  }
  if (bFrameReady) {
    bFrameOutput = false;
    return true;
  }
  unsigned int start = LGetTickCountMS();
  int empty = 0;
  for (;;) {
    if (bFrameReady) {
      bFrameOutput = false;
      return true;
    }
    if (bEnd) return false;
    if (timeoutMs != LFFMPEG_TIMEOUT_UNLIMITED) {
      if (LGetTickCountMS() - start > timeoutMs) return false;
    } else if (empty >= kMaxEmptyReads) {
      return false;
    }
    AVPacket queued{};
    if (ReadVideoPacketFromList(queued)) {
      bool consumed = true;
      int r = HandleVideoPacket(queued, out, &consumed);
      // A refused packet returns to the front with its reference moved into the node, so decoding
      // order is kept and it must not be freed here.
      if (!consumed) {
        auto* node = new LAVPacketListable;
        node->packet = queued;
        PushQueue(node, true);
      } else {
        LFF_av_free_packet(&queued);
      }
      if (r) return true;
      continue;
    }
    // Reading on could bring sound that no longer fits, so it stops while less than 1152000 of the
    // 4297728 bytes are free, that is with over 3145728 filled. Queued video was served above and
    // is not held up by this.
    if (iSoundStream >= 0 && pBucket && pBucket->GetItemsWriteAvailable() < 1152000) return false;
    // The held packet is shared with GetSamplesAvailable and outlives the call, so a packet one
    // side could not place is picked up by whichever side comes next.
    if (!bPacketHeld) {
      int r = bInputFinished ? AVERROR_EOF : LFF_av_read_frame(pFormatContext, &heldPacket);
      if (r == AVERROR(EAGAIN)) {
        ++empty;
        continue;
      }
      if (r < 0) {
        // The end, or a damaged file that cannot be read on: drain the decoder.
        LFF_av_free_packet(&heldPacket);
        bInputFinished = true;
        int got = 0;
        if (!out) {
          // A packet without data asks the decoder for pictures it still holds back. While one
          // comes out the loop goes on, and the end is declared when none does.
          AVPacket flush{};
          LFF_av_init_packet(&flush);
          flush.stream_index = iVideoStream;
          ProcessVideoPacket(flush, bTimestampCorrection, true, &got);
        }
        if (!got) {
          bEnd = true;
          // Seek sets bFrameOutput and a delivery clears it, so the last picture is repeated only
          // when nothing was delivered since the seek, not at an ordinary end.
          if (bFrameOutput && !out && pDecodedFrame[iFrameLast] && pDecodedFrame[iFrameLast]->data[0] &&
              OutputVideoFrame()) {
            // A seek past the last picture still shows the last one.
            bFrameOutput = false;
            bFrameReady = true;
            return true;
          }
          return false;
        }
        continue;
      }
      bPacketHeld = true;
      // Packets without bytes count as empty reads too; one with data starts the count afresh.
      empty = heldPacket.size > 0 ? 0 : empty + 1;
    }
    if (heldPacket.stream_index == iVideoStream) {
      bool consumed = true;
      int r = HandleVideoPacket(heldPacket, out, &consumed);
      if (consumed) {
        LFF_av_free_packet(&heldPacket);
        bPacketHeld = false;
      }
      if (r) return true;
      continue;
    }
    if (heldPacket.stream_index == iSoundStream && pSoundCodecContext) {
      // Decoding moves data and size along the packet; they are put back so that it is released in
      // the form it was read.
      uint8_t* data = heldPacket.data;
      int size = heldPacket.size;
      ProcessSoundPacket(heldPacket);
      heldPacket.data = data;
      heldPacket.size = size;
    }
    LFF_av_free_packet(&heldPacket);
    bPacketHeld = false;
  }
}

// For -1 FFmpeg picks the audio stream that goes best with the video. Otherwise n counts audio
// streams only, falling back to the first usable one, then to the first of any kind, then to -1.
// With video at 0, an unusable audio stream at 1 and a usable one at 2, both n = 0 and n = 1 give
// 2.
int LFFMPEGSourceManager::GetSoundStreamIndex(int n) const {
  if (!pFormatContext) return -1;
  if (n == -1) {
    int video = LFF_av_find_best_stream(pFormatContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int s = LFF_av_find_best_stream(pFormatContext, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    return s < 0 ? -1 : s;
  }
  int count = 0, firstUsable = -1, first = -1;
  for (unsigned i = 0; i < pFormatContext->nb_streams; ++i) {
    AVCodecParameters* par = pFormatContext->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    bool usable = par->bit_rate > 0 && par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
    if (first < 0) first = static_cast<int>(i);
    if (usable && firstUsable < 0) firstUsable = static_cast<int>(i);
    // The count rises for unusable streams as well, so an unusable stream does not shift the
    // numbers of those after it.
    if (count++ == n && usable) return static_cast<int>(i);
  }
  return firstUsable >= 0 ? firstUsable : first;
}

// The member is set only after the decoder has opened, so a non-null pSoundCodecContext means an
// open decoder.
bool LFFMPEGSourceManager::OpenSoundDecoder(int stream) {
  AVCodecContext* c = LFF_av_stream_codec(pFormatContext->streams[stream]);
  if (!c) return false;
  const AVCodec* codec = LFF_avcodec_find_decoder(c->codec_id);
  if (!codec || LFF_avcodec_open(c, codec) < 0) return false;
  pSoundCodecContext = c;
  return true;
}

// True has two meanings: with an empty name the decoder is open, with a name it could not be
// opened and that component is the one for this codec. The buffer must hold 260 characters. A
// decoder already open gives false.
bool LFFMPEGSourceManager::GetSoundStreamComponent(int n, char* name) {
  name[0] = 0;
  if (pSoundCodecContext) return false;
  int stream = GetSoundStreamIndex(n);
  if (stream < 0 || !LFF_av_stream_codec(pFormatContext->streams[stream])) return false;
  if (OpenSoundDecoder(stream)) return true;
  const char* component = nullptr;
  switch (pFormatContext->streams[stream]->codecpar->codec_id) {
    case AV_CODEC_ID_AAC: component = "aacdec3"; break;
    case AV_CODEC_ID_AC3: component = "a52dec3"; break;
    case AV_CODEC_ID_AMR_NB: component = "amrdec2"; break;
    default: return false;
  }
  LStringCopyCut(name, component, 260);
  return true;
}

// self must be the counted reference to this very manager, as the source keeps it to hold the
// manager alive. A decoder opened earlier is reused.
LSoundSource LFFMPEGSourceManager::GetSoundSource(LCountedPtr<LFFMPEGSourceManagerBase> const& self, int n) {
  if (!pFormatContext || self.p != this) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  int stream = GetSoundStreamIndex(n);
  if (stream < 0 || !LFF_av_stream_codec(pFormatContext->streams[stream])) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  if (!pSoundCodecContext && !OpenSoundDecoder(stream)) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  AVCodecContext* c = pSoundCodecContext;
  int channels = c->ch_layout.nb_channels;
  // The channel count is stored in 8 bits, and a zero rate or count would break the divisions and
  // time conversions that follow.
  if (c->sample_rate <= 0 || channels <= 0 || channels > 255) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  iSampleRate = c->sample_rate;
  nChannels = static_cast<uint8_t>(channels);
  nChannelLayout = c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? c->ch_layout.u.mask : 0;
  // Without a native channel mask, the usual layout for the channel count stands in, as the
  // resampler is set up from a layout.
  if (nChannelLayout == 0) nChannelLayout = static_cast<uint64_t>(LFF_av_get_default_channel_layout(channels));
  pBucket.reset();
  pBucket = std::make_unique<LRingBufferBytesThreadUnsafe>(kBucketBytes);
  if (!pBucket->pStorage) {
    pBucket.reset();
    return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  }
  // The container's start time is negated so that adding it brings the first times near zero: a
  // start of 1400000 microseconds gives an offset of -1400000.
  if (IsSet(pFormatContext->start_time)) iSoundStartOffset = -pFormatContext->start_time;
  // Set last, once decoder and bucket exist; until then PrepareFrame discards sound packets and
  // GetSamplesAvailable answers 0.
  iSoundStream = stream;
  return LSoundSource(new LFFMPEGSoundSourceBase(self, iSampleRate, nChannels));
}

// Moves the packet's times onto the manager's clock, lines up the first timed packet with the
// video position, and then irons out jumps in the timestamps. It changes the packet, so it must
// run once per packet.
void LFFMPEGSourceManager::SetAudioTimePosition(AVPacket& packet) {
  AVStream* st = pFormatContext->streams[iSoundStream];
  AVRational us{1, 1000000};
  int64_t offset = LFF_av_rescale_q(iSoundStartOffset, us, st->time_base);
  if (IsSet(packet.pts)) packet.pts += offset;
  if (IsSet(packet.dts)) packet.dts += offset;
  if (!bFirstSoundPacketHandled && IsSet(packet.pts)) {
    AVRational perSample{1, iSampleRate};
    int64_t sound = LFF_av_rescale_q(packet.pts, st->time_base, perSample);
    int64_t video = 0;
    if (AVStream* vs = VideoStream()) video = LFF_av_rescale_q(iVideoSeekTimestamp, vs->time_base, perSample);
    if (sound > video) {
      // Padded with silence up to a minute; a longer gap is not filled.
      int64_t gap = sound - video;
      int64_t limit = 60LL * iSampleRate;
      // The sound starts late. The count covers all channels: half a second at 44100 Hz stereo is
      // a gap of 22050 frames and 44100 zeros.
      iSilenceToInsert = ClampToInt32((gap < limit ? gap : limit) * nChannels);
    } else if (sound < video) {
      // The sound starts early. The surplus is added to what Seek may already have asked to drop.
      iSamplesToDrop = ClampToInt32(static_cast<int64_t>(iSamplesToDrop) + (video - sound) * nChannels);
    }
    bFirstSoundPacketHandled = true;
  }
  if (IsSet(packet.dts) && IsSet(iExpectedSoundTime)) {
    int64_t t = LFF_av_rescale_q(packet.dts, st->time_base, us);
    int64_t d = t - iExpectedSoundTime;
    // A step of over ten seconds, or one back past the last packet, is taken as a break in the
    // clock; the 1 allows for rounding. With 5 s expected and 95 s found, d is 90 s: the offset
    // drops by 90 s, this packet lands at 5 s and later ones follow.
    if (d > 10000000 || d < -10000000 || t + 1 < iLastSoundTime) {
      iSoundStartOffset -= d;
      int64_t ds = LFF_av_rescale_q(d, us, st->time_base);
      packet.dts -= ds;
      if (IsSet(packet.pts)) packet.pts -= ds;
    }
  }
  if (IsSet(packet.dts)) {
    // StoreDecodedSound adds the length of the decoded sound to this, so the next packet is
    // compared with where this one ended.
    iLastSoundTime = iExpectedSoundTime = LFF_av_rescale_q(packet.dts, st->time_base, us);
  } else {
    // Without a decoding time the packet is taken to follow straight on from the sound before it.
    if (!IsSet(iExpectedSoundTime)) iExpectedSoundTime = iLastSoundTime;
    iLastSoundTime = iExpectedSoundTime;
  }
}

// Counts samples over all channels. Planar formats keep each channel in its own plane, so there
// the count comes from the frame and not from the bytes.
int LFFMPEGSourceManager::GetSampleAmount(int bytes, AVFrame* frame) const {
  if (!pSoundCodecContext) return bytes / 2;
  AVSampleFormat f = static_cast<AVSampleFormat>(frame->format);
  if (f >= AV_SAMPLE_FMT_U8P && f <= AV_SAMPLE_FMT_DBLP)
    return frame->nb_samples * LFF_av_frame_get_channels(frame);
  int bits = LFF_av_get_bits_per_sample_format(f);
  return bits > 0 ? static_cast<int>(static_cast<int64_t>(bytes) * 8 / bits) : 0;
}

// Leaves packed samples in pConverted, their format in iConvertedFormat and their size in bytes.
// Planar float becomes packed float, planar double also becomes float, and packed 16-bit is copied
// as it is. The frame must have nChannels channels, which StoreDecodedSound checks, as the
// resampler's layout is built for that count.
bool LFFMPEGSourceManager::ProcessSoundData(AVFrame* frame, int* bytes) {
  AVSampleFormat in = static_cast<AVSampleFormat>(frame->format);
  int channels = LFF_av_frame_get_channels(frame);
  // The bucket takes the packed forms of 8-, 16-, 32-bit and float samples;
  // everything else (planar, double, 64-bit) goes through the resampler.
  AVSampleFormat out = LFF_av_get_alt_sample_fmt(in, 0);
  if (out == AV_SAMPLE_FMT_NONE || out == AV_SAMPLE_FMT_NB) out = in;
  if (out == AV_SAMPLE_FMT_DBL || out == AV_SAMPLE_FMT_S64) out = AV_SAMPLE_FMT_FLT;
  if (out != AV_SAMPLE_FMT_U8 && out != AV_SAMPLE_FMT_S16 && out != AV_SAMPLE_FMT_S32 && out != AV_SAMPLE_FMT_FLT)
    return false;
  // An alignment of 1 means no padding, so the byte size converts exactly into a sample count
  // later.
  int size = LFF_av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, out, 1);
  if (size <= 0) return false;
  // The result goes to a local first: if growing fails, pConverted still points to the old buffer
  // and the destructor can free it.
  void* p = LFF_av_fast_realloc(pConverted, &nConvertedSize, static_cast<size_t>(size));
  if (!p) return false;
  pConverted = static_cast<uint8_t*>(p);
  if (out == in) {
    memcpy(pConverted, frame->data[0], static_cast<size_t>(size));
  } else {
    int64_t layout = static_cast<int64_t>(nChannelLayout);
    // The resampler is kept until a format or the rate changes. Input and output rates are equal,
    // so it only converts the sample form.
    if (!pResampler || iResamplerIn != in || iResamplerOut != out || iResamplerRate != frame->sample_rate) {
      if (pResampler) LFF_swr_free(&pResampler);
      pResampler = LFF_swr_alloc_set_opts(nullptr, layout, out, frame->sample_rate, layout, in, frame->sample_rate,
                                          0, nullptr);
      if (!pResampler || LFF_swr_init(pResampler) < 0) {
        if (pResampler) LFF_swr_free(&pResampler);
        return false;
      }
      iResamplerIn = in;
      iResamplerOut = out;
      iResamplerRate = frame->sample_rate;
    }
    uint8_t* outPlanes[1] = {pConverted};
    int n = LFF_swr_convert(pResampler, outPlanes, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                            frame->nb_samples);
    if (n < 0) return false;
    // The size is worked out again from the frames really delivered, which may be fewer than were
    // given.
    size = LFF_av_samples_get_buffer_size(nullptr, channels, n, out, 1);
    if (size < 0) return false;
  }
  iConvertedFormat = out;
  *bytes = size;
  return true;
}

// Turns the converted samples into ints, skips those due to be dropped and writes the rest.
// samples counts all channels.
bool LFFMPEGSourceManager::PutSoundDataIntoBucket(int samples) {
  if (samples <= 0) return true;
  if (static_cast<size_t>(samples) > nScratchSize) {
    pScratch.reset();
    // Size and buffer are cleared together, so a failed allocation does not leave a size that
    // promises memory which is gone.
    nScratchSize = 0;
    pScratch.reset(new (std::nothrow) int[static_cast<size_t>(samples)]);
    if (!pScratch) return false;
    nScratchSize = static_cast<size_t>(samples);
  }
  // FFmpeg's decoders deliver host-order samples of the format they name.
  switch (iConvertedFormat) {
    case AV_SAMPLE_FMT_U8: ConvertSamplesIn<LSFU8>(pScratch.get(), reinterpret_cast<LSFU8*>(pConverted), samples); break;
    case AV_SAMPLE_FMT_S32: ConvertSamplesIn<LSF32>(pScratch.get(), reinterpret_cast<LSF32*>(pConverted), samples); break;
    case AV_SAMPLE_FMT_FLT: ConvertSamplesIn<LSFF32>(pScratch.get(), reinterpret_cast<LSFF32*>(pConverted), samples); break;
    default: ConvertSamplesIn<LSF16>(pScratch.get(), reinterpret_cast<LSF16*>(pConverted), samples); break;
  }
  int first = 0;
  if (iSamplesToDrop > 0) {
    // Dropping can span several frames: with 3000 to drop and frames of 2048, the first vanishes
    // whole and leaves 952, then the second loses 952 and stores 1096.
    first = iSamplesToDrop < samples ? iSamplesToDrop : samples;
    iSamplesToDrop -= first;
  }
  uint64_t bytes = static_cast<uint64_t>(samples - first) * 4;
  // All or nothing: a partial write could split a group of channels and swap them for everything
  // after it.
  if (bytes > pBucket->GetItemsWriteAvailable()) return false;
  pBucket->Write(pScratch.get() + first, static_cast<uint32_t>(bytes));
  return true;
}

bool LFFMPEGSourceManager::StoreDecodedSound(AVFrame* frame) {
  // The bucket holds samples interleaved for nChannels, so a frame with another channel count
  // cannot be mixed in.
  if (LFF_av_frame_get_channels(frame) != nChannels || frame->nb_samples <= 0) return false;
  int bytes = 0;
  if (!ProcessSoundData(frame, &bytes)) return false;
  int bits = LFF_av_get_bits_per_sample_format(iConvertedFormat);
  if (bits <= 0) return false;
  int samples = static_cast<int>(static_cast<int64_t>(bytes) * 8 / bits);
  int64_t perSecond = static_cast<int64_t>(iSampleRate) * nChannels;
  // The clock also moves for samples that are then dropped, as they still take up time in the
  // file. 2048 samples at 44100 Hz stereo add 23219 microseconds.
  if (IsSet(iExpectedSoundTime) && perSecond > 0) iExpectedSoundTime += static_cast<int64_t>(samples) * 1000000 / perSecond;
  return PutSoundDataIntoBucket(samples);
}

// Decodes the whole packet into the bucket, moving its data and size forward on the way. True
// means at least one frame was stored; a decode error or a full bucket abandons the rest of the
// packet.
bool LFFMPEGSourceManager::ProcessSoundPacket(AVPacket& packet) {
  if (!pSoundCodecContext || !pBucket) return false;
  SetAudioTimePosition(packet);
  AVFrame* frame = LFF_avcodec_alloc_frame();
  if (!frame) return false;
  bool stored = false;
  // Each pass either takes bytes of the packet or hands out a waiting frame.
  for (int guard = 0; packet.size > 0 && guard < 1024; ++guard) {
    if (pSoundCodecContext->sample_rate <= 0 || pSoundCodecContext->ch_layout.nb_channels <= 0) break;
    int got = 0;
    int used = LFF_avcodec_decode_audio4(pSoundCodecContext, frame, &got, &packet);
    if (used < 0) {
      // Until something has decoded, a failed packet must not fix the alignment with the video, so
      // the next timed packet does it instead.
      if (!bSoundDecodingSucceeded) bFirstSoundPacketHandled = false;
      break;
    }
    bSoundDecodingSucceeded = true;
    if (used > packet.size) used = packet.size;
    packet.data += used;
    packet.size -= used;
    if (got && frame->nb_samples > 0) {
      if (!StoreDecodedSound(frame)) break;
      stored = true;
    }
  }
  LFF_avcodec_free_frame(&frame);
  return stored;
}

// Draws one held-back frame from the decoder with an empty packet. GetSamplesAvailable calls it
// again as long as it stores something.
bool LFFMPEGSourceManager::FlushSound(AVPacket& packet) {
  if (!pSoundCodecContext || !pBucket) return false;
  AVFrame* frame = LFF_avcodec_alloc_frame();
  if (!frame) return false;
  int got = 0;
  bool stored = false;
  packet.data = nullptr;
  packet.size = 0;
  if (LFF_avcodec_decode_audio4(pSoundCodecContext, frame, &got, &packet) >= 0 && got && frame->nb_samples > 0) {
    int64_t best = LFF_av_frame_get_best_effort_timestamp(frame);
    if (best >= 0) {
      packet.dts = best;
    } else if (IsSet(iExpectedSoundTime)) {
      packet.dts = LFF_av_rescale_q(iExpectedSoundTime, AVRational{1, 1000000},
                                    pFormatContext->streams[iSoundStream]->time_base);
    }
    // The time is already on our clock: take the offset back out first.
    AVStream* st = pFormatContext->streams[iSoundStream];
    if (IsSet(packet.dts) && best < 0)
      packet.dts -= LFF_av_rescale_q(iSoundStartOffset, AVRational{1, 1000000}, st->time_base);
    // With no presentation time, the flushed frame cannot set off the first-packet alignment.
    packet.pts = AV_NOPTS_VALUE;
    SetAudioTimePosition(packet);
    stored = StoreDecodedSound(frame);
  }
  LFF_avcodec_free_frame(&frame);
  return stored;
}

// Reads ahead until half a second is buffered, 44100 samples at 44100 Hz stereo, or until the
// bucket has under 192000 bytes free or the reads bring nothing. The result counts samples over
// all channels, including silence still to be played.
int LFFMPEGSourceManager::GetSamplesAvailable() {
  if (!pFormatContext || iSoundStream < 0 || !pBucket) return 0;
  int empty = 0;
  for (;;) {
    int64_t available;
    uint32_t freeBytes;
    {
      // The lock is taken anew on each pass, which lets a thread reading video in between.
      LLockGuard l(lock);
      available = static_cast<int64_t>(pBucket->GetItemsReadAvailable() / 4) + iSilenceToInsert;
      freeBytes = pBucket->GetItemsWriteAvailable();
    }
    // The silence count goes negative when Read has played zeros ahead of late sound, so the sum
    // can fall below zero.
    int32_t result = ClampToInt32(available < 0 ? 0 : available);
    if (available >= static_cast<int64_t>(iSampleRate) * nChannels / 2 || freeBytes < 192000 ||
        empty >= kMaxEmptyReads)
      return result;
    LLockGuard l(lock);
    if (!bPacketHeld) {
      int r = bInputFinished ? AVERROR_EOF : LFF_av_read_frame(pFormatContext, &heldPacket);
      if (r == AVERROR(EAGAIN)) {
        ++empty;
        continue;
      }
      if (r < 0) {
        LFF_av_free_packet(&heldPacket);
        AVPacket flush{};
        LFF_av_init_packet(&flush);
        if (FlushSound(flush)) continue;
        // The video side drains its own decoder and says when it has ended.
        bInputFinished = true;
        if (!pVideoCodecContext) bEnd = true;
        return result;
      }
      bPacketHeld = true;
      empty = heldPacket.size > 0 ? 0 : empty + 1;
    }
    if (heldPacket.stream_index == iSoundStream) {
      ProcessSoundPacket(heldPacket);
    } else if (heldPacket.stream_index == iVideoStream && pVideoCodecContext) {
      // At the limit the packet stays held rather than being lost; PrepareFrame can take it once
      // the queue has been used up.
      if (iQueuedBytes + heldPacket.size > kQueueLimitBytes) return result;
      auto* node = new LAVPacketListable;
      if (LFF_av_copy_packet(&node->packet, &heldPacket) < 0) {
        delete node;
        return result;
      }
      PushQueue(node, false);
    }
    LFF_av_free_packet(&heldPacket);
    bPacketHeld = false;
  }
}

// Fills the buffer from pending silence, then the bucket, then zeros. It decodes nothing itself,
// so GetSamplesAvailable or PrepareFrame must have filled the bucket before.
void LFFMPEGSourceManager::Read(int* buffer, int frames) {
  if (!pFormatContext || iSoundStream < 0 || !pBucket || frames <= 0) return;
  LLockGuard l(lock);
  iSoundPosition = LSoundAddFrames(iSoundPosition, frames);
  int64_t total = static_cast<int64_t>(frames) * nChannels;
  int64_t done = 0;
  if (iSilenceToInsert > 0) {
    int64_t n = iSilenceToInsert < total ? iSilenceToInsert : total;
    memset(buffer, 0, static_cast<size_t>(n) * sizeof(int));
    iSilenceToInsert -= static_cast<int32_t>(n);
    done = n;
  }
  int64_t want = total - done;
  uint32_t got = pBucket->Read(buffer + done, static_cast<uint32_t>(want * 4)) / 4;
  done += got;
  if (done < total) {
    memset(buffer + done, 0, static_cast<size_t>(total - done) * sizeof(int));
    // Zeros handed out for sound that comes later: the counts come out lower.
    iSilenceToInsert = ClampToInt32(static_cast<int64_t>(iSilenceToInsert) - (total - done));
  }
}

// Goes to a key frame at or before the wanted time, or stays put when reading forward will get
// there, and sets the sound counters to match. The index, if the container has one, decides which.
bool LFFMPEGSourceManager::Seek(int ms) {
  if (!pFormatContext || !pVideoCodecContext || iVideoStream < 0) return false;
  LLockGuard l(lock);
  AVStream* st = VideoStream();
  if (!st || st->time_base.num <= 0 || st->time_base.den <= 0) return false;
  AVRational tb = st->time_base;
  // Turns microseconds on the manager's clock into the stream's own timestamps, taking the start
  // offset back out.
  auto toStream = [&](int64_t us) {
    return LFF_av_rescale_rnd(us, tb.den, static_cast<int64_t>(tb.num) * 1000000, AV_ROUND_ZERO) -
           MicrosecondsToStream(iStartOffset, st);
  };
  int64_t target = toStream(static_cast<int64_t>(ms) * 1000);
  int64_t current = toStream(iLastPictureTime);
  int64_t targetSample = pBucket ? static_cast<int64_t>(ms) * iSampleRate / 1000 : 0;
  int64_t seekTs = target;
  int entries = LFF_avformat_index_get_entries_count(st);
  bool moveContainer = true;
  if (entries > 0) {
    const AVIndexEntry* firstKey = nullptr;
    int firstKeyIndex = -1;
    for (int i = 0; i < entries && !firstKey; ++i) {
      const AVIndexEntry* e = LFF_avformat_index_get_entry(st, i);
      if (e && (e->flags & AVINDEX_KEYFRAME)) firstKey = e, firstKeyIndex = i;
    }
    if (!firstKey) return false;
    if (target < firstKey->timestamp) {
      target = firstKey->timestamp;
      int64_t us = StreamToMicroseconds(target, st) + iStartOffset;
      // The time is rounded to the nearest millisecond: 33367 microseconds give 33 and 33700 give
      // 34.
      ms = ClampToInt32((us >= 0 ? us + 500 : us - 500) / 1000);
      targetSample = pBucket ? static_cast<int64_t>(ms) * iSampleRate / 1000 : 0;
    }
    // Picture and sound must both be at the target already; if only one is, the seek has to go on.
    if (bFrameReady && iCurrentFrameTime == ms && iSoundPosition == targetSample) return true;
    bFrameReady = false;
    bool backwards = targetSample < iSoundPosition || target < current;
    int key = LFF_av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
    if (key < 0) return false;
    const AVIndexEntry* keyEntry = LFF_avformat_index_get_entry(st, key);
    if (!keyEntry) return false;
    int64_t keyMs = (StreamToMicroseconds(keyEntry->timestamp, st) + iStartOffset) / 1000;
    // An entry within 999 ms is sought by its exact timestamp; for one further off, the target
    // itself is passed. For 5000 ms a key at 4200 is used directly, while one at 3000 is not.
    seekTs = (keyMs - ms > 999 || ms - keyMs > 999) ? target : keyEntry->timestamp;
    int currentKey = LFF_av_index_search_timestamp(st, current, AVSEEK_FLAG_BACKWARD);
    if (currentKey < 0) currentKey = firstKeyIndex;
    // When the same key frame serves both places, going back to it would only decode the same
    // pictures again.
    if (!backwards && currentKey == key) {
      moveContainer = false;
      if (pBucket && targetSample > iSoundPosition) {
        int64_t drop = (targetSample - iSoundPosition) * nChannels;
        int block = nChannels * 8192;
        auto scratch = std::make_unique_for_overwrite<int[]>(static_cast<size_t>(block));
        while (drop > 0) {
          uint32_t n = static_cast<uint32_t>(drop < block ? drop : block);
          uint32_t got = pBucket->Read(scratch.get(), n * 4) / 4;
          drop -= got;
          if (got < n) break;
        }
        // What the bucket lacked is dropped as it is decoded. Moving from frame 44100 to 66150 in
        // stereo skips 44100 samples; if 30000 were buffered, 14100 are left for later.
        iSamplesToDrop = ClampToInt32(static_cast<int64_t>(iSamplesToDrop) + drop);
      }
    }
  } else {
    bFrameReady = false;
  }
  if (moveContainer) {
    // This comes before the resets, so a failed move leaves the queue, the bucket and the sound
    // counts as they were.
    if (LFF_av_seek_frame(pFormatContext, iVideoStream, seekTs, AVSEEK_FLAG_BACKWARD) < 0) return false;
    bFirstSoundPacketHandled = false;
    bSoundDecodingSucceeded = true;
    iExpectedSoundTime = AV_NOPTS_VALUE;
    iExpectedPictureTime = AV_NOPTS_VALUE;
    FlushPackets();
    ClearReplay();
    // A copy started after the seek needs the packets from the key frame on, even if a picture was
    // decoded first.
    bReplayRecording = true;
    iSamplesToDrop = 0;
    iSilenceToInsert = 0;
    if (pBucket && iSoundStream >= 0) {
      if (pSoundCodecContext) LFF_avcodec_flush_buffers(pSoundCodecContext);
      pBucket->Reset();
      // The offset is added back because SetAudioTimePosition compares this with packet times
      // already moved onto the manager's clock.
      iVideoSeekTimestamp = seekTs + MicrosecondsToStream(iStartOffset, st);
      int64_t seekUs = StreamToMicroseconds(seekTs, st) + iStartOffset;
      // The sound between the key frame and the wanted time must not be heard: from 4200 to 5000
      // ms at 44100 Hz stereo, 70560 samples are dropped.
      int64_t lead = static_cast<int64_t>(ms) * 1000 - seekUs;
      if (lead > 0)
        iSamplesToDrop = ClampToInt32(LFF_av_rescale(lead, static_cast<int64_t>(iSampleRate) * nChannels, 1000000));
    }
    // Without this, pictures held back from the old place would come out first, and a decoder
    // drained at the end would take no new packets.
    LFF_avcodec_flush_buffers(pVideoCodecContext);
  }
  iCurrentFrameTime = ms;
  // Both end flags are cleared even if the container did not move, so that reading resumes after
  // an earlier end.
  bEnd = false;
  bInputFinished = false;
  bFrameOutput = true;
  iSoundPosition = ClampToInt32(targetSample);
  bTimestampCorrection = false;
  return true;
}
