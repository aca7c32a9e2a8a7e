#pragma once
// Already-encoded H.264 and AAC packets in a container written by FFmpeg's
// libavformat, whose bytes go to the program's own output stream T.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "encode/ffmpeg/ffmpeg.h"
#include "encode/multiplexer.h"
#include "encode/videooutputsettings.h"

// The container's format name for the settings, or null when the type has none.
char const* LMultiplexerFFMPEGFormatName(LVideoOutputSettings const& settings);
// The video time base for a frame rate: av_d2q(1 / fps, 1001000), with fps
// first cut to two decimals when the denominator would pass 65535.
AVRational LMultiplexerFFMPEGVideoTimeBase(double fps);
// Samples per frame of a sound codec (stored numbers).
int LMultiplexerFFMPEGSoundFrameSize(int32_t soundCodec, int rate);

// The parts that do not depend on the output stream's type.
class LMultiplexerFFMPEGBase {
 public:
  LVideoOutputSettings const* pSettings;
  LVideoOutputSettings::tagCodecData codec;
  bool bHaveCodec = false;
  char const* pFormatName = nullptr;
  AVOutputFormat const* pFormat = nullptr;
  AVFormatContext* pContext = nullptr;
  AVStream* pVideoStream = nullptr;
  AVStream* pSoundStream = nullptr;
  AVCodecContext* pVideoCodec = nullptr;
  AVCodecContext* pSoundCodec = nullptr;
  int iVideoStream = -1;
  int iSoundStream = -1;

  LMultiplexerFFMPEGBase(LVideoOutputSettings const& settings, char const* fileName);
  ~LMultiplexerFFMPEGBase();
  LMultiplexerFFMPEGBase(const LMultiplexerFFMPEGBase&) = delete;
  LMultiplexerFFMPEGBase& operator=(const LMultiplexerFFMPEGBase&) = delete;

  int AddVideoStream(LVideoFormat const& format);
  int AddSoundStream(int sampleRate, unsigned char channels);
  bool SetExtraDataVideo(unsigned char const* data, int size) { return SetExtraData(pVideoCodec, data, size); }
  bool SetExtraDataSound(unsigned char const* data, int size) { return SetExtraData(pSoundCodec, data, size); }

  // Header through the I/O context; false when FFmpeg refuses it.
  bool InitWith(void* opaque, int (*write)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int));
  // The packet in the stream's time base through FFmpeg; the FFmpeg result.
  int WriteFFMPEGPacket(LMediaPacket const& packet, int stream);
  // Trailer and release.
  void Finish();

 private:
  AVIOContext* pIO = nullptr;
  bool bHeaderWritten = false;
  bool SetExtraData(AVCodecContext* c, unsigned char const* data, int size);
};

template <class T>
class LMultiplexerFFMPEG : public LMultiplexer<T>, public LMultiplexerFFMPEGBase {
 public:
  using LMultiplexer<T>::stream;

  LMultiplexerFFMPEG(LVideoOutputSettings const& settings, T& output, char const* fileName)
      : LMultiplexer<T>(output), LMultiplexerFFMPEGBase(settings, fileName) {}
  ~LMultiplexerFFMPEG() override {
    Finish();
    stream.Close();
  }

  bool Init() override { return InitWith(&stream, write_packet, seek); }

  bool WritePacket(LMediaPacket const& packet, int streamNumber) override {
    if (streamNumber < 0 || (streamNumber != iVideoStream && streamNumber != iSoundStream)) return false;
    if ((streamNumber == iVideoStream ? pVideoStream : pSoundStream) == nullptr || stream.fd == -1) return false;
    if (!packet.pData) return true;
    int result = WriteFFMPEGPacket(packet, streamNumber);
    // A frame FFmpeg refuses is a packet lost: the recording stops here.
    return result >= 0 && stream.fd != -1;
  }

  static int write_packet(void* opaque, uint8_t* buf, int size) {
    T* s = static_cast<T*>(opaque);
    if (!s || s->fd == -1) return -1;
    if (size <= 0) return 0;
    if (s->Write(buf, static_cast<uint32_t>(size)) == static_cast<uint32_t>(size)) return size;
    s->Close();
    return -1;
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    T* s = static_cast<T*>(opaque);
    if (!s || s->fd == -1 || whence != SEEK_SET) return -1;
    if (lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
    return offset;
  }
};
