// libFuzzer target: the media file reader over a file held in memory: open,
// decode pictures and sound, seek, and copy packets.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/ffmpegsource.h"

namespace {

// FFmpeg's own complaints about broken input would drown the fuzzer's output.
void QuietFFmpeg() {
  static bool done = false;
  if (done) return;
  done = true;
  // Decoder threads only slow each run down.
  LFFMPEGManager::iThreadsCount = 1;
  void* avutil = LFFMPEGManager::Get()->hLibraries[LFFMPEG_AVUTIL];
  if (!avutil) return;
  auto setLevel = reinterpret_cast<void (*)(int)>(dlsym(avutil, "av_log_set_level"));
  if (setLevel) setLevel(AV_LOG_QUIET);
}

struct Reader {
  LFFMPEGSourceManager* m = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> vref{m};
  LCountedPtr<LFFMPEGSourceManagerBase> sref;
  Reader() {
    ++m->nRefCount;
    sref = LCountedPtr<LFFMPEGSourceManagerBase>(m);
  }
};

// Pictures beyond this are legal but make each run slow; the harness skips them.
bool IsSmallEnough(AVFormatContext* fc) {
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    AVCodecParameters* p = fc->streams[i]->codecpar;
    if (static_cast<int64_t>(p->width) * p->height > 1024 * 1024) return false;
    if (p->ch_layout.nb_channels > 16) return false;
  }
  return true;
}

void ReadSome(Reader& r, LVideoSource& video, LSoundSource& sound, int rounds) {
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  std::vector<int> buf(1024 * 16);
  for (int i = 0; i < rounds; ++i) {
    bool any = false;
    if (!video->Error() && video.ReadFrame(pi, frame, LFFMPEG_TIMEOUT_UNLIMITED)) {
      // Touch the picture: a frame handed out must be readable.
      if (frame.imb.IsValid()) {
        volatile unsigned char c = frame.imb.GetData()[0];
        (void)c;
      }
      any = true;
    }
    if (r.m->pBucket && sound->nChannels > 0) {
      int avail = sound->GetEndSample() - sound->GetPositionSample();
      int perBlock = static_cast<int>(buf.size()) / sound->nChannels;
      if (avail > 0) {
        sound->Read(buf.data(), avail < perBlock ? avail : perBlock);
        any = true;
      }
    }
    if (!any) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietFFmpeg();
  {
    Reader r;
    if (!r.m->Open(data, size)) return 0;
    if (!IsSmallEnough(r.m->pFormatContext)) return 0;
    LVideoSource video = r.m->GetVideoSource(r.vref);
    LSoundSource sound;
    char component[260];
    if (r.m->GetSoundStreamComponent(-1, component)) sound = r.m->GetSoundSource(r.sref, -1);
    if (!r.m->Init()) return 0;
    r.m->GetVideoRotationAngle();
    ReadSome(r, video, sound, 30);
    if (!video->Error()) {
      video.Seek(size % 3000);
      ReadSome(r, video, sound, 10);
      video.Seek(0);
      ReadSome(r, video, sound, 5);
    }
  }
  {
    // The lossless copy's path: packets without decoding.
    Reader r;
    if (!r.m->Open(data, size)) return 0;
    LVideoSource video = r.m->GetVideoSource(r.vref);
    if (video->Error() || !r.m->Init()) return 0;
    LTranscodePacket packet;
    for (int i = 0; i < 50 && r.m->ReadVideoPacket(packet); ++i) {
    }
  }
  return 0;
}
