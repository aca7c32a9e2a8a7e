// The lossless copy's packet calls into the FFmpeg reader and writer.
#include "encode/convertloop.h"

bool LConvertLoopReadVideoPacket(LFFMPEGSourceManager* /*source*/, LTranscodePacket& /*packet*/) {
  // The FFmpeg reader's ReadVideoPacket plugs in here.
  return false;
}

bool LConvertLoopWriteVideoPacket(LFFMPEGSinkManager* /*writer*/, LTranscodePacket& /*packet*/,
                                  AVCodecParserContext* /*parser*/) {
  // The FFmpeg writer's WriteVideoPacket plugs in here.
  return false;
}
