/*
 * Opens an output file of the chosen type and fits a video and a sound chain to it. MatchSinks and
 * the video MatchSources work out the size and frame rate the file should get, open it through
 * ConvertBase, and then add the stages that depend on what the opened sink reports. Source chains
 * are built in the order frames flow, sink chains from the file backwards. The caller's handle is
 * replaced by the finished chain only on success. Process picks the match function for a job's
 * mode.
 */
#include "encode/videoconvert.h"

#include <vector>

#include "encode/animatedgif.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpegsinkmanager.h"
#include "encode/videofile.h"
#include "encode/videooutputformats.h"
#include "sound/convertrate.h"
#include "video/convertformat.h"
#include "video/framerate.h"

namespace {

constexpr int32_t kPeakCeiling = 0x7FFF0;  // 16 below full scale
// At the 24000 Hz used for the silent track this is about a third of a second.
constexpr int kPSPSilenceFrames = 8192;

bool SameSize(LImageFormat const& a, LImageFormat const& b) {
  return a.iWidth == b.iWidth && a.iHeight == b.iHeight;
}

// The fixed picture of a type (PAL or NTSC), or none.
const LVideoOutputPicture* FixedPicture(const LVideoOutputFormat& f, LVideoOutputSettings const& settings) {
  // The PAL picture wins while its flag is set. Otherwise a height of 0 in f.picture means the
  // type has no fixed picture, and the callers then leave the size to the edit settings.
  if (f.palFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(settings, f.palFlag)) return &f.palPicture;
  return f.picture.height ? &f.picture : nullptr;
}

bool IsWide(const LVideoOutputFormat& f, LVideoOutputSettings const& settings) {
  return f.wideFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(settings, f.wideFlag);
}

}  // namespace

int LSpeakerLayoutForChannels(int channels) {
  const int64_t mask = LFF_av_get_default_channel_layout(channels);
  return mask > 0 ? LSpeakerLayoutFromFFmpeg(static_cast<unsigned long long>(mask)) : -1;
}

bool LVideoConvert::ConvertBase(LProcessInterface& process, LVideoFormat& format, int sampleRate,
                                unsigned char channels, char const* path, LVideoSink& videoSink,
                                LSoundSink& soundSink, LVideoOutputSettings const& settings,
                                LVector<NAVPackData>* navPacks, LSubtitleContainer* subtitles) {
  // This changes the caller's object. MatchSinks and MatchSources pass local copies, so the
  // capture and source formats keep their own rate.
  if (format.fps == 0.0) format.fps = 30.0;
  const bool sound = sampleRate != 0 && channels != 0;
  const LVideoOutputFormat& f = LVideoOutputFormatOf(settings.iType);
  const bool pspSilence =
      f.bPSPSilence && f.pspFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(settings, f.pspFlag);
  switch (f.writer) {
    case LVideoOutputWriter::AVI:
      if (sound)
        LVideoFile::OpenAVISink(process, path, format, settings, videoSink, soundSink);
      else
        videoSink = LVideoFile::OpenAVISink(process, path, format, settings);
      break;
    case LVideoOutputWriter::FFmpeg:
      if (sound) {
        LVideoFile::OpenFFMPEGSink(process, path, format, sampleRate, channels, settings, videoSink, soundSink, 0,
                                   nullptr, navPacks, subtitles);
      } else if (!pspSilence) {
        // Without a sound track the subtitle container is handed on only for types that allow it;
        // the calls with sound pass it on unconditionally.
        videoSink = LVideoFile::OpenFFMPEGSink(process, path, format, settings, 0, nullptr, navPacks,
                                               f.bSubtitlesWithoutSound ? subtitles : nullptr);
      } else {
        // A PSP file must have sound: a short silent track.
        LVideoFile::OpenFFMPEGSink(process, path, format, 24000, 2, settings, videoSink, soundSink, 0, nullptr,
                                   navPacks, subtitles);
        // The silent track is required, so a failure of either sink closes both and fails the
        // whole call.
        if (videoSink->Error() || !soundSink->IsUsable()) {
          videoSink.Close();
          soundSink.Close();
          return false;
        }
        std::vector<int> silence(kPSPSilenceFrames * 2, 0);
        soundSink->Write(silence.data(), kPSPSilenceFrames);
        // The silent track is complete here, so its sink is closed while the video sink stays open
        // for the frames to come.
        soundSink.Close();
      }
      break;
    case LVideoOutputWriter::AnimatedGIF:
      videoSink = LVideoSink(new LAnimatedGIFSink(format, path));
      if (videoSink->Error()) {
        videoSink.Close();
        return false;
      }
      break;
    case LVideoOutputWriter::None:  // DPG, HLS and the unused numbers have no writer
      return false;
  }
  return !videoSink->Error();
}

