// The openers that build the writers and the reader.
#include "base/linux/streamnotify.h"
#include "encode/ffmpegsinkmanager.h"
#include "encode/ffmpegsource.h"
#include "encode/sinkmanager.h"
#include "encode/videofile.h"
#include "video/convertformat.h"

namespace {

using LOwnSinkManager = LSinkManager<LOutputStreamFileNotify>;

// The path itself is thrown away; what counts is whether the component was found.
bool HaveFFMPEGComponent(LProcessInterface& process) {
  char path[1024];
  return LVideoOutputGetComponentPath(process, "ffmpeg19", path);
}

// Threads are asked for when memory allows it and the configured count is above 1; a count of 0 or
// 1 gives false.
bool EncoderThreads() { return LFFMPEGHaveMemoryForThreads() && LFFMPEGManager::iThreadsCount.load() > 1; }

// The own writer for settings it accepts; false leaves both sinks closed and
// lets the FFmpeg writer try the same file.
bool OpenOwnSink(char const* path, LVideoFormat const& format, int sampleRate, unsigned char channels,
                 bool withSound, LVideoOutputSettings const& settings, LVideoSink& videoSink, LSoundSink& soundSink,
                 LSubtitleContainer* subtitles, bool* refused) {
  *refused = false;
  LCountedPtr<LOwnSinkManager> manager(new LSinkManagerFile<LOutputStreamFileNotify>(settings, path, EncoderThreads()));
  videoSink = LOwnSinkManager::GetVideoSink(manager, format);
  if (withSound) soundSink = LOwnSinkManager::GetSoundSink(manager, sampleRate, channels);
  // Sound that was not asked for counts as failed, so an error of the video sink is then enough to
  // refuse the file. With sound asked for, one usable stream of the two is enough to go on.
  const bool soundFailed = !withSound || !soundSink->IsUsable();
  // Only this case sets refused, and the callers then give up. When Init fails below, refused
  // stays false and they go on to the FFmpeg writer with both sinks closed again.
  if (videoSink->Error() && soundFailed) {
    videoSink.Close();
    soundSink.Close();
    *refused = true;
    return false;
  }
  if (subtitles) manager->SetSubtitleContainer(subtitles);
  if (manager->Init()) return true;
  videoSink.Close();
  soundSink.Close();
  return false;
}

}  // namespace

void LVideoFile::OpenFFMPEGSink(LProcessInterface& /*process*/, char const* path, LVideoFormat const& format,
                                int sampleRate, unsigned char channels, LVideoOutputSettings const& settings,
                                LVideoSink& videoSink, LSoundSink& soundSink, int passMode, unsigned char** passData,
                                LVector<NAVPackData>* navPacks, LSubtitleContainer* subtitles) {
  videoSink.Close();
  soundSink.Close();
  if (LOwnSinkManager::IsSupported(settings)) {
    bool refused = false;
    if (OpenOwnSink(path, format, sampleRate, channels, true, settings, videoSink, soundSink, subtitles, &refused))
      return;
    if (refused) return;
  }
  LCountedPtr<LFFMPEGSinkManager> manager(new LFFMPEGSinkManager(settings));
  if (!manager->InitFile(path)) return;
  if (navPacks) manager->SetNavPackVector(navPacks);
  if (subtitles) manager->SetSubtitleContainer(subtitles);
  videoSink = LFFMPEGSinkManager::GetVideoSink(manager, format, passMode, passData);
  soundSink = LFFMPEGSinkManager::GetSoundSink(manager, sampleRate, channels);
  // One usable stream is enough here too. The test stops at its first half when neither stream is
  // usable, so Init is not run for nothing.
  if ((videoSink->Error() && !soundSink->IsUsable()) || !manager->Init()) {
    videoSink.Close();
    soundSink.Close();
  }
}

LVideoSink LVideoFile::OpenFFMPEGSink(LProcessInterface& process, char const* path, LVideoFormat const& format,
                                      LVideoOutputSettings const& settings, int passMode, unsigned char** passData,
                                      LVector<NAVPackData>* navPacks, LSubtitleContainer* subtitles) {
  LVideoSink videoSink;
  LSoundSink unused;
  if (LOwnSinkManager::IsSupported(settings)) {
    bool refused = false;
    // Rate and channels are 0 because withSound is false: no sound sink is requested and the local
    // one stays empty.
    if (OpenOwnSink(path, format, 0, 0, false, settings, videoSink, unused, subtitles, &refused)) return videoSink;
    if (refused) return LVideoSink();
  }
  if (!HaveFFMPEGComponent(process)) return LVideoSink();
  LCountedPtr<LFFMPEGSinkManager> manager(new LFFMPEGSinkManager(settings));
  if (!manager->InitFile(path)) return LVideoSink();
  if (navPacks) manager->SetNavPackVector(navPacks);
  if (subtitles) manager->SetSubtitleContainer(subtitles);
  videoSink = LFFMPEGSinkManager::GetVideoSink(manager, format, passMode, passData);
  if (videoSink->Error() || !manager->Init()) return LVideoSink();
  return videoSink;
}

