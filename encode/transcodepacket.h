#pragma once
// Packets copied from a source file into an output file without decoding.
#include <cstdint>

#include "encode/ffmpeg/ffmpeg.h"

class LTranscodePacket {
 public:
  AVPacket packet{};
  // Kept for the packet writer.
  int64_t iWriterWord0 = 0;
  int64_t iWriterWord1 = 0;
  int64_t iTimeMs = 0;

  LTranscodePacket() = default;
  ~LTranscodePacket() { LFF_av_free_packet(&packet); }
  LTranscodePacket(const LTranscodePacket&) = delete;
  LTranscodePacket& operator=(const LTranscodePacket&) = delete;
};

// A DVD navigation pack the MPEG-2 writer passes through; the program records
// none, so only the type is known here.
struct NAVPackData {
  uint8_t data[2048];
};