// Stages are added in a fixed order: frame rate, aspect, size. The format is read again after the
// first two because the next test must see what that stage really delivers. Without bResize the
// target keeps the source's own size and aspect.
LVideoSource LApplyEditOutputSettings(LVideoSource const& source, LVideoOutputSettings::tagEditOutput const& edit) {
  if (source->Error()) return LVideoSource();
  LVideoSource h = source;
  LVideoFormat in = h->vf;
  LVideoFormat target = in;
  if (edit.bResize) {
    target.iWidth = edit.iWidth;
    target.iHeight = edit.iHeight;
    target.ar = LAspectRatio(0, 0);
  }
  if (edit.bChangeFramerate) {
    h = LVideoLimitFps::OpenSource(h, edit.dFramerate);
    in = h->vf;
  }
  if (!(in.ar == target.ar)) {
    h = LVPFixAspect::OpenSource(h, target.ar, false);
    in = h->vf;
  }
  if (!SameSize(in, target)) {
    if (edit.iResizeType == 1)
      h = LVPResizeCanvas::OpenSource(h, target.iWidth, target.iHeight);
    else
      h = LVPLetterBox::OpenSource(h, target.iWidth, target.iHeight, false);
  }
  return h;
}

// Built from the file towards the capture, so the stage opened last sees a frame first: a frame
// passes the size stage, then the aspect stage, then the frame rate limit. Here target describes
// the frames the chain has to accept.
LVideoSink LApplyEditOutputSettings(LVideoOutputSettings::tagEditOutput const& edit, LVideoSink const& sink) {
  if (sink->Error()) return LVideoSink();
  LVideoSink h = sink;
  LVideoFormat in = h->vf;
  LVideoFormat target = in;
  if (edit.bResize) {
    target.iWidth = edit.iWidth;
    target.iHeight = edit.iHeight;
    // Unlike on the source side, an edit to the size the sink already has keeps the sink's aspect.
    if (!SameSize(target, in)) target.ar = LAspectRatio(0, 0);
  }
  if (edit.bChangeFramerate) {
    h = LVideoLimitFps::OpenSink(edit.dFramerate, h);
    in = h->vf;
  }
  if (!(in.ar == target.ar)) {
    h = LVPFixAspect::OpenSink(target, h);
    in = h->vf;
  }
  if (!SameSize(in, target)) {
    if (edit.iResizeType == 1)
      h = LVPResizeCanvas::OpenSink(target.iWidth, target.iHeight, h);
    else
      h = LVPLetterBox::OpenSink(target.iWidth, target.iHeight, h);
  }
  return h;
}

