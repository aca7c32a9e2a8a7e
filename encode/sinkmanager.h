#pragma once
// The own writing path: one output file, one video encoder, one sound encoder
// and one multiplexer, fed through a video sink and a sound sink that the
// recording threads write into.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/gen/mutex.h"
#include "base/gen/ptr.h"
#include "encode/mediapacket.h"
#include "encode/multiplexer.h"
#include "encode/multiplexeravi.h"
#include "encode/multiplexerffmpeg.h"
#include "encode/multiplexerts.h"
#include "encode/soundencoder.h"
#include "encode/videoencoderh264.h"
#include "encode/videooutputsettings.h"
#include "sound/soundsource.h"
#include "video/subtitle.h"
#include "video/videosource.h"

enum : int32_t {
  LSINKMANAGER_MUX_NONE = -1,
  LSINKMANAGER_MUX_AVI = 0,
  LSINKMANAGER_MUX_FFMPEG = 1,
  LSINKMANAGER_MUX_TS = 3,
};

// Subtitle stream i goes to the multiplexer as stream i + 3.
constexpr int LSINKMANAGER_FIRST_SUBTITLE_STREAM = 3;

// The frame format a video stream is added with: even sizes, top-down rows,
// pixel format 0 and the default row alignment.
LVideoFormat LSinkManagerAdjustVideoFormat(LVideoFormat const& format);

// The sound parameters a sound stream is added with: the codec data's rate and
// channels unless unset; AAC bit rates (kbit/s) capped to 4.5 bits per sample.
struct LSinkManagerSoundParams {
  int32_t iRate = 0;
  uint8_t nChannels = 0;
  uint32_t nBitrate = 0;  // kbit/s
};
LSinkManagerSoundParams LSinkManagerGetSoundParams(LVideoOutputSettings::tagCodecData const& codec, int rate,
                                                   uint8_t channels);

// The settings this path writes: AVI with the own H.264 encoder, BDAV
// transport streams, and H.264 in the containers FFmpeg writes for it.
bool LSinkManagerIsSupported(LVideoOutputSettings const& settings);
bool LSinkManagerIsAVI(LVideoOutputSettings const& settings);
// H.264 in a container of the FFmpeg container writer.
bool LSinkManagerIsFFMPEGContainer(LVideoOutputSettings const& settings);

// The video encoder of the transport-stream and FFmpeg-container kinds, made
// from the codec data; null when there is none, its CRF is not above 0 or
// the encoder failed.
LVideoEncoderQuickTime* LSinkManagerMakeCodecDataVideoEncoder(LVideoOutputSettings const& settings,
                                                              LVideoFormat const& format, bool startCodes);
// The LPCM encoder of transport streams (24 bits, Blu-ray header).
LSoundEncoder* LSinkManagerMakeTSSoundEncoder(LSinkManagerSoundParams const& params);
// The AAC encoder of the FFmpeg-container kind.
LSoundEncoderAAC* LSinkManagerMakeAACSoundEncoder(LSinkManagerSoundParams const& params, bool header);

// The AVI video stream: the H.264 encoder (null when it failed) and the
// format record for the multiplexer.
LVideoEncoderQuickTime* LSinkManagerMakeAVIVideoEncoder(LVideoOutputSettings const& settings,
                                                        LVideoFormat const& format, BITMAPINFOHEADER& bih);
// The AVI sound stream: the MP3 encoder (null when it failed) and its format record.
LSoundEncoder* LSinkManagerMakeAVISoundEncoder(LSinkManagerSoundParams const& params, MPEGLAYER3WAVEFORMAT& wf);

// The output stream, given no notify handler when its type takes one.
template <class S>
S LSinkManagerMakeStream() {
  if constexpr (std::is_constructible_v<S, std::nullptr_t>)
    return S(nullptr);
  else
    return S();
}

template <class T> class LSinkManagerVideoBase;
template <class T> class LSinkManagerSoundBase;

