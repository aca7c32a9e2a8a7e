#pragma once
// Pumps an adapted file's video and sound into an output file: frames (or,
// for a lossless copy, compressed video packets) and sound kept in step,
// gaps filled with silence, position and progress reported.
#include <cstdint>

#include "base/gen/process.h"
#include "encode/transcodepacket.h"
#include "sound/soundsource.h"
#include "video/videosource.h"

class LFFMPEGSourceManager;
class LFFMPEGSinkManager;

class LVSPSourceToSink2 {
 public:
  LVideoSource videoSource;
  LVideoSink videoSink;
  LSoundSource soundSource{LSOUND_STATUS_NO_SOURCE};
  LSoundSink soundSink;
  int32_t iEndLimit = 0;        // ms; 0 or less: the whole source
  bool bFramesSkipped = false;  // a frame was not after the last written one
  bool bWriteFailed = false;    // the video sink refused a frame
  int32_t iWrittenLength = 0;   // ms: the video sink's position at the end
  // When set, video is copied packet by packet without decoding. Not owned.
  LFFMPEGSourceManager* pPacketSource = nullptr;
  LFFMPEGSinkManager* pPacketWriter = nullptr;
  AVCodecParserContext* pParser = nullptr;
  bool bLimitSound = true;  // the final sound drain stops at the video's length

  LVSPSourceToSink2() = default;
  LVSPSourceToSink2(const LVSPSourceToSink2&) = delete;
  LVSPSourceToSink2& operator=(const LVSPSourceToSink2&) = delete;
  ~LVSPSourceToSink2() = default;  // the handles release themselves
};

// 0 converted to the end or limit, 1 stopped, 2 the video source or sink
// failed. All four handles are closed on return, which finishes the file.
LProcessResult Process(LProcessInterface& process, LVSPSourceToSink2& job, char const* status);

// The lossless copy's two packet calls.
bool LConvertLoopReadVideoPacket(LFFMPEGSourceManager* source, LTranscodePacket& packet);
bool LConvertLoopWriteVideoPacket(LFFMPEGSinkManager* writer, LTranscodePacket& packet,
                                  AVCodecParserContext* parser);
