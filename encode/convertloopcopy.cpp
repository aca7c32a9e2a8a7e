// The lossless copy's packet calls into the FFmpeg reader and writer.
#include "encode/convertloop.h"

#include "encode/ffmpegsinkmanager.h"
#include "encode/ffmpegsource.h"

bool LConvertLoopReadVideoPacket(LFFMPEGSourceManager* source, LTranscodePacket& packet) {
  return source && source->ReadVideoPacket(packet);
}

bool LConvertLoopWriteVideoPacket(LFFMPEGSinkManager* writer, LTranscodePacket& packet,
                                  AVCodecParserContext* parser) {
  return writer && writer->WriteVideoPacket(packet, parser);
}