namespace {

// The manager with the two kinds of reference its sources hold.
struct ReaderRefs {
  // Declared first because members are initialised in this order and the video pointer is built
  // from it.
  LFFMPEGSourceManager* manager = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> video{manager};
  LCountedPtr<LFFMPEGSourceManagerBase> sound;

  ReaderRefs() {
    // Both counted pointers are made from the same raw pointer, so the count is raised by hand for
    // the second. Without it two owners would share one reference and the manager would be
    // released once too often.
    ++manager->nRefCount;
    sound = LCountedPtr<LFFMPEGSourceManagerBase>(manager);
  }
};

// A recorded rotation comes out upright, on square pixels.
LVideoSource Upright(LFFMPEGSourceManager& manager, LVideoSource const& video) {
  const int angle = manager.GetVideoRotationAngle();
  if (angle == 0) return video;
  // The aspect is corrected before the turn: a quarter turn swaps width and height, and pixels
  // that are not square would then be stretched along the wrong side.
  LVideoSource square = LVPFixAspect::OpenSource(video, LAspectRatio(0, 0), false);
  return LVideoSource(new LRotoClipSource(square, angle, LRectangle{0, 0, 0, 0}));
}

}  // namespace

void LVideoFile::OpenFFMPEGSource(LProcessInterface& process, char const* path, LVideoSource& video,
                                  LSoundSource& sound, unsigned long long& durationMs) {
  video.Close();
  sound.Close();
  if (!HaveFFMPEGComponent(process)) return;
  ReaderRefs refs;
  if (!refs.manager->Open(path)) return;
  video = refs.manager->GetVideoSource(refs.video);
  // The component check and GetSoundSource get the same stream number, so both speak of the same
  // stream. When the check fails, the sound stays closed and the video can still go on.
  if (InstallFFMPEGSoundComponent(process, refs.manager, -1)) sound = refs.manager->GetSoundSource(refs.sound, -1);
  if (video->Error() && sound->nStatus != LSOUND_STATUS_OK) {
    video.Close();
    sound.Close();
    return;
  }
  durationMs = static_cast<unsigned long long>(refs.manager->iDurationMs > 0 ? refs.manager->iDurationMs : 0);
  // This overload needs a picture: sound alone passes the test above but is closed here. Init runs
  // once the sources have been fetched, and the rotation is applied after it.
  if (!video->Error() && refs.manager->Init()) {
    video = Upright(*refs.manager, video);
  } else {
    video.Close();
    sound.Close();
  }
}

void LVideoFile::OpenFFMPEGSource(LProcessInterface& process, char const* path, LVideoSource& video,
                                  LSoundSource& sound) {
  // The longer overload leaves durationMs untouched when it fails early, hence the start value.
  // The duration is dropped here.
  unsigned long long durationMs = 0;
  OpenFFMPEGSource(process, path, video, sound, durationMs);
}

LVideoSource LVideoFile::OpenFFMPEGSource(LProcessInterface& process, char const* path, void const* /*unused*/) {
  if (!HaveFFMPEGComponent(process)) return LVideoSource();
  ReaderRefs refs;
  if (!refs.manager->Open(path)) return LVideoSource();
  LVideoSource video = refs.manager->GetVideoSource(refs.video);
  if (video->Error() || !refs.manager->Init()) return LVideoSource();
  return Upright(*refs.manager, video);
}

LSoundSource LVideoFile::OpenFFMPEGSoundSource(LProcessInterface& process, char const* path,
                                               unsigned long long& durationMs) {
  if (!HaveFFMPEGComponent(process)) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  ReaderRefs refs;
  if (!refs.manager->Open(path)) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  if (!InstallFFMPEGSoundComponent(process, refs.manager, -1)) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  LSoundSource sound = refs.manager->GetSoundSource(refs.sound, -1);
  if (sound->nStatus != LSOUND_STATUS_OK) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  // A negative length would turn into a huge unsigned number, so it becomes 0. The value is
  // written before Init, so a call that fails there has already changed it.
  durationMs = static_cast<unsigned long long>(refs.manager->iDurationMs > 0 ? refs.manager->iDurationMs : 0);
  if (!refs.manager->Init()) return LSoundSource(LSOUND_STATUS_NO_SOURCE);
  return sound;
}

// The manager names the component the stream needs, and the answer is whether that component can
// be found. A null manager, a failed query or a component without a path gives false, and the
// openers above then fetch no sound.
bool LVideoFile::InstallFFMPEGSoundComponent(LProcessInterface& process, LFFMPEGSourceManager* manager,
                                             int streamNumber) {
  if (!manager) return false;
  char name[260];
  if (!manager->GetSoundStreamComponent(streamNumber, name)) return false;
  if (!name[0]) return true;  // the decoder is open already
  char path[1024];
  return LVideoOutputGetComponentPath(process, name, path);
}