// Opens the file in the edited format, then stacks stages in front of its sink until the chain
// takes captureFormat. For a 1920x1080 capture resized to 1280x720, the file is opened at 1280x720
// and the edit copy is turned round to 1920x1080, the size the sink-side edit stages must accept.
bool LVideoConvert::MatchSinks(LProcessInterface& process, LVideoFormat const& captureFormat, int sampleRate,
                               unsigned char channels, char const* path, LVideoSink& videoSink,
                               LSoundSink& soundSink, LVideoOutputSettings const& settings, bool minimumFrameRate) {
  LVideoFormat out = captureFormat;
  LVideoOutputSettings::tagEditOutput edit = settings.edit;
  if (edit.bChangeFramerate) out.fps = edit.dFramerate;
  if (edit.bResize && (edit.iWidth != out.iWidth || edit.iHeight != out.iHeight)) {
    // The file gets the edit's size; the edit stages take capture-size frames.
    out.ar = LAspectRatio(0, 0);
    out.iWidth = edit.iWidth;
    out.iHeight = edit.iHeight;
    edit.iWidth = captureFormat.iWidth;
    edit.iHeight = captureFormat.iHeight;
  }
  if (!ConvertBase(process, out, sampleRate, channels, path, videoSink, soundSink, settings, nullptr, nullptr))
    return false;

  LVideoSink h = videoSink;
  const LVideoOutputFormat& f = LVideoOutputFormatOf(settings.iType);
  const LVideoOutputPicture* picture = FixedPicture(f, settings);
  if (f.bFixedPictureOnCapture && picture) {
    const int w = IsWide(f, settings) ? picture->wideWidth : picture->width;
    // For these types the fixed picture takes the place of the edit stages.
    h = LVPScaleBi::OpenSink(w, picture->height, h);
    if (!h->Error()) h = LVideoSink(new LChangeAspectSink(captureFormat.ar, h));
  } else {
    h = LApplyEditOutputSettings(edit, h);
  }
  h = LConvertVideoFormat(captureFormat, h);
  if (h->Error()) {
    // The file is finished rather than left open behind a failed chain.
    videoSink.Close();
    soundSink.Close();
    return false;
  }
  // The minimum stage below goes in front of this limit, so whatever it passes on still goes
  // through the limiter.
  if (!settings.edit.bChangeFramerate && settings.IsLimitFramerateRequired())
    h = LVideoLimitFps::OpenSink(h->vf.fps, h);
  if (minimumFrameRate && settings.IsMinimumFramerateRequired()) h = LVideoMinimumFps::OpenSink(10.0, h);
  // Up to here videoSink is the bare file sink, which is what the failure path above closes.
  videoSink = h;
  return true;
}

// The edit and fixed picture stages decide the format the file is opened with; the conversion and
// frame rate stages then follow what the sink reports. source is assigned only at the end, so a
// false return leaves the caller's source as it was.
bool LVideoConvert::MatchSources(LProcessInterface& process, LVideoSource& source, int sampleRate,
                                 unsigned char channels, char const* path, LVideoSink& videoSink,
                                 LSoundSink& soundSink, LVideoOutputSettings const& settings,
                                 LVector<NAVPackData>* navPacks, LSubtitleContainer* subtitles,
                                 bool minimumFrameRate) {
  if (source->Error()) return false;
  LVideoSource h = LApplyEditOutputSettings(source, settings.edit);
  if (h->Error()) return false;

  const LVideoOutputFormat& f = LVideoOutputFormatOf(settings.iType);
  if (const LVideoOutputPicture* picture = FixedPicture(f, settings)) {
    h = LVPFixAspect::OpenSource(h, LAspectRatio(0, 0), false);
    const bool wide = IsWide(f, settings);
    const int squareWidth = wide ? picture->wideWidth : picture->width;
    const int height = picture->height;
    int storedWidth = squareWidth;
    LAspectRatio aspect(0, 0);
    // A stored width differing from the display width needs an aspect to undo the distortion. If
    // the wide width were 1024 and the stored width 720, 1024 columns would be scaled to 720 and
    // marked 16:9.
    if (picture->storedWidth) {
      storedWidth = picture->storedWidth;
      aspect = wide ? LAspectRatio(16, 9) : LAspectRatio(4, 3);
    }
    // The bars are added at the undistorted width first; fitting after the scaling to the stored
    // width would use the wrong proportions.
    h = LVPLetterBox::OpenSource(h, squareWidth, height, false);
    h = LVPScaleBi::OpenSource(h, storedWidth, height, false);
    if (h->Error()) return false;
    h = LVideoSource(new LChangeAspectSource(h, aspect));
  }

  LVideoFormat fmt = h->vf;
  if (!ConvertBase(process, fmt, sampleRate, channels, path, videoSink, soundSink, settings, navPacks, subtitles))
    return false;
  h = LConvertVideoFormat(h, videoSink->vf, false);
  if (h->Error()) {
    videoSink.Close();
    soundSink.Close();
    return false;
  }
  const double fps = videoSink->vf.fps;
  if (settings.IsFixedFramerateRequired()) {
    h = LVideoSource(new LFixedFramerateSource(h, fps));
  } else {
    // The limit wraps the minimum, so it has the last word on the frames delivered.
    if (minimumFrameRate && settings.IsMinimumFramerateRequired()) h = LVideoMinimumFps::OpenSource(h, 10.0);
    if (!settings.edit.bChangeFramerate && settings.IsLimitFramerateRequired())
      h = LVideoLimitFps::OpenSource(h, fps);
  }
  source = h;
  return true;
}