template <class T>
class LSinkManager {
 public:
  // Atomic: the two sinks hold the manager and are released on different threads.
  std::atomic<uint32_t> nRefCount{1};
  LVideoOutputSettings settings;
  bool bThreads;  // kept for the opener: more than one encoder thread may be used
  int32_t iMultiplexerKind = LSINKMANAGER_MUX_NONE;
  LVideoEncoder* pVideoEncoder = nullptr;
  LSoundEncoder* pSoundEncoder = nullptr;
  LMultiplexer<T>* pMultiplexer = nullptr;
  int32_t iVideoStream = -1;
  int32_t iSoundStream = -1;
  bool bFirstFrameWritten = false;
  T stream = LSinkManagerMakeStream<T>();
  // Video and sound may be written from two threads into one multiplexer.
  LLockObject packetLock;

  // An open failure leaves the stream closed; every later write then fails.
  LSinkManager(LVideoOutputSettings const& outputSettings, bool threads, char const* fileName)
      : settings(outputSettings), bThreads(threads) {
    if (fileName) (void)stream.Open(fileName);  // a closed stream fails its writes
    if (LSinkManagerIsAVI(settings)) {
      pMultiplexer = new LMultiplexerAVI<T>(stream);
      iMultiplexerKind = LSINKMANAGER_MUX_AVI;
    } else if (LMultiplexerTS<T>::IsSupported(settings)) {
      pMultiplexer = new LMultiplexerTS<T>(stream, settings, fileName);
      iMultiplexerKind = LSINKMANAGER_MUX_TS;
    } else if (LSinkManagerIsFFMPEGContainer(settings)) {
      pMultiplexer = new LMultiplexerFFMPEG<T>(settings, stream, fileName);
      iMultiplexerKind = LSINKMANAGER_MUX_FFMPEG;
    }
  }

  static bool IsSupported(LVideoOutputSettings const& outputSettings) {
    return LSinkManagerIsSupported(outputSettings);
  }
  LSinkManager(const LSinkManager&) = delete;
  LSinkManager& operator=(const LSinkManager&) = delete;

  // Drains both encoders into the multiplexer, then completes and closes the file.
  virtual ~LSinkManager() {
    if (pVideoEncoder) {
      if (pVideoEncoder->Flush()) {
        auto* encoder = dynamic_cast<LVideoEncoderQuickTime*>(pVideoEncoder);
        auto* mux = dynamic_cast<LMultiplexerFFMPEG<T>*>(pMultiplexer);
        if (encoder && mux && !StartCodes())
          mux->SetExtraDataVideo(encoder->GetExtraData(), static_cast<int>(encoder->GetExtraDataSize()));
        Drain(*pVideoEncoder, iVideoStream);
      }
      delete pVideoEncoder;
      pVideoEncoder = nullptr;
    }
    if (pSoundEncoder) {
      if (pSoundEncoder->Flush()) Drain(*pSoundEncoder, iSoundStream);
      delete pSoundEncoder;
      pSoundEncoder = nullptr;
    }
    delete pMultiplexer;
    pMultiplexer = nullptr;
  }

  // Stores the container in the video encoder, which prepares its subtitle streams.
  void SetSubtitleContainer(LSubtitleContainer* container) {
    if (!pVideoEncoder) return;
    pVideoEncoder->pSubtitles = container;
    pVideoEncoder->InitSubtitles();
  }

  bool Init() { return pMultiplexer && pMultiplexer->Init(); }

  // An empty sink when the stream could not be added.
  static LVideoSink GetVideoSink(LCountedPtr<LSinkManager> const& self, LVideoFormat const& format) {
    if (!self.get()) return LVideoSink();
    LVideoFormat adjusted = LSinkManagerAdjustVideoFormat(format);
    if (self->AddVideoStream(adjusted) < 0) return LVideoSink();
    return LVideoSink(new LSinkManagerVideoBase<T>(self, adjusted));
  }
  // The sink takes sound at its own iRate and nChannels, which the codec data
  // may set apart from those asked for (transport streams: 96 kHz stereo);
  // writers convert to them.
  static LSoundSink GetSoundSink(LCountedPtr<LSinkManager> const& self, int sampleRate, uint8_t channels) {
    if (!self.get()) return LSoundSink();
    LVideoOutputSettings::tagCodecData codec;
    if (!self->settings.GetFFMPEGCodecData(codec)) codec = LVideoOutputSettings::tagCodecData();
    LSinkManagerSoundParams params = LSinkManagerGetSoundParams(codec, sampleRate, channels);
    if (self->AddSoundStream(params) < 0) return LSoundSink();
    return LSoundSink(new LSinkManagerSoundBase<T>(self, params.iRate, params.nChannels));
  }

