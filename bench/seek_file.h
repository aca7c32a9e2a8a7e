#pragma once
// What the reader's and the player's seek benchmarks share: 10 s of 1920x1080
// H.264 at 30 fps with a key frame every 2 s (made once per run, removed at
// exit), the reader over it, and one seek with the frame there.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "encode/ffmpegsource.h"
#include "tests/encode/mediafile_maker.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

inline const std::string& SeekBenchFile() {
  static std::string path;
  if (!path.empty()) return path;
  char dir[] = "/tmp/tavio-seek-bench-XXXXXX";
  if (!mkdtemp(dir)) return path;
  const std::string p = std::string(dir) + "/hd.mp4";
  LTestMediaSpec spec;
  spec.container = "mp4";
  spec.videoCodec = AV_CODEC_ID_H264;
  spec.width = 1920;
  spec.height = 1080;
  spec.fps = 30;
  spec.gop = 60;
  spec.frames = 300;
  spec.bitRate = 8000000;
  spec.textured = true;
  std::string error;
  if (!LTestMakeMediaFile(p, spec, &error)) {
    fprintf(stderr, "cannot make the test file: %s\n", error.c_str());
    rmdir(dir);
    return path;
  }
  path = p;
  static struct Cleanup {
    std::string file, folder;
    ~Cleanup() {
      unlink(file.c_str());
      rmdir(folder.c_str());
    }
  } cleanup{p, dir};
  return path;
}

struct SeekBenchReader {
  LFFMPEGSourceManager* m = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> vref{m};
  LVideoSource video;
  bool Open(const std::string& path) {
    if (!m->Open(path.c_str())) return false;
    video = m->GetVideoSource(vref);
    return !video->Error() && m->Init();
  }
  // The reader's seek and the frame it lands on.
  bool SeekAndRead(int ms, LVideoFrame& frame) {
    LProcessInterfaceVoid pi;
    return video.Seek(ms) && video.ReadFrame(pi, frame, LFFMPEG_TIMEOUT_UNLIMITED);
  }
};
