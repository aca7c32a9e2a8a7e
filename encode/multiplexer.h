#pragma once
// The interfaces between the sink manager and its encoders and multiplexers.
#include "encode/mediapacket.h"
#include "video/subtitle.h"
#include "video/videoformat.h"

// Writes packets of the streams into the output stream T.
template <class T>
class LMultiplexer {
 public:
  T& stream;

  explicit LMultiplexer(T& output) : stream(output) {}
  LMultiplexer(const LMultiplexer&) = delete;
  LMultiplexer& operator=(const LMultiplexer&) = delete;
  // Completes the file (indexes, headers, trailer).
  virtual ~LMultiplexer() = default;

  // Writes the file header or prepares the writer; once, after all streams were added.
  virtual bool Init() = 0;
  // False ends the recording's writing.
  virtual bool WritePacket(LMediaPacket const& packet, int stream) = 0;
};

class LVideoEncoder {
 public:
  LSubtitleContainer* pSubtitles = nullptr;  // not owned; null when none

  LVideoEncoder() = default;
  LVideoEncoder(const LVideoEncoder&) = delete;
  LVideoEncoder& operator=(const LVideoEncoder&) = delete;
  virtual ~LVideoEncoder() = default;

  virtual bool Encode(LVideoFrame const& frame) = 0;
  // No more frames; true when the encoder could be drained.
  virtual bool Flush() = 0;
  // False when the queue is empty.
  virtual bool GetNextPacket(LMediaPacket& packet) = 0;
  virtual bool EncodeSubtitle(int /*stream*/, int /*timeMs*/, LMediaPacket& /*packet*/) { return false; }
  virtual bool InitSubtitles() { return false; }
};