  bool WriteFrame(LVideoFrame const& frame) {
    // A recording that starts late begins with its first picture at time 0.
    if (!bFirstFrameWritten &&
        (iMultiplexerKind == LSINKMANAGER_MUX_AVI || iMultiplexerKind == LSINKMANAGER_MUX_FFMPEG)) {
      if (frame.iTime > 0) {
        LVideoFrame first;
        first.Assign(frame);
        first.iTime = 0;
        if (!EncodeFrame(first)) return false;
      }
      bFirstFrameWritten = true;
    }
    return EncodeFrame(frame);
  }

  bool Write(int const* samples, int count) {
    if (!pSoundEncoder || !pMultiplexer) return false;
    if (!pSoundEncoder->Encode(samples, count)) return false;
    return Drain(*pSoundEncoder, iSoundStream);
  }

  // The one way packets reach the multiplexer.
  bool WritePacket(LMediaPacket const& packet, int streamNumber) {
    LLockGuard guard(packetLock);
    return pMultiplexer && pMultiplexer->WritePacket(packet, streamNumber);
  }

 private:
  // Each kind makes its own encoder and gets its stream number from its
  // multiplexer; the transport-stream and FFmpeg kinds refuse until their
  // writers exist.
  int AddVideoStream(LVideoFormat const& format) {
    if (!pMultiplexer || pVideoEncoder) return -1;
    switch (iMultiplexerKind) {
      case LSINKMANAGER_MUX_AVI: {
        BITMAPINFOHEADER bih{};
        LVideoEncoderQuickTime* encoder = LSinkManagerMakeAVIVideoEncoder(settings, format, bih);
        if (!encoder) return -1;
        int number = static_cast<LMultiplexerAVI<T>*>(pMultiplexer)->AddVideoStream(bih, format.fps);
        if (number < 0) {
          delete encoder;
          return -1;
        }
        pVideoEncoder = encoder;
        iVideoStream = number;
        return number;
      }
      case LSINKMANAGER_MUX_TS: {
        LVideoFormat vf = format;
        if (settings.edit.dFramerate > 0) vf.fps = settings.edit.dFramerate;
        LVideoEncoderQuickTime* encoder = LSinkManagerMakeCodecDataVideoEncoder(settings, vf, true);
        if (!encoder) return -1;
        pVideoEncoder = encoder;
        iVideoStream = 1;
        return 1;
      }
      case LSINKMANAGER_MUX_FFMPEG: {
        const bool startCodes = StartCodes();
        LVideoEncoderQuickTime* encoder = LSinkManagerMakeCodecDataVideoEncoder(settings, format, startCodes);
        if (!encoder) return -1;
        auto* mux = static_cast<LMultiplexerFFMPEG<T>*>(pMultiplexer);
        int number = mux->AddVideoStream(format);
        if (number < 0) {
          delete encoder;
          return -1;
        }
        // FFmpeg's muxers take the parameter sets with the header: the
        // record, or the sets in start-code form for start-code packets.
        if (!startCodes) {
          mux->SetExtraDataVideo(encoder->GetExtraData(), static_cast<int>(encoder->GetExtraDataSize()));
        } else {
          std::vector<uint8_t> sets(encoder->sps.p, encoder->sps.p + encoder->nSPSLength);
          sets.insert(sets.end(), encoder->pps.p, encoder->pps.p + encoder->nPPSLength);
          mux->SetExtraDataVideo(sets.data(), static_cast<int>(sets.size()));
        }
        pVideoEncoder = encoder;
        iVideoStream = number;
        return number;
      }
      default: return -1;
    }
  }
  bool StartCodes() const {
    LVideoOutputSettings::tagCodecData codec;
    return settings.GetFFMPEGCodecData(codec) && codec.qtv.bStartCode;
  }
  int AddSoundStream(LSinkManagerSoundParams const& params) {
    if (!pMultiplexer || pSoundEncoder) return -1;
    switch (iMultiplexerKind) {
      case LSINKMANAGER_MUX_AVI: {
        MPEGLAYER3WAVEFORMAT wf{};
        LSoundEncoder* encoder = LSinkManagerMakeAVISoundEncoder(params, wf);
        if (!encoder) return -1;
        int number = static_cast<LMultiplexerAVI<T>*>(pMultiplexer)->AddSoundStream(wf.wfx);
        if (number < 0) {
          delete encoder;
          return -1;
        }
        pSoundEncoder = encoder;
        iSoundStream = number;
        return number;
      }
      case LSINKMANAGER_MUX_TS: {
        LSoundEncoder* encoder = LSinkManagerMakeTSSoundEncoder(params);
        if (!encoder) return -1;
        pSoundEncoder = encoder;
        iSoundStream = 2;
        return 2;
      }
      case LSINKMANAGER_MUX_FFMPEG: {
        LVideoOutputSettings::tagCodecData codec;
        settings.GetFFMPEGCodecData(codec);
        LSoundEncoderAAC* encoder = LSinkManagerMakeAACSoundEncoder(params, codec.bAACHeader);
        if (!encoder) return -1;
        auto* mux = static_cast<LMultiplexerFFMPEG<T>*>(pMultiplexer);
        int number = mux->AddSoundStream(params.iRate, params.nChannels);
        if (number < 0) {
          delete encoder;
          return -1;
        }
        if (!LMultiplexerFFMPEGHasEditList(mux->pFormatName)) encoder->encoder.StartAtZero();
        if (codec.bAACHeader)
          mux->SetExtraDataSound(encoder->encoder.GetExtraData(), static_cast<int>(encoder->encoder.GetExtraDataSize()));
        pSoundEncoder = encoder;
        iSoundStream = number;
        return number;
      }
      default: return -1;
    }
  }

