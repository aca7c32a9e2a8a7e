#pragma once
// Builds the chain between what a source delivers and what an output file
// accepts: on the sink side for live recording (MatchSinks), on the source
// side for converting files (MatchSources). Both open the file through
// ConvertBase; the edit stages (resize, crop, frame rate) come from
// LApplyEditOutputSettings.
#include <cstdint>

#include "base/gen/array.h"
#include "base/gen/process.h"
#include "encode/transcodepacket.h"
#include "encode/videooutputsettings.h"
#include "sound/convchannels.h"
#include "sound/soundsource.h"
#include "video/subtitle.h"
#include "video/videosource.h"

class LVideoConvert {
 public:
  // Opens the output for format, with sound when both sampleRate and channels
  // are non-zero. A frame rate of 0 in format becomes 30. True when the video
  // sink has no error.
  static bool ConvertBase(LProcessInterface& process, LVideoFormat& format, int sampleRate, unsigned char channels,
                          char const* path, LVideoSink& videoSink, LSoundSink& soundSink,
                          LVideoOutputSettings const& settings, LVector<NAVPackData>* navPacks,
                          LSubtitleContainer* subtitles);
  // videoSink becomes a chain that accepts frames of captureFormat.
  static bool MatchSinks(LProcessInterface& process, LVideoFormat const& captureFormat, int sampleRate,
                         unsigned char channels, char const* path, LVideoSink& videoSink, LSoundSink& soundSink,
                         LVideoOutputSettings const& settings, bool minimumFrameRate);
  // source becomes a chain that delivers frames in the file's format.
  static bool MatchSources(LProcessInterface& process, LVideoSource& source, int sampleRate,
                           unsigned char channels, char const* path, LVideoSink& videoSink, LSoundSink& soundSink,
                           LVideoOutputSettings const& settings, LVector<NAVPackData>* navPacks,
                           LSubtitleContainer* subtitles, bool minimumFrameRate);
  // The same with sound; layout -1: derived from the source's channel count.
  static bool MatchSources(LProcessInterface& process, LVideoSource& source, LSoundSource& sound, char const* path,
                           LVideoSink& videoSink, LSoundSink& soundSink, LVideoOutputSettings const& settings,
                           LVector<NAVPackData>* navPacks, LSubtitleContainer* subtitles, bool minimumFrameRate,
                           LSpeakerLayout layout);
  // Wraps sound in rate conversion to the sink's rate, a channel mix when the
  // counts differ, and the peak limiter.
  static void MatchSound(LSoundSource& sound, LSoundSinkBase const& sink, LSpeakerLayout layout);
};

// The source wrapped in the edit stages; empty when the source has an error.
LVideoSource LApplyEditOutputSettings(LVideoSource const& source, LVideoOutputSettings::tagEditOutput const& edit);
// A sink that accepts frames of the edit's size and passes them, edited, to
// sink; empty when sink has an error.
LVideoSink LApplyEditOutputSettings(LVideoOutputSettings::tagEditOutput const& edit, LVideoSink const& sink);

// The speaker layout FFmpeg uses by default for a channel count; -1 when none.
int LSpeakerLayoutForChannels(int channels);

enum : int32_t {
  LVIDEOCONVERT_MODE_SOURCES_SOUND = 0,
  LVIDEOCONVERT_MODE_SOURCES = 1,
  LVIDEOCONVERT_MODE_SINKS = 2,
};

// The job of the sink-opening progress dialog.
class LProcessDataVideoConvert {
 public:
  LVideoSource videoSource;                           // modes 0 and 1, replaced by the chain
  LSoundSource soundSource{LSOUND_STATUS_NO_SOURCE};  // mode 0, replaced by the chain
  LVideoFormat const* pCaptureFormat;                 // mode 2, owned by the caller
  int32_t iSampleRate;                                // modes 1 and 2; 0 for none
  uint8_t nChannels;
  int32_t iSpeakerLayout = -1;                        // mode 0
  char const* pPath;                                  // owned by the caller
  LVideoOutputSettings const* pSettings;              // owned by the caller
  LVector<NAVPackData>* pNavPacks = nullptr;          // modes 0 and 1
  bool bMinimumFrameRate;
  LVideoSink videoSink;
  LSoundSink soundSink;
  int32_t iMode = LVIDEOCONVERT_MODE_SINKS;

  LProcessDataVideoConvert(LVideoFormat const& captureFormat, int sampleRate, unsigned char channels,
                           char const* path, LVideoOutputSettings const& settings, bool minimumFrameRate)
      : pCaptureFormat(&captureFormat),
        iSampleRate(sampleRate),
        nChannels(channels),
        pPath(path),
        pSettings(&settings),
        bMinimumFrameRate(minimumFrameRate) {}
  LProcessDataVideoConvert(const LProcessDataVideoConvert&) = delete;
  LProcessDataVideoConvert& operator=(const LProcessDataVideoConvert&) = delete;
  ~LProcessDataVideoConvert() = default;  // the handles release sinks and sources
};

// 0 when the mode's match succeeded, 2 otherwise.
LProcessResult Process(LProcessInterface& process, LProcessDataVideoConvert& job);
