// The openers that need the FFmpeg writer or reader.
#include "encode/videofile.h"

void LVideoFile::OpenFFMPEGSink(LProcessInterface& /*process*/, char const* /*path*/, LVideoFormat const& /*format*/,
                                int /*sampleRate*/, unsigned char /*channels*/,
                                LVideoOutputSettings const& /*settings*/, LVideoSink& videoSink,
                                LSoundSink& soundSink, int /*passMode*/, unsigned char** /*passData*/,
                                LVector<NAVPackData>* /*navPacks*/, LSubtitleContainer* /*subtitles*/) {
  // The own writer and the FFmpeg writer plug in here.
  videoSink.Close();
  soundSink.Close();
}

LVideoSink LVideoFile::OpenFFMPEGSink(LProcessInterface& /*process*/, char const* /*path*/,
                                      LVideoFormat const& /*format*/, LVideoOutputSettings const& /*settings*/,
                                      int /*passMode*/, unsigned char** /*passData*/,
                                      LVector<NAVPackData>* /*navPacks*/, LSubtitleContainer* /*subtitles*/) {
  // The own writer and the FFmpeg writer plug in here.
  return LVideoSink();
}

void LVideoFile::OpenFFMPEGSource(LProcessInterface& /*process*/, char const* /*path*/, LVideoSource& video,
                                  LSoundSource& sound, unsigned long long& durationMs) {
  // The FFmpeg reader plugs in here.
  video.Close();
  sound.Close();
  durationMs = 0;
}

void LVideoFile::OpenFFMPEGSource(LProcessInterface& process, char const* path, LVideoSource& video,
                                  LSoundSource& sound) {
  unsigned long long durationMs = 0;
  OpenFFMPEGSource(process, path, video, sound, durationMs);
}

LVideoSource LVideoFile::OpenFFMPEGSource(LProcessInterface& /*process*/, char const* /*path*/,
                                          void const* /*unused*/) {
  // The FFmpeg reader plugs in here.
  return LVideoSource();
}

LSoundSource LVideoFile::OpenFFMPEGSoundSource(LProcessInterface& /*process*/, char const* /*path*/,
                                               unsigned long long& durationMs) {
  // The FFmpeg reader plugs in here.
  durationMs = 0;
  return LSoundSource(LSOUND_STATUS_NO_SOURCE);
}

bool LVideoFile::InstallFFMPEGSoundComponent(LProcessInterface& /*process*/, LFFMPEGSourceManager* /*manager*/,
                                             int /*streamNumber*/) {
  // The FFmpeg reader plugs in here.
  return false;
}
