#pragma once
// Turns a file name into the handles the rest of the program works with: a
// video and a sound sink writing an output file, or a video and a sound
// source reading a media file. Every opener reports failure by handing back
// empty handles, never by a message.
#include <cstdint>

#include "base/gen/array.h"
#include "base/gen/process.h"
#include "encode/transcodepacket.h"
#include "encode/videooutputsettings.h"
#include "sound/soundsource.h"
#include "video/subtitle.h"
#include "video/videosource.h"

class LFFMPEGSourceManager;

class LVideoFile {
 public:
  // Writers. passMode and passData go to the FFmpeg writer's video sink; the
  // conversion passes 0 and null.
  static void OpenFFMPEGSink(LProcessInterface& process, char const* path, LVideoFormat const& format,
                             int sampleRate, unsigned char channels, LVideoOutputSettings const& settings,
                             LVideoSink& videoSink, LSoundSink& soundSink, int passMode, unsigned char** passData,
                             LVector<NAVPackData>* navPacks, LSubtitleContainer* subtitles);
  static LVideoSink OpenFFMPEGSink(LProcessInterface& process, char const* path, LVideoFormat const& format,
                                   LVideoOutputSettings const& settings, int passMode, unsigned char** passData,
                                   LVector<NAVPackData>* navPacks, LSubtitleContainer* subtitles);
  // Only AVI settings whose AVI kind is 0 open anything; the sound format comes
  // from the settings, not from the caller.
  static void OpenAVISink(LProcessInterface& process, char const* path, LVideoFormat const& format,
                          LVideoOutputSettings const& settings, LVideoSink& videoSink, LSoundSink& soundSink);
  static LVideoSink OpenAVISink(LProcessInterface& process, char const* path, LVideoFormat const& format,
                                LVideoOutputSettings const& settings);

  // Readers.
  static void OpenFFMPEGSource(LProcessInterface& process, char const* path, LVideoSource& video,
                               LSoundSource& sound, unsigned long long& durationMs);
  static void OpenFFMPEGSource(LProcessInterface& process, char const* path, LVideoSource& video,
                               LSoundSource& sound);
  static LVideoSource OpenFFMPEGSource(LProcessInterface& process, char const* path, void const* unused);
  static LSoundSource OpenFFMPEGSoundSource(LProcessInterface& process, char const* path,
                                            unsigned long long& durationMs);
  // Guarded openers: ignored extensions and empty files are refused before
  // the reader sees them.
  static LVideoSource OpenSource(LProcessInterface& process, char const* path);
  static void OpenSource(LProcessInterface& process, char const* path, LVideoSource& video, LSoundSource& sound,
                         char const* unused);
  static LSoundSource OpenSoundSource(LProcessInterface& process, char const* path);

  // False when the reader cannot tell which decoder the stream needs.
  static bool InstallFFMPEGSoundComponent(LProcessInterface& process, LFFMPEGSourceManager* manager,
                                          int streamNumber);
};

// The job of the source-opening progress dialog.
class LProcessDataVideoSourceOpen {
 public:
  char const* pPath;  // UTF-8, owned by the caller
  LVideoSource video;
  LSoundSource sound{LSOUND_STATUS_NO_SOURCE};
  bool bOpenVideo;   // clear: sound only
  bool bWithSound;   // with bOpenVideo: the sound too
  char const* pExtra;  // handed on, not used

  LProcessDataVideoSourceOpen(char const* path, bool openVideo, bool withSound, char const* extra)
      : pPath(path), bOpenVideo(openVideo), bWithSound(withSound), pExtra(extra) {}
  LProcessDataVideoSourceOpen(const LProcessDataVideoSourceOpen&) = delete;
  LProcessDataVideoSourceOpen& operator=(const LProcessDataVideoSourceOpen&) = delete;
  ~LProcessDataVideoSourceOpen() = default;  // the handles release the results
};

// 0 done, 1 stopped, 2 failed.
LProcessResult Process(LProcessInterface& process, LProcessDataVideoSourceOpen& job);