// The limiter comes last because resampling and mixing can both raise peaks above those of the
// source. For six channels going to a stereo sink, the mix runs from the given layout, or the
// default one for 6, to the default one for 2.
void LVideoConvert::MatchSound(LSoundSource& sound, LSoundSinkBase const& sink, LSpeakerLayout layout) {
  LSoundSource h = sound;
  h = LSPConvertRate(sink.iRate, false).OpenSource(h);
  if (h->nChannels != sink.nChannels) {
    const LSpeakerLayout from =
        layout == -1 ? static_cast<LSpeakerLayout>(LSpeakerLayoutForChannels(h->nChannels)) : layout;
    const LSpeakerLayout to = static_cast<LSpeakerLayout>(LSpeakerLayoutForChannels(sink.nChannels));
    h = LPRSurroundSoundMix(from, to).OpenSource(h);
  }
  h = LSPPeakLimit(kPeakCeiling).OpenSource(h);
  sound = h;
}

bool LVideoConvert::MatchSources(LProcessInterface& process, LVideoSource& source, LSoundSource& sound,
                                 char const* path, LVideoSink& videoSink, LSoundSink& soundSink,
                                 LVideoOutputSettings const& settings, LVector<NAVPackData>* navPacks,
                                 LSubtitleContainer* subtitles, bool minimumFrameRate, LSpeakerLayout layout) {
  if (sound->nStatus != LSOUND_STATUS_OK)
    return MatchSources(process, source, 0, 0, path, videoSink, soundSink, settings, navPacks, subtitles,
                        minimumFrameRate);
  if (!MatchSources(process, source, sound->iRate, sound->nChannels, path, videoSink, soundSink, settings, navPacks,
                    subtitles, minimumFrameRate))
    return false;
  if (!soundSink->IsUsable()) return true;  // the file is written without sound
  // This has to wait until the file is open, since the rate and channel count to match are those
  // of the opened sink.
  MatchSound(sound, *soundSink.Get(), layout);
  return true;
}

// Mode 0 takes the rate and channel count from the sound source and ignores those of the job.
// Modes 1 and 2 leave fitting the sound to soundSink to the caller. An unknown mode opens nothing
// and returns 2.
LProcessResult Process(LProcessInterface& process, LProcessDataVideoConvert& job) {
  bool ok = false;
  switch (job.iMode) {
    case LVIDEOCONVERT_MODE_SOURCES_SOUND:
      ok = LVideoConvert::MatchSources(process, job.videoSource, job.soundSource, job.pPath, job.videoSink,
                                       job.soundSink, *job.pSettings, job.pNavPacks, nullptr, job.bMinimumFrameRate,
                                       static_cast<LSpeakerLayout>(job.iSpeakerLayout));
      break;
    case LVIDEOCONVERT_MODE_SOURCES:
      ok = LVideoConvert::MatchSources(process, job.videoSource, job.iSampleRate, job.nChannels, job.pPath,
                                       job.videoSink, job.soundSink, *job.pSettings, job.pNavPacks, nullptr,
                                       job.bMinimumFrameRate);
      break;
    case LVIDEOCONVERT_MODE_SINKS:
      ok = LVideoConvert::MatchSinks(process, *job.pCaptureFormat, job.iSampleRate, job.nChannels, job.pPath,
                                     job.videoSink, job.soundSink, *job.pSettings, job.bMinimumFrameRate);
      break;
    default:
      break;
  }
  return ok ? 0 : 2;
}
