// The lossless copy's packet calls into the FFmpeg reader and writer.
#include "encode/convertloop.h"

#include "encode/ffmpegsinkmanager.h"

bool LConvertLoopReadVideoPacket(LFFMPEGSourceManager* /*source*/, LTranscodePacket& /*packet*/) {
  // The FFmpeg reader's ReadVideoPacket plugs in here.
  return false;
}

bool LConvertLoopWriteVideoPacket(LFFMPEGSinkManager* writer, LTranscodePacket& packet,
                                  AVCodecParserContext* parser) {
  return writer && writer->WriteVideoPacket(packet, parser);
}
