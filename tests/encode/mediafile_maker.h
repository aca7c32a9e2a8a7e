#pragma once
// Small media files for the reader's tests and benchmarks, written with the
// system's libavformat and libavcodec directly.
#include <cstdint>
#include <string>

struct LTestMediaSpec {
  const char* container = "matroska";  // libavformat muxer name
  int videoCodec = 0;                   // AVCodecID; 0 for no video
  int soundCodec = 0;                   // AVCodecID; 0 for no sound
  int width = 160;
  int height = 120;
  int fps = 10;
  int gop = 10;
  int frames = 20;
  int sampleRate = 44100;
  int channels = 2;
  int soundMs = 2000;
  int soundStartMs = 0;    // sound's first time stamp
  double rotation = 0;     // display-matrix degrees, counter-clockwise; 0 for none
  int64_t bitRate = 400000;
  bool textured = false;   // moving gradients and grain instead of flat frames
};

// The picture's luma value of frame n: each frame differs from the one before.
inline int LTestFrameLuma(int n) { return 16 + (n * 37) % 200; }

// Writes the file; false with a reason in error when a step fails.
bool LTestMakeMediaFile(const std::string& path, LTestMediaSpec const& spec, std::string* error = nullptr);