  bool EncodeFrame(LVideoFrame const& frame) {
    if (!pVideoEncoder || !pMultiplexer) return false;
    if (!pVideoEncoder->Encode(frame)) return false;
    if (!Drain(*pVideoEncoder, iVideoStream)) return false;
    if (LSubtitleContainer* subtitles = pVideoEncoder->pSubtitles) {
      LMediaPacket packet;
      for (int i = 0; i < subtitles->GetCount(); i++) {
        // A lost subtitle does not stop the recording.
        if (pVideoEncoder->EncodeSubtitle(i, frame.iTime, packet))
          WritePacket(packet, i + LSINKMANAGER_FIRST_SUBTITLE_STREAM);
      }
    }
    return true;
  }

  // Passes every queued packet on; false at the first refused one.
  template <class E>
  bool Drain(E& encoder, int streamNumber) {
    LMediaPacket packet;
    while (encoder.GetNextPacket(packet)) {
      if (!WritePacket(packet, streamNumber)) return false;
    }
    return true;
  }
};

template <class T>
class LSinkManagerVideoBase : public LVideoSinkBase {
 public:
  LCountedPtr<LSinkManager<T>> manager;

  // format: the adjusted format the video stream was added with.
  LSinkManagerVideoBase(LCountedPtr<LSinkManager<T>> const& owner, LVideoFormat const& format) : manager(owner) {
    vf = format;
  }
  ~LSinkManagerVideoBase() override = default;

  // Only a frame the manager wrote counts as the last written one.
  bool WriteFrame(LVideoFrame const& frame) override {
    if (Error() || !manager.get()) return false;
    if (!manager->WriteFrame(frame)) return false;
    iPosition = frame.iTime;
    return true;
  }
};

template <class T>
class LSinkManagerSoundBase : public LSoundSinkBase {
 public:
  LCountedPtr<LSinkManager<T>> manager;

  LSinkManagerSoundBase(LCountedPtr<LSinkManager<T>> const& owner, int32_t rate, uint8_t channels)
      : LSoundSinkBase(rate, channels), manager(owner) {}
  ~LSinkManagerSoundBase() override = default;

  // A refused block is not counted and makes the sink unusable, which ends
  // the sound writing as a refused frame ends the video writing.
  void Write(int const* samples, int count) override {
    if (!IsUsable()) return;
    if (!manager.get() || !manager->Write(samples, count)) {
      nErrorFlags |= LSOUND_SINK_UNUSABLE;
      return;
    }
    AddPosition(count);
  }
};

// The manager for a file, as the opener makes it.
template <class T>
class LSinkManagerFile : public LSinkManager<T> {
 public:
  LSinkManagerFile(LVideoOutputSettings const& outputSettings, char const* fileName, bool threads)
      : LSinkManager<T>(outputSettings, threads, fileName) {}
};
