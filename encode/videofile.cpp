/*
 * Filters what reaches the FFmpeg openers. For writing, AVI settings go on only when their kind is
 * the one FFmpeg handles; for reading, a null path, an ignored extension or an empty file is
 * turned away before a reader is made. Process runs one source job through these guarded openers
 * and turns the handles it gets back into a result code.
 */
#include "encode/videofile.h"

#include <cstring>

#include "base/gen/file.h"
#include "encode/videooutputformats.h"

namespace {

// Checked before the reader sees the file: nothing is opened for these.
bool IsIgnoredExtension(char const* path) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  return LVidSourceIsIgnored(ext);
}

bool IsEmptyFile(char const* path) { return LFile::GetFileSizeBytes64(path) == 0; }

// The AVI writer's block when FFmpeg encodes it.
bool IsAVIWithFFmpeg(LVideoOutputSettings const& settings) {
  // An unknown type gets an empty row rather than null, so the writer can be compared without a
  // check first.
  const LVideoOutputFormat& f = LVideoOutputFormatOf(settings.iType);
  return f.writer == LVideoOutputWriter::AVI && LVideoOutputEnabled(f, settings);
}

}  // namespace

void LVideoFile::OpenAVISink(LProcessInterface& process, char const* path, LVideoFormat const& format,
                             LVideoOutputSettings const& settings, LVideoSink& videoSink, LSoundSink& soundSink) {
  videoSink.Close();
  soundSink.Close();
  if (!IsAVIWithFFmpeg(settings)) return;
  OpenFFMPEGSink(process, path, format, settings.avi.ffmpeg.iSamplerate, settings.avi.ffmpeg.nChannels, settings,
                 videoSink, soundSink, 0, nullptr, nullptr, nullptr);
}

LVideoSink LVideoFile::OpenAVISink(LProcessInterface& process, char const* path, LVideoFormat const& format,
                                   LVideoOutputSettings const& settings) {
  if (!IsAVIWithFFmpeg(settings)) return LVideoSink();
  return OpenFFMPEGSink(process, path, format, settings, 0, nullptr, nullptr, nullptr);
}

LVideoSource LVideoFile::OpenSource(LProcessInterface& process, char const* path) {
  // The null test has to come first, since the two checks after it read the path.
  if (!path || IsIgnoredExtension(path) || IsEmptyFile(path)) return LVideoSource();
  LVideoSource video = OpenFFMPEGSource(process, path, nullptr);
  if (video->Error()) return LVideoSource();
  return video;
}

void LVideoFile::OpenSource(LProcessInterface& process, char const* path, LVideoSource& video, LSoundSource& sound,
                            char const* /*unused*/) {
  video.Close();
  sound.Close();
  if (!path || IsIgnoredExtension(path) || IsEmptyFile(path)) return;
  OpenFFMPEGSource(process, path, video, sound);
  // Sound that did open is dropped as well when the video failed; a caller wanting sound alone
  // uses OpenSoundSource.
  if (video->Error()) {
    video.Close();
    sound.Close();
  }
}

LSoundSource LVideoFile::OpenSoundSource(LProcessInterface& process, char const* path) {
  // Here a path with "DVD:" anywhere in it is refused too, which the video openers do not do.
  if (!path || IsIgnoredExtension(path) || strstr(path, "DVD:") || IsEmptyFile(path))
    return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  unsigned long long durationMs = 0;
  LSoundSource sound = OpenFFMPEGSoundSource(process, path, durationMs);
  if (sound->nStatus != LSOUND_STATUS_OK) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  return sound;
}

LProcessResult Process(LProcessInterface& process, LProcessDataVideoSourceOpen& job) {
  process.SetStatus("Converting video file...", 0);
  char name[260];
  LFile::_GetFileFromPath(name, job.pPath ? job.pPath : "");
  process.SetStatus(name, 1);
  if (job.bOpenVideo) {
    if (job.bWithSound)
      LVideoFile::OpenSource(process, job.pPath, job.video, job.sound, job.pExtra);
    else
      job.video = LVideoFile::OpenSource(process, job.pPath);
    // The stop is tested before the handles, so a job that was both stopped and failed answers 1.
    // A null path opens nothing and ends in 2.
    if (process.IsToStop()) return 1;
    return job.video->Error() ? 2 : 0;
  }
  job.sound = LVideoFile::OpenSoundSource(process, job.pPath);
  if (process.IsToStop()) return 1;
  return job.sound->nStatus != LSOUND_STATUS_OK ? 2 : 0;
}
