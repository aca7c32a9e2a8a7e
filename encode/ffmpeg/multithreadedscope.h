#pragma once
// While one exists, FFmpeg's encoders and decoders use as many threads as the
// machine has configured processors; afterwards one again.
#include "encode/ffmpeg/ffmpeg.h"

class LFFMPEGMultithreadedScope {
 public:
  LFFMPEGMultithreadedScope() { LFFMPEGManager::SetThreadsCountToProcessors(); }
  ~LFFMPEGMultithreadedScope() { LFFMPEGManager::iThreadsCount = 1; }
  LFFMPEGMultithreadedScope(const LFFMPEGMultithreadedScope&) = delete;
  LFFMPEGMultithreadedScope& operator=(const LFFMPEGMultithreadedScope&) = delete;
};
