/*
 * Writes pictures, sound and subtitles into one media file through FFmpeg. The constructor takes
 * codecs, rates and sizes from the output settings, InitFile picks the container, GetVideoSink and
 * GetSoundSink set up the encoders and add streams, and Init writes the header, which fixes the
 * streams. From then on the two sink classes pass pictures and samples to the manager, which
 * converts and encodes them and sends the packets through WritePacket. That method watches the
 * free space, and once bDiskFull is set the recording stays stopped. The destructor drains the
 * encoders and writes the trailer.
 */
#include "encode/ffmpegsinkmanager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/gen/file.h"
#include "base/gen/fileroom.h"
#include "base/gen/utf8cut.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/multiplexerffmpeg.h"
#include "encode/soundencoderthread.h"
#include "encode/videooutputformats.h"
#include "sound/convchannels.h"
#include "sound/mp3encode.h"
#include "sound/soundsample.h"

// Ascending, with {0, 0} as the end mark. LFFMPEGVideoTimeBase stops at the first rate that is not
// above the one before it, so a row out of order would hide the rows after it.
const AVRational gFFMPEGMpegFrameRates[9] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                             {50, 1},       {60000, 1001}, {60, 1}, {0, 0}};

namespace {

// Shared by all managers; while it is null the real disk is asked.
LFFMPEGFreeSpaceFunction gFreeSpace = nullptr;

// The room the file may still grow by (a file-size limit counts too).
uint64_t FreeSpace(const char* folder, const char* file) {
  return gFreeSpace ? gFreeSpace(folder) : LFileGetRoomToGrow(file);
}

// At or below this many free bytes a failed write ends the recording.
constexpr uint64_t kDiskFullBytes = 102399;
// Longest stretch of a recording an Ogg file holds back.
constexpr int64_t kPageFlushMs = 500;

}  // namespace

// A system without /proc/meminfo, or without a MemAvailable line in it, counts as having enough
// memory, so threads are refused only on a real low reading.
bool LFFMPEGHaveMemoryForThreads() {
  FILE* f = fopen("/proc/meminfo", "r");
  if (!f) return true;
  char line[256];
  unsigned long long kb = 0;
  bool found = false;
  while (fgets(line, sizeof line, f)) {
    // sscanf gives 1 only if the label matched and a number followed, so the other lines of the
    // file are passed over.
    if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      found = true;
      break;
    }
  }
  fclose(f);
  // 716800 kB is 734003200 bytes, exactly 700 MiB, and is the smallest amount that passes.
  return !found || kb * 1024ull > 734003199ull;
}

namespace {

int ThreadsFor(int32_t codec) {
  // The thread count is read when the encoder is set up, so an LFFMPEGMultithreadedScope must
  // already exist then to have an effect. max keeps the result at 1 or more.
  if (!LVideoOutputCodecOf(codec).bThreads) return 1;
  if (!LFFMPEGHaveMemoryForThreads()) return 1;
  return std::max(1, LFFMPEGManager::iThreadsCount.load());
}

// The picture size a codec takes.
int RoundSize(int v, LVideoOutputRound round) {
  switch (round) {
    // 719 becomes 720, and 720 stays.
    case LVideoOutputRound::UpToEven: return (v + 1) & ~1;
    // 1087 becomes 1072. Anything below 16 becomes 0, which GetVideoSink refuses.
    case LVideoOutputRound::DownTo16: return v & ~15;
    case LVideoOutputRound::None: break;
  }
  return v;
}

int64_t Rescale(int64_t v, AVRational from, AVRational to) {
  // AV_NOPTS_VALUE means "no time" and must pass through unscaled, or it would turn into an
  // ordinary-looking number. from.den and to.num both end up as divisors, hence the test for zero.
  // Otherwise 3 ticks of 1/30 become 100 ticks of 1/1000.
  if (v == AV_NOPTS_VALUE || from.den == 0 || to.num == 0) return AV_NOPTS_VALUE;
  return LFF_av_rescale_q(v, from, to);
}

// Containers that keep a track length (MP4, MOV) end the track at the last
// packet's time plus its duration: without one the last frame is cut. Video
// encoders here leave it unset, so one frame of the codec time base is used.
int64_t VideoPacketDuration(LFFMPEGCodedFrame const& coded, AVCodecContext const* c, AVStream const* st) {
  // The encoder's own duration comes first, then ticks_per_frame, then one tick. With a codec time
  // base of 1/30 and a stream time base of 1/15360, one tick becomes 512.
  int64_t d = coded.duration > 0 ? coded.duration : c->ticks_per_frame > 0 ? c->ticks_per_frame : 1;
  d = Rescale(d, c->time_base, st->time_base);
  // AV_NOPTS_VALUE is negative, so a duration that could not be rescaled becomes 0, which FFmpeg
  // reads as unknown.
  return d > 0 ? d : 0;
}

// The image format an FFmpeg pixel format maps back to, -1 for none.
// YUV 4:2:0 is left out: the scaler makes it from what the chain delivers.
int ImageFormatFromEncoder(AVPixelFormat fmt) {
  // Two image formats go out as RGB555LE, and the way back picks the one without alpha. The 4:2:2
  // planar formats and those with no stored number also end in the default branch.
  switch (LFFMPEGPixelFormatToStored(fmt)) {
    case LSTORED_PIX_FMT_YUYV422: return PF_YUYV422;
    case LSTORED_PIX_FMT_BGR24: return PF_B8G8R8;
    case LSTORED_PIX_FMT_YUVJ420P: return PF_YUVJ420P;
    case LSTORED_PIX_FMT_RGBA: return PF_R8G8B8A8;
    case LSTORED_PIX_FMT_BGRA: return PF_B8G8R8A8;
    case LSTORED_PIX_FMT_RGB565LE: return PF_B5G6R5;
    case LSTORED_PIX_FMT_RGB555LE: return PF_B5G5R5X1;
    default: return -1;
  }
}

// These are the four formats WriteAudioToNativeCodecBuffersFormat can make. The two lists must
// agree, because GetSoundSink leaves out the resampler on the strength of this answer.
bool IsPackedSimple(AVSampleFormat f) {
  return f == AV_SAMPLE_FMT_U8 || f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S32 || f == AV_SAMPLE_FMT_FLT;
}

// The style called Default is the one WriteSubtitle names in its dialogue lines, so the two must
// change together.
const char kAssHeader[] =
    "[Script Info]\r\n"
    "ScriptType: v4.00+\r\n"
    "PlayResX: 384\r\n"
    "PlayResY: 288\r\n"
    "ScaledBorderAndShadow: yes\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

// When false, GetSoundSink does not look for FFmpeg's MP3 encoder and takes the encoder thread in
// its place.
bool gUseFFmpegMP3 = true;

}  // namespace

// Test seam, declared where the tests use it.
void LFFMPEGSinkManagerUseFFmpegMP3ForTesting(bool use) { gUseFFmpegMP3 = use; }

// Acts on all managers at once; null goes back to measuring the real disk.
void LFFMPEGSinkManager::SetFreeSpaceFunctionForTesting(LFFMPEGFreeSpaceFunction f) { gFreeSpace = f; }

// Gives the shape of one pixel: the display ratio divided by the ratio of the picture's sides.
// 16:9 on 720x576 gives 64:45. An unset ratio, an empty size, or a picture that already has the
// wanted shape gives 1:1.
AVRational LAspectRatioToFFMPEGSampleAspectRatio(LAspectRatio ratio, int width, int height) {
  if (!ratio.IsSet() || width <= 0 || height <= 0 || ratio == LAspectRatio(width, height)) return AVRational{1, 1};
  AVRational sar = LFF_av_div_q(AVRational{ratio.num, ratio.den}, AVRational{width, height});
  // Both numbers must fit in eight bits; a ratio with a larger term is given up for square pixels.
  if (sar.num > 0 && sar.den > 0 && sar.num < 256 && sar.den < 256) return sar;
  return AVRational{1, 1};
}

// The mask must match a row exactly, so a known layout with one speaker more is unknown and gives
// -1. For example 0x3F gives 13, while 0x60F, with side speakers in place of the back ones, gives
// 11.
int LSpeakerLayoutFromFFmpeg(unsigned long long channelLayout) {
  static const struct {
    uint32_t mask;
    int code;
  } kTable[] = {{0x4, 0},     {0x3, 1},     {0xB, 2},     {0x103, 3},   {0x7, 4},     {0xF, 5},   {0x107, 6},
                {0x10F, 7},   {0x603, 8},   {0x33, 9},    {0x607, 10},  {0x60F, 11},  {0x37, 12}, {0x3F, 13},
                {0x707, 14},  {0x6C3, 15},  {0x137, 16},  {0x70F, 17},  {0x13F, 18},  {0x6CB, 19}, {0x637, 20},
                {0x6C7, 21},  {0x63F, 22},  {0x6CF, 23},  {0xFF, 24},   {0x737, 25},  {0x60000000, 26}};
  // The rows hold 32-bit masks, so a wider one cannot match.
  if (channelLayout > 0xFFFFFFFFull) return -1;
  for (auto const& row : kTable)
    if (row.mask == channelLayout) return row.code;
  return -1;
}

// Returns the length of one frame as a fraction: 25 fps gives 1/25, and 29.97002997 gives
// 1001/30000. If a list of rates is passed, the nearest one in it replaces the rate asked for.
AVRational LFFMPEGVideoTimeBase(double fps, int32_t videoCodec, AVRational const* rates) {
  if (fps <= 0) fps = 30.0;
  AVRational tb = LFF_av_d2q(1.0 / fps, 1001000);
  // MPEG-4 allows a time base denominator of at most 65535. 59.9401 fps would give 10000/599401,
  // so the rate is cut to two decimals: 59.94 gives 50/2997.
  if (videoCodec == LSTORED_CODEC_MPEG4 && tb.den > 65535) {
    fps = std::trunc(fps * 100.0) / 100.0;
    tb = LFF_av_d2q(1.0 / fps, 1001000);
  }
  // A null list, or one that starts with the end mark, leaves the rate free. With the MPEG table
  // 29.5 fps is 0.47 from 30000/1001 and 0.5 from 30, so 30000/1001 is taken.
  if (rates && (rates[0].num != 0 || rates[0].den != 0)) {
    int best = -1;
    double bestDiff = 0;
    for (int i = 0; rates[i].num != 0 || rates[i].den != 0; ++i) {
      if (rates[i].den == 0) break;
      double rate = static_cast<double>(rates[i].num) / rates[i].den;
      // Only the ascending run at the start of the list is searched.
      if (i > 0 && rate <= static_cast<double>(rates[i - 1].num) / rates[i - 1].den) break;
      double diff = std::fabs(rate - fps);
      if (best < 0 || diff < bestDiff) {
        best = i;
        bestDiff = diff;
      }
      if (diff == 0) break;
    }
    // The list holds frames per second and the result is seconds per frame, so the two numbers
    // change places.
    if (best >= 0) tb = AVRational{rates[best].den, rates[best].num};
  }
  // av_d2q answers 1/0 for a frame length too large for an int; callers divide by this
  // denominator.
  if (tb.den == 0) tb.den = 1;
  return tb;
}

// Picks the format in which pictures are to be delivered, in order of least work: the one offered,
// if the encoder takes it as it is; else the encoder's own format, if the image library has it;
// else BGRA with a scaler. A BGRA chain in front of a YUV420P encoder ends in the last case.
int LFFMPEGSinkImageFormat(int imageFormat, AVPixelFormat encoderFormat, bool* scaler) {
  *scaler = false;
  if (LFFMPEGPixelFormatFromImage(imageFormat) == encoderFormat) return imageFormat;
  int back = ImageFormatFromEncoder(encoderFormat);
  if (back >= 0) return back;
  *scaler = true;
  return PF_B8G8R8A8;
}

// count is the number of samples over all channels together, not per channel. False means the
// format is none of the four and nothing was written.
bool WriteAudioToNativeCodecBuffersFormat(void* out, int const* samples, int count, AVSampleFormat format) {
  // A planar format is reduced to its packed twin first, so the output is interleaved here and
  // splitting it into planes is left to the caller.
  switch (LFF_av_get_alt_sample_fmt(format, 0)) {
    case AV_SAMPLE_FMT_U8: ConvertSamplesOut<LSFU8>(static_cast<LSFU8*>(out), samples, count); return true;
    case AV_SAMPLE_FMT_S16: ConvertSamplesOut<LSF16>(static_cast<LSF16*>(out), samples, count); return true;
    case AV_SAMPLE_FMT_S32: ConvertSamplesOut<LSF32>(static_cast<LSF32*>(out), samples, count); return true;
    case AV_SAMPLE_FMT_FLT: ConvertSamplesOut<LSFF32>(static_cast<LSFF32*>(out), samples, count); return true;
    default: return false;
  }
}

// ---- construction

LFFMPEGSinkManager::LFFMPEGSinkManager(LVideoOutputSettings const& s) {
  // f tells which fields of the settings this output type uses; kLVideoOutputNoField marks those
  // it does not have.
  const LVideoOutputFormat& f = LVideoOutputFormatOf(s.iType);
  if (!f.bFFmpegSink) return;
  // Some types name a switch that must be 0 for this sink to be the one in charge.
  if (f.enabledWhenZero != kLVideoOutputNoField && LVideoOutputFieldRef<int32_t>(s, f.enabledWhenZero) != 0) return;
  // A field the type lacks reads as 0, so rates, qualities and sizes need no test of their own
  // below.
  auto field = [&s](LVideoOutputField at) {
    return at == kLVideoOutputNoField ? 0 : LVideoOutputFieldRef<int32_t>(s, at);
  };
  // A codec fixed for the sink goes before the type's fixed codec, and only without either is the
  // user's choice read.
  if (f.sinkVideoCodec) {
    iVideoCodecId = f.sinkVideoCodec;
  } else if (f.videoCodec) {
    iVideoCodecId = f.videoCodec;
  } else {
    iVideoCodecId = field(f.videoCodecField);
    // A compressor type of no row gets the first.
    if (f.videoCodecByType) {
      // The number is an index into the table here. With four entries, 3 picks the last one, while
      // -1 and 4 both fall back to entry 0.
      const bool known = iVideoCodecId > 0 && iVideoCodecId < f.videoCodecTypeCount;
      iVideoCodecId = f.videoCodecByType[known ? iVideoCodecId : 0];
    }
  }
  iSoundCodecId = f.soundCodec ? f.soundCodec : field(f.soundCodecField);
  // Types without an average bitrate give their plain video bitrate in its place.
  iAverageBitrate = field(f.averageBitrate != kLVideoOutputNoField ? f.averageBitrate : f.videoBitrate);
  iMaximumBitrate = field(f.maximumBitrate);
  iSoundBitrate = field(f.soundBitrate);
  iVideoQuality = field(f.videoQuality);
  iSoundQuality = field(f.soundQuality);
  // A rate fixed by the type wins; 0 there means the user's setting counts.
  iSampleRate = f.sinkSound.sampleRate ? f.sinkSound.sampleRate : field(f.sampleRate);
  if (f.sinkSound.channels)
    iChannels = f.sinkSound.channels;
  else if (f.channels != kLVideoOutputNoField)
    iChannels = LVideoOutputFieldRef<uint8_t>(s, f.channels);
  // The first rule that fits replaces codec, rate and channels together. A rule with videoCodec 0
  // fits any codec, so it must stand after the more specific ones. This has to run once
  // iVideoCodecId is final.
  for (int i = 0; i < f.sinkSound.ruleCount; ++i) {
    const LVideoOutputSoundRule& r = f.sinkSound.rules[i];
    if (r.videoCodec != 0 && r.videoCodec != iVideoCodecId) continue;
    iSoundCodecId = r.soundCodec;
    iSampleRate = r.sampleRate;
    iChannels = r.channels;
    break;
  }
  if (f.bSinkCRF) dCRF = LVideoOutputFieldRef<double>(s, f.crf);
  // The forced size belongs to one codec of the type; with another codec the picture keeps its own
  // size.
  if (f.forcedSizeCodec && iVideoCodecId == f.forcedSizeCodec) {
    iForcedWidth = field(f.forcedWidth);
    iForcedHeight = field(f.forcedHeight);
  }
  // With H.264 chosen the flag has no effect. Otherwise the device's rate and size replace what
  // was read above, so this must come after the sound rules and the forced size.
  if (f.pspFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(s, f.pspFlag) &&
      iVideoCodecId != LSTORED_CODEC_H264) {
    bPSP = true;
    iSampleRate = f.pspSampleRate;
    iForcedWidth = f.pspWidth;
    iForcedHeight = f.pspHeight;
  }
  // Uses the same two size fields as the block above, but leaves the sample rate alone.
  if (f.ipodFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(s, f.ipodFlag)) {
    bIPod = true;
    iForcedWidth = f.pspWidth;
    iForcedHeight = f.pspHeight;
  }
  // The DV flags: those of the type with a PAL picture.
  if (f.palFlag != kLVideoOutputNoField) {
    // The wide flag is read without a test of its own, so a type that names palFlag must name
    // wideFlag too.
    bDVPAL = LVideoOutputFieldRef<bool>(s, f.palFlag);
    bDVWideScreen = LVideoOutputFieldRef<bool>(s, f.wideFlag);
  }
  // Cleared last, when the fields are filled. InitFile, Init and both sink getters refuse while it
  // is set.
  bUnusable = false;
}

// Compares the muxer's exact short name; false as long as InitFile has not found a container.
bool LFFMPEGSinkManager::IsFormat(const char* name) const {
  return pOutputFormat && pOutputFormat->name && strcmp(pOutputFormat->name, name) == 0;
}

bool LFFMPEGSinkManager::InitFile(char const* fileName) {
  // A second call is refused, because the format context already belongs to the first file.
  if (bUnusable || pFormatContext || !fileName || !fileName[0]) return false;
  LStringCopyCut(szFileName, fileName, sizeof szFileName);
  // The device flags go before the codec. With name left null the container is guessed from the
  // file name's extension.
  const char* name = nullptr;
  if (bPSP)
    name = "psp";
  else if (bIPod)
    name = "ipod";
  else if (iVideoCodecId == LSTORED_CODEC_MPEG1VIDEO)
    name = "mpeg";
  else if (iVideoCodecId == LSTORED_CODEC_MPEG2VIDEO)
    name = "dvd";
  pOutputFormat = LFF_guess_format(name, szFileName, nullptr);
  if (!pOutputFormat) return false;
  pFormatContext = LFF_av_alloc_format_context();
  if (!pFormatContext) return false;
  pFormatContext->oformat = pOutputFormat;
  size_t n = strlen(szFileName);
  // The format context frees url together with itself, so the copy must come from FFmpeg's
  // allocator and cannot point at szFileName.
  char* url = static_cast<char*>(LFF_av_malloc(n + 1));
  if (!url) return false;
  memcpy(url, szFileName, n + 1);
  pFormatContext->url = url;
  return true;
}

// ---- video stream

LVideoSink LFFMPEGSinkManager::GetVideoSink(LCountedPtr<LFFMPEGSinkManager> const& self, LVideoFormat const& format,
                                            int, unsigned char**) {
  LFFMPEGSinkManager* m = self.get();
  // InitFile must have run, since the container's name decides sizes below. There is one video
  // encoder to a manager: if pVideoCodec is already set, the caller gets an empty sink.
  if (!m || m->bUnusable || !m->pOutputFormat || !m->pFormatContext || m->pVideoCodec) return LVideoSink();
  LVideoFormat vf = format;
  if (vf.fps == 0) vf.fps = 30.0;
  vf.bUpsideDown = false;

  const int32_t codec = m->iVideoCodecId;
  const LVideoOutputCodec& rules = LVideoOutputCodecOf(codec);
  AVCodecID id = LFFMPEGCodecIdFromStored(codec);
  // A codec number without a row, or an encoder this FFmpeg lacks, ends in an empty sink before
  // anything is allocated.
  m->pVideoEncoder = id == AV_CODEC_ID_NONE ? nullptr : LFF_avcodec_find_encoder(id);
  if (!m->pVideoEncoder) return LVideoSink();
  // The stream is added last, once the encoder is open: a refused sink leaves
  // no empty stream behind for the header.
  AVCodecContext* c = m->pVideoCodec = LFF_avcodec_alloc_context3(m->pVideoEncoder);
  if (!c) return LVideoSink();
  c->codec_id = id;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->thread_count = ThreadsFor(codec);

  // Rates, kbit/s in the settings.
  c->bit_rate = static_cast<int64_t>(m->iAverageBitrate) * 1000;
  // No lower limit, so still pictures may take fewer bits than the average.
  c->rc_min_rate = 0;
  c->rc_max_rate = static_cast<int64_t>(m->iMaximumBitrate) * 1000;
  // The buffer holds 0.7 seconds at the average rate and starts three quarters full: 1000 kbit/s
  // gives 700000 bits, of which 525000 are filled.
  c->rc_buffer_size = static_cast<int>(static_cast<double>(c->bit_rate) * 0.7);
  if (c->rc_initial_buffer_occupancy == 0) c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
  // The field is an int while the rates are 64-bit, so the value is capped. It is raised to at
  // least one frame's bits further down.
  c->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(c->rc_max_rate, INT32_MAX));

  // Size.
  int w = vf.iWidth, h = vf.iHeight;
  // Both sides must be given. The source's aspect ratio no longer applies to the new size and is
  // dropped.
  if (m->iForcedWidth > 0 && m->iForcedHeight > 0) {
    w = m->iForcedWidth;
    h = m->iForcedHeight;
    vf.ar = LAspectRatio();
  }
  // DV knows just two picture sizes, each with its own rate, so the source's values are replaced.
  // The wide or normal shape stays in vf.ar and becomes the pixel shape below.
  if (codec == LSTORED_CODEC_DVVIDEO) {
    vf.ar = m->bDVWideScreen ? LAspectRatio(16, 9) : LAspectRatio(4, 3);
    w = 720;
    if (m->bDVPAL) {
      h = 576;
      vf.fps = 25.0;
    } else {
      h = 480;
      vf.fps = 29.97002997;
    }
  }
  // In these two containers the shape is put into the width itself; the ratio is then cleared so
  // that it is not applied a second time.
  if ((m->IsFormat("flv") || m->IsFormat("avi")) && vf.ar.IsSet()) {
    w = LApplyAspectRatio(w, h, vf.ar);
    vf.ar = LAspectRatio();
  }
  // Comes after the other size choices and overrides them, a forced size included.
  if (m->bPSP) {
    vf.ar = LAspectRatio();
    w = 320;
    h = 240;
    vf.fps = 29.97002997;
  }
  // Both sides go down to a multiple of 4: 322x242 becomes 320x240.
  if (m->IsFormat("rm")) {
    vf.ar = LAspectRatio();
    w &= ~3;
    h &= ~3;
  }
  // Done after all the size choices, so whichever branch was taken the codec's own rule still
  // holds.
  w = RoundSize(w, rules.width);
  h = RoundSize(h, rules.height);
  if (w <= 0 || h <= 0) return m->RefuseVideo();
  c->width = w;
  c->height = h;
  vf.iWidth = w;
  vf.iHeight = h;

  // Cross-multiplied in 64 bits to compare the ratios without division. 4:3 on 640x480 gives 1920
  // on both sides, so the pixels are square and nothing is set.
  if (vf.ar.IsSet() && static_cast<int64_t>(vf.ar.num) * h != static_cast<int64_t>(w) * vf.ar.den) {
    AVRational sar = LFF_av_div_q(AVRational{vf.ar.num, vf.ar.den}, AVRational{w, h});
    // The same eight-bit limit as in LAspectRatioToFFMPEGSampleAspectRatio; beyond it the ratio is
    // dropped and the pixels count as square.
    if (sar.num > 0 && sar.den > 0 && sar.num < 256 && sar.den < 256) {
      c->sample_aspect_ratio = sar;
    } else {
      vf.ar = LAspectRatio();
    }
  }

  // Generate missing times, do not block.
  m->pFormatContext->flags |= AVFMT_FLAG_GENPTS | AVFMT_FLAG_NONBLOCK;

  // Codecs marked for it use the MPEG table, the others the encoder's own list. A null list lets
  // any rate through.
  const AVRational* rates = rules.bMpegFrameRates ? gFFMPEGMpegFrameRates : m->pVideoEncoder->supported_framerates;
  c->time_base = LFFMPEGVideoTimeBase(vf.fps, codec, rates);

  if (rules.bFrameSizedBuffer) c->rc_buffer_size = w * h * 4;
  // The bits of one average frame: 1000000 bit/s at 1/25 gives 40000. The rate buffer must hold at
  // least that much.
  int64_t frameBits = c->bit_rate * c->time_base.num / std::max(1, c->time_base.den);
  if (c->rc_buffer_size < frameBits) c->rc_buffer_size = static_cast<int>(std::min<int64_t>(frameBits, INT32_MAX));

  // The first format an encoder lists is used; WriteFrame or the scaler set up in GetVideoSinkBase
  // adapts to it.
  c->pix_fmt = (m->pVideoEncoder->pix_fmts && m->pVideoEncoder->pix_fmts[0] != AV_PIX_FMT_NONE)
                   ? m->pVideoEncoder->pix_fmts[0]
                   : AV_PIX_FMT_YUV420P;

  c->gop_size = rules.gop;

  // At most two B-frames in a row for MPEG-2; for MPEG-1 a decision mode of 2 chooses macroblock
  // types by rate and distortion.
  if (codec == LSTORED_CODEC_MPEG2VIDEO) {
    c->max_b_frames = 2;
  } else if (codec == LSTORED_CODEC_MPEG1VIDEO) {
    c->mb_decision = 2;
  } else if (codec == LSTORED_CODEC_H264) {
    // Everything the encoder would take from the context starts from nothing;
    // the fields FFmpeg dropped from the context go in as the encoder's options.
    c->bit_rate = 0;
    c->bit_rate_tolerance = 0;
    // The global-header flag is not lost by this: GetVideoSinkBase adds it later, just before the
    // encoder is opened.
    c->flags = 0;
    c->flags2 = 0;
    c->gop_size = 0;
    c->qcompress = 0;
    c->qblur = 0;
    c->qmin = 0;
    c->qmax = 0;
    c->max_qdiff = 0;
    c->b_quant_factor = 0;
    c->b_quant_offset = 0;
    c->i_quant_factor = 0;
    c->i_quant_offset = 0;
    c->rc_max_rate = 0;
    c->rc_buffer_size = 0;
    c->rc_initial_buffer_occupancy = 0;
    c->rc_min_vbv_overflow_use = 0;
    c->rc_max_available_vbv_use = 0;
    c->nsse_weight = 0;
    c->profile = FF_PROFILE_UNKNOWN;
    c->level = FF_LEVEL_UNKNOWN;
    c->mb_lmin = 0;
    c->mb_lmax = 0;
    c->bidir_refine = 0;
    c->mv0_threshold = 0;
    c->me_subpel_quality = 0;
    c->keyint_min = 0;
    c->refs = 0;

    // These are private options looked up by name. The result is not checked, so an encoder that
    // does not know one of them goes on with its own default.
    LFF_av_opt_set(c->priv_data, "coder", "cabac", 0);
    c->refs = 3;
    c->flags |= AV_CODEC_FLAG_LOOP_FILTER;
    LFF_av_opt_set(c->priv_data, "motion-est", "hex", 0);
    c->me_subpel_quality = 7;
    c->me_range = 16;
    c->me_cmp |= FF_CMP_CHROMA;
    c->trellis = 1;
    LFF_av_opt_set_int(c->priv_data, "chromaoffset", -2, 0);
    c->max_b_frames = 0;
    c->gop_size = 250;
    c->keyint_min = 25;
    LFF_av_opt_set_int(c->priv_data, "sc_threshold", 40, 0);
    c->qcompress = 0.6f;
    c->qmin = 0;
    c->qmax = 69;
    c->max_qdiff = 4;
    c->i_quant_factor = 0.71428573f;
    // Values outside 1 to 51 become 28, so an unset 0 is covered too. bit_rate is already 0 here,
    // which leaves the quality to this number.
    if (m->dCRF < 1.0 || m->dCRF > 51.0) m->dCRF = 28.0;
    char crf[32];
    snprintf(crf, sizeof crf, "%.1f", m->dCRF);
    LFF_av_opt_set(c->priv_data, "crf", crf, 0);
  } else if (codec == LSTORED_CODEC_THEORA) {
    // Constant quality in place of a bitrate. FFmpeg wants it in lambda units, so a quality of 10
    // is passed as 10 * FF_QP2LAMBDA.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = m->iVideoQuality * FF_QP2LAMBDA;
  } else if (codec == LSTORED_CODEC_VP8) {
    // Limits for the quantizer. The quality setting itself goes in as an option when
    // GetVideoSinkBase opens the encoder.
    c->qmin = 4;
    c->qmax = 63;
  }

  // At least one frame's bits of tolerance.
  if (c->time_base.num == 0 || c->time_base.den == 0) {
    c->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(std::max(c->bit_rate, c->rc_max_rate), INT32_MAX));
  } else if (c->bit_rate_tolerance < frameBits && codec != LSTORED_CODEC_H264) {
    // With 1000 kbit/s at 25 fps and no maximum rate, the tolerance goes from 0 to 40000. H.264
    // keeps the 0 it was given above.
    c->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(frameBits, INT32_MAX));
  }

  // GetVideoSinkBase starts from this format and replaces it with the final one.
  m->vfSink = vf;
  return GetVideoSinkBase(self, false);
}

LVideoSink LFFMPEGSinkManager::GetVideoSinkBase(LCountedPtr<LFFMPEGSinkManager> const& self, bool copyMode) {
  LFFMPEGSinkManager* m = self.get();
  // Needs a codec context that is already filled in, and no video stream yet. In copy mode packets
  // come ready-made through WriteVideoPacket, so no encoder is opened and no output buffer is
  // made.
  if (!m || !m->pVideoCodec || m->pVideoStream || !m->pFormatContext) return LVideoSink();
  AVCodecContext* c = m->pVideoCodec;
  // Has to be set before the encoder is opened, because that is when it decides where its headers
  // go.
  if (m->HasFlag(AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // AVI names its codecs by four letters. Codecs other than the three listed are marked XVID. For
  // other containers Init clears the tag.
  if (m->IsFormat("avi")) {
    auto tag = [](char a, char b, char cc, char d) {
      // The first letter lands in the lowest byte, so H264 becomes 0x34363248.
      return static_cast<unsigned>(a) | static_cast<unsigned>(b) << 8 | static_cast<unsigned>(cc) << 16 |
             static_cast<unsigned>(d) << 24;
    };
    switch (c->codec_id) {
      case AV_CODEC_ID_HUFFYUV: c->codec_tag = tag('H', 'F', 'Y', 'U'); break;
      case AV_CODEC_ID_H264: c->codec_tag = tag('H', '2', '6', '4'); break;
      case AV_CODEC_ID_H263: c->codec_tag = tag('H', '2', '6', '3'); break;
      default: c->codec_tag = tag('X', 'V', 'I', 'D'); break;
    }
  }
  int w = c->width, h = c->height;
  if (!copyMode) {
    AVDictionary* options = nullptr;
    if (m->iVideoCodecId == LSTORED_CODEC_VP8) {
      char q[16];
      snprintf(q, sizeof q, "%d", m->iVideoQuality);
      LFF_av_dict_set(&options, "quality", "good", 0);
      LFF_av_dict_set(&options, "cpu-used", q, 0);
    }
    // The result is kept and looked at only after the leftover options are freed, so a failed
    // start does not leak them.
    int r = LFF_avcodec_open(c, m->pVideoEncoder, &options);
    if (options) {
      // Options the encoder did not take are dropped with the dictionary.
      AVDictionary* d = options;
      // The empty key with AV_DICT_IGNORE_SUFFIX matches any entry. Removing the last one frees
      // the dictionary itself and sets d to null, which ends the loop.
      while (AVDictionaryEntry* e = LFF_av_dict_get(d, "", nullptr, AV_DICT_IGNORE_SUFFIX))
        LFF_av_dict_set(&d, e->key, nullptr, 0);
    }
    if (r < 0) return m->RefuseVideo();
    // WriteFrame and FlushVideo check this flag; it stays false in copy mode.
    m->bVideoCodecOpened = true;
    // The buffer must hold any packet: a packet that does not fit would be lost.
    int64_t size = c->rc_buffer_size > 0 ? std::max(c->rc_buffer_size, 16384) : 2000000;
    // At least four bytes a pixel plus 16 KiB: 1920x1080 gives 8310784 bytes, even if the rate
    // buffer is smaller.
    size = std::max<int64_t>(size, static_cast<int64_t>(w) * h * 4 + 16384);
    // The size is stored as a 32-bit int, so a larger picture refuses the sink here.
    if (size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return m->RefuseVideo();
    m->iVideoOutputBufferSize = static_cast<int32_t>(size);
    // The padding lies behind the size told to the encoder, for FFmpeg readers that look a little
    // past a packet's end.
    m->pVideoOutputBuffer.reset(new (std::nothrow) uint8_t[size + AV_INPUT_BUFFER_PADDING_SIZE]);
    if (!m->pVideoOutputBuffer) return m->RefuseVideo();
  }

  LVideoFormat vf = m->vfSink;
  // A format outside the image library's encodable range is treated as BGRA.
  if (vf.pf < PF_B8G8R8A8 || vf.pf > PF_YUVJ420P) vf.pf = PF_B8G8R8A8;
  // Just the frame structure, without picture memory: WriteFrame points it at each incoming
  // picture.
  m->pInputPicture = LFF_avcodec_alloc_frame();
  if (!m->pInputPicture) return m->RefuseVideo();
  bool scaler = false;
  int image = LFFMPEGSinkImageFormat(vf.pf, c->pix_fmt, &scaler);
  if (copyMode) scaler = false;
  if (scaler) {
    // The converted picture lives in convertBuffer and the frame only points into it, which is why
    // FreeBorrowingFrame clears the pointers before freeing.
    int n = LFF_avpicture_get_size(c->pix_fmt, w, h);
    m->pConvertPicture = LFF_avcodec_alloc_frame();
    if (n <= 0 || !m->pConvertPicture || !m->convertBuffer.Allocate(static_cast<size_t>(n)) ||
        LFF_avpicture_fill(m->pConvertPicture, m->convertBuffer.Get(), c->pix_fmt, w, h) < 0)
      return m->RefuseVideo();
    m->pConvertPicture->format = c->pix_fmt;
    m->pConvertPicture->width = w;
    m->pConvertPicture->height = h;
    // Both sizes are the same, so this changes the pixel format and nothing else. The source
    // format must match the PF_B8G8R8A8 announced below.
    m->pScaler = LFF_sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, c->pix_fmt, SWS_FAST_BILINEAR, nullptr, nullptr,
                                    nullptr);
    if (!m->pScaler) return m->RefuseVideo();
    // One try on a blank picture, so a scaler that cannot work refuses the sink now.
    std::vector<uint8_t> scratch(static_cast<size_t>(w) * h * 4, 0);
    const uint8_t* src[4] = {scratch.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {w * 4, 0, 0, 0};
    if (LFF_sws_scale(m->pScaler, src, srcStride, 0, h, m->pConvertPicture->data, m->pConvertPicture->linesize) <= 0)
      return m->RefuseVideo();
    image = PF_B8G8R8A8;
  }
  vf.pf = static_cast<pixelformat_t>(image);
  m->iSinkPixelFormat = LFFMPEGPixelFormatFromImage(image);
  m->pInputPicture->format = m->iSinkPixelFormat;
  m->pInputPicture->width = w;
  m->pInputPicture->height = h;
  vf.iWidth = w;
  vf.iHeight = h;
  // Reports the rate the encoder really runs at. If 29.5 fps was moved to 30000/1001, the sink
  // says 29.97.
  vf.fps = c->time_base.num > 0 ? static_cast<double>(c->time_base.den) / c->time_base.num : 30.0;
  vf.SetDefaultAlignment();
  // Stream ids are 0 for video, 1 for sound, and 2 upwards for subtitles.
  m->pVideoStream = LFF_av_new_stream(m->pFormatContext, 0);
  if (!m->pVideoStream) return m->RefuseVideo();
  m->pVideoStream->sample_aspect_ratio = c->sample_aspect_ratio;
  // The muxer may choose another time base when the header is written, so the packet writers read
  // it from the stream each time and never assume this one.
  m->pVideoStream->time_base = c->time_base;
  m->vfSink = vf;
  return LVideoSink(new LFFMPEGVideoSinkBase(self, vf));
}

// ---- sound stream

LSoundSink LFFMPEGSinkManager::GetSoundSink(LCountedPtr<LFFMPEGSinkManager> const& self, int sampleRate,
                                            unsigned char channels) {
  LFFMPEGSinkManager* m = self.get();
  // One sound stream to a manager, made either by an FFmpeg encoder or by an encoder thread; if
  // one of them exists, a second request gets an empty sink.
  if (!m || m->bUnusable || !m->pOutputFormat || !m->pFormatContext || m->pSoundCodec || m->pSoundThread)
    return LSoundSink();
  int64_t bitRate = static_cast<int64_t>(m->iSoundBitrate) * 1000;
  // Rate and channels from the settings win over what the caller offers. The final pair goes into
  // the returned sink, and sound must arrive in that form.
  int rate = m->iSampleRate >= 1 ? m->iSampleRate : sampleRate;
  int ch = m->iChannels ? m->iChannels : channels;
  // Eight is also the number of plane pointers ConvertSoundFrame has.
  if (rate < 1 || ch < 1 || ch > 8) return LSoundSink();
  const int32_t codec = m->iSoundCodecId;
  AVCodecID id = LFFMPEGCodecIdFromStored(codec);
  const AVCodec* encoder = nullptr;
  switch (codec) {
    case LSTORED_CODEC_MP3:
      ch = std::min(ch, 2);
      // Only two rates are used in SWF: up to 22050 Hz becomes 22050 and anything above becomes
      // 44100, so 32000 goes up. Each has its lowest bitrate, for one channel and for two.
      if (m->IsFormat("swf")) {
        if (rate < 22051) {
          rate = 22050;
          bitRate = std::max<int64_t>(bitRate, ch == 1 ? 32000 : 48000);
        } else {
          rate = 44100;
          bitRate = std::max<int64_t>(bitRate, ch == 1 ? 64000 : 112000);
        }
      }
      if (gUseFFmpegMP3) encoder = LFF_avcodec_find_encoder(id);
      break;
    case LSTORED_CODEC_MP2:
      // One channel of MP2 gets at most 192 kbit/s.
      if (ch == 1) bitRate = std::min<int64_t>(bitRate, 192000);
      encoder = LFF_avcodec_find_encoder(id);
      break;
    case LSTORED_CODEC_VORBIS:
      // Vorbis is encoded in stereo whatever was asked for.
      ch = 2;
      encoder = LFF_avcodec_find_encoder(id);
      break;
    case LSTORED_CODEC_AAC:
      // At most 4.5 bits a sample: two channels at 48000 Hz are held to 432000 bit/s. No encoder
      // is looked up, so AAC takes the thread path below.
      bitRate = std::min<int64_t>(bitRate, static_cast<int64_t>(static_cast<uint32_t>(ch * 4.5 * rate)));
      break;
    default:
      if (id != AV_CODEC_ID_NONE) encoder = LFF_avcodec_find_encoder(id);
      break;
  }

  int frameSize = 0;
  // MP3 and AAC have an encoder thread to fall back on; another codec without an encoder is
  // refused.
  if (!encoder) {
    if (codec == LSTORED_CODEC_MP3) {
      LMp3EncodeSettings settings;
      settings.bConstantBitRate = true;
      settings.nCBRBitRate = static_cast<uint16_t>(bitRate / 1000);
      settings.bHighQuality = true;
      settings.nChannelMode = 1;
      bool failed = false;
      std::unique_ptr<LSoundEncoderThreadFFMPEGMP3> t(new (std::nothrow) LSoundEncoderThreadFFMPEGMP3(
          m, rate, static_cast<unsigned char>(ch), static_cast<int>(bitRate / 1000), settings, failed));
      if (!t || failed) return LSoundSink();
      m->pSoundThread = std::move(t);
    } else if (codec == LSTORED_CODEC_AAC) {
      std::unique_ptr<LSoundEncoderThreadFFMPEGAAC> t(new (std::nothrow) LSoundEncoderThreadFFMPEGAAC(
          m, LQT_AAC_LC, rate, static_cast<unsigned char>(ch), static_cast<int>(bitRate / 1000), 0, LQT_NOT_GIVEN));
      if (!t) return LSoundSink();
      // An encoder that did not start would take sound and write nothing.
      if (t->encoder.bFailed) return LSoundSink();
      // Must happen before the thread is started in Init. Containers with an edit list keep the
      // encoder's own start time.
      if (!LMultiplexerFFMPEGHasEditList(m->pOutputFormat ? m->pOutputFormat->name : nullptr))
        t->encoder.StartAtZero();
      m->pSoundThread = std::move(t);
    } else {
      return LSoundSink();
    }
    // Taken as samples per channel, like FFmpeg's frame_size.
    frameSize = m->pSoundThread->GetInputSamplesNumber();
  }

  // Made for the thread path too, with a null encoder. That context is never opened; it carries
  // the parameters that CopyParametersToStreams gives to the stream.
  AVCodecContext* c = m->pSoundCodec = LFF_avcodec_alloc_context3(encoder);
  if (!c) return m->RefuseSound();
  c->codec_id = id;
  c->codec_type = AVMEDIA_TYPE_AUDIO;
  c->bit_rate = bitRate;
  c->bit_rate_tolerance = 0;
  // Equal lower and upper limits ask for a constant rate.
  c->rc_min_rate = bitRate;
  c->rc_max_rate = bitRate;
  c->sample_rate = rate;
  // One tick is one sample per channel, so nSoundFramesWritten can be used as a time stamp
  // directly.
  c->time_base = AVRational{1, rate};
  if (!LFF_avcodec_set_channels(c, ch)) return m->RefuseSound();
  if (codec == LSTORED_CODEC_VORBIS) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = m->iSoundQuality * FF_QP2LAMBDA;
    // -2 allows encoders FFmpeg marks as experimental, and its own Vorbis encoder is one of them.
    c->strict_std_compliance = -2;
  }
  if (m->HasFlag(AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  if (encoder) {
    // 16-bit packed is preferred. An encoder that does not list it gets the first format of its
    // list, for example planar float.
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    if (encoder->sample_fmts) {
      bool s16 = false;
      for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) s16 = true;
      if (!s16 && encoder->sample_fmts[0] != AV_SAMPLE_FMT_NONE) c->sample_fmt = encoder->sample_fmts[0];
    }
    if (LFF_avcodec_open(c, encoder) < 0) return m->RefuseSound();
    m->bSoundCodecOpened = true;
    // Encoders that take any number of samples, such as PCM, leave this at 0; the size is then
    // chosen below.
    frameSize = c->frame_size;
    // AVI's sound has no times of its own: the codec's start-up delay is taken
    // from the input's first frames, so the sound stays in step with the picture.
    if (m->IsFormat("avi")) m->iSoundStartUpToDrop = std::max(0, c->initial_padding);
  } else {
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    // Every container needs the decoder's configuration, not only those with
    // a global header: without it AAC in FLV or a transport stream is unreadable.
    LArray<unsigned char> extra;
    int n = m->pSoundThread->GetExtraInfo(extra);
    if (n > 0) {
      // The codec context frees extradata itself, so it must come from FFmpeg's allocator. The
      // zeroed padding is there for bit readers that run past the end.
      c->extradata = static_cast<uint8_t*>(LFF_av_malloc(static_cast<size_t>(n) + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!c->extradata) return m->RefuseSound();
      memset(c->extradata, 0, static_cast<size_t>(n) + AV_INPUT_BUFFER_PADDING_SIZE);
      memcpy(c->extradata, extra.p, static_cast<size_t>(n));
      c->extradata_size = n;
    }
    c->frame_size = frameSize;
  }

  int perChannel = frameSize;
  // For an encoder without a fixed frame, 65536 is shared among the channels. 16-bit PCM in stereo
  // gets 32768, halved to 16384 per channel, which makes a frame of 65536 bytes.
  if (perChannel < 2) {
    perChannel = 65536 / ch;
    if (codec >= LSTORED_CODEC_PCM_S16LE && codec <= LSTORED_CODEC_PCM_U16BE) perChannel /= 2;
  }
  // From here on a frame is counted over all channels; code that needs samples per channel divides
  // by the channel count.
  m->iSamplesPerFrame = perChannel * ch;
  int bytes = LFF_av_get_bits_per_sample_format(c->sample_fmt) / 8;
  // A format FFmpeg reports no size for is treated as 16-bit.
  m->iBitsPerSample = bytes > 0 ? bytes * 8 : 16;
  size_t frameBytes = static_cast<size_t>(m->iSamplesPerFrame) * static_cast<size_t>(m->iBitsPerSample / 8);
  m->pSoundFrameBuffer.reset(new (std::nothrow) uint8_t[frameBytes + AV_INPUT_BUFFER_PADDING_SIZE]());
  AVSampleFormat packed = LFF_av_get_alt_sample_fmt(c->sample_fmt, 0);
  // If the packed twin differs from the format itself, the encoder wants one plane per channel.
  m->bSoundPlanar = packed != c->sample_fmt && packed != AV_SAMPLE_FMT_NB;
  if (m->bSoundPlanar)
    m->pSoundPlanarBuffer.reset(new (std::nothrow) uint8_t[frameBytes + AV_INPUT_BUFFER_PADDING_SIZE]());
  // Large PCM frames would not fit the usual 64 KiB.
  m->iSoundOutputBufferSize = static_cast<int32_t>(std::max<size_t>(65536, frameBytes + 4096));
  m->pSoundOutputBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m->iSoundOutputBufferSize)]);
  // Exactly one frame long: Write collects incomplete frames here and FlushSound pads up to its
  // end.
  m->leftover.assign(static_cast<size_t>(m->iSamplesPerFrame), 0);
  if (!m->pSoundFrameBuffer || !m->pSoundOutputBuffer || (m->bSoundPlanar && !m->pSoundPlanarBuffer))
    return m->RefuseSound();

  if (encoder) {
    // The plain conversion makes packed 8/16/32-bit and float samples, and the
    // planar forms of one channel or of two 32-bit channels; the rest goes
    // through the resampler.
    bool plain = IsPackedSimple(packed) &&
                 (!m->bSoundPlanar || ch == 1 || (ch == 2 && m->iBitsPerSample == 32));
    if (!plain) {
      // Both sides use the same layout and rate, so the resampler changes the sample format and
      // mixes nothing.
      int64_t layout = LFF_av_get_default_channel_layout(ch);
      // The input is declared as packed 32-bit, which is what ConvertSoundFrame scales the samples
      // to.
      m->pResampler = LFF_swr_alloc_set_opts(nullptr, layout, c->sample_fmt, rate, layout, AV_SAMPLE_FMT_S32, rate,
                                             0, nullptr);
      if (!m->pResampler || LFF_swr_init(m->pResampler) < 0) return m->RefuseSound();
    }
    // Points into pSoundFrameBuffer when in use and owns no samples.
    m->pSoundFrame = LFF_avcodec_alloc_frame();
    if (!m->pSoundFrame || !LFF_av_frame_set_channels(m->pSoundFrame, ch)) return m->RefuseSound();
  }
  m->pSoundStream = LFF_av_new_stream(m->pFormatContext, 1);
  if (!m->pSoundStream) return m->RefuseSound();
  m->pSoundStream->time_base = c->time_base;
  return LSoundSink(new LFFMPEGSoundSinkBase(self, rate, static_cast<uint8_t>(ch)));
}

namespace {
// Frees a frame whose planes point into buffers of ours.
void FreeBorrowingFrame(AVFrame** frame) {
  if (!*frame) return;
  // The planes belong to our buffers or to a caller's picture, so the pointers are cleared before
  // FFmpeg takes the frame apart.
  for (uint8_t*& d : (*frame)->data) d = nullptr;
  (*frame)->extended_data = nullptr;
  LFF_avcodec_free_frame(frame);
}
}  // namespace

// Undoes a half-made video side and returns an empty sink, so a failing step can end with one
// return. The stream needs no undoing because it is added after the last step that can fail. With
// pVideoCodec null again, another GetVideoSink call may follow.
LVideoSink LFFMPEGSinkManager::RefuseVideo() {
  if (pVideoCodec) LFF_avcodec_free_context(&pVideoCodec);
  bVideoCodecOpened = false;
  FreeBorrowingFrame(&pInputPicture);
  FreeBorrowingFrame(&pConvertPicture);
  if (pScaler) LFF_sws_freeContext(pScaler);
  pScaler = nullptr;
  pVideoOutputBuffer.reset();
  return LVideoSink();
}

// The sound counterpart of RefuseVideo. The encoder thread goes first, as it was built with a
// pointer to this manager.
LSoundSink LFFMPEGSinkManager::RefuseSound() {
  pSoundThread.reset();
  if (pSoundCodec) LFF_avcodec_free_context(&pSoundCodec);
  bSoundCodecOpened = false;
  FreeBorrowingFrame(&pSoundFrame);
  if (pResampler) LFF_swr_free(&pResampler);
  pSoundFrameBuffer.reset();
  pSoundPlanarBuffer.reset();
  pSoundOutputBuffer.reset();
  return LSoundSink();
}

// ---- header

void LFFMPEGSinkManager::CopyParametersToStreams() {
  // Copies a snapshot, so changes made to a codec context later do not reach the stream. It
  // therefore runs after the encoders are open and right before the header.
  if (pVideoCodec && pVideoStream) {
    LFF_avcodec_parameters_from_context(pVideoStream->codecpar, pVideoCodec);
    pVideoStream->time_base = pVideoCodec->time_base;
  }
  if (pSoundCodec && pSoundStream) {
    LFF_avcodec_parameters_from_context(pSoundStream->codecpar, pSoundCodec);
    pSoundStream->time_base = AVRational{1, pSoundCodec->sample_rate};
  }
  // Subtitles are timed in milliseconds.
  for (auto& e : subtitleStreams) {
    LFF_avcodec_parameters_from_context(e.pStream->codecpar, e.pCodec);
    e.pStream->time_base = AVRational{1, 1000};
  }
}

bool LFFMPEGSinkManager::Init() {
  // Call once, after the sinks are made; bHeaderWritten blocks a second header.
  if (bUnusable || !pOutputFormat || !pFormatContext || bHeaderWritten) return false;
  // Subtitle streams have to exist before the header, which lists the streams of the file.
  if (pSubtitles && pSubtitles->GetCount() > 0 && !InitSubtitles()) return false;
  // Containers marked AVFMT_NOFILE do their own output and get no file opened.
  if (!HasFlag(AVFMT_NOFILE)) {
    if (LFF_url_fopen(&pFormatContext->pb, szFileName, AVIO_FLAG_WRITE) < 0) return false;
  }
  // A tag of 0 lets the muxer choose its own code. AVI keeps the letters set in GetVideoSinkBase.
  // This must come before the parameters are copied.
  if (!IsFormat("avi") && pVideoCodec) pVideoCodec->codec_tag = 0;
  CopyParametersToStreams();
  AVDictionary* options = nullptr;
  // Written to survive a crash (the ordinary layout, with fast start where
  // it was asked for, is made at the end); subtitle streams, which the final
  // copy does not take, keep the ordinary way.
  bFragmented = subtitleStreams.empty() && LMultiplexerFFMPEGIsFragmented(pOutputFormat->name) &&
                LMultiplexerFFMPEGFragmentsOn();
  bFastStart = iVideoCodecId == LSTORED_CODEC_MPEG4 && IsFormat("mp4");
  // A .ogv file gets FFmpeg's "ogv" muxer, the same Ogg writer under another name.
  bFlushPages = IsFormat("ogg") || IsFormat("ogv");
  // Taken for files written in fragments and for containers that have no such form. A container
  // that could be fragmented but is not this time falls to the next branch.
  if (bFragmented || !LMultiplexerFFMPEGIsFragmented(pOutputFormat->name)) {
    LMultiplexerFFMPEGCrashSafeOptions(pOutputFormat->name, &options);
    pFormatContext->flush_packets = 1;
  } else if (bFastStart) {
    // Moves the index to the front of the file when the trailer is written.
    LFF_av_dict_set(&options, "movflags", "faststart", 0);
  }
  int r = LFF_av_write_header(pFormatContext, &options);
  // Puts the header on disk at once, without waiting for the write buffer to fill.
  if (r >= 0 && pFormatContext->pb) LFF_avio_flush(pFormatContext->pb);
  // FFmpeg leaves the options it did not use in the dictionary; removing the last one frees it and
  // makes options null.
  while (options) {
    AVDictionaryEntry* e = LFF_av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    if (!e) break;
    LFF_av_dict_set(&options, e->key, nullptr, 0);
  }
  if (r < 0) {
    // bHeaderWritten stays false, so the destructor frees the context without writing a trailer.
    CloseByteIOContext();
    return false;
  }
  // Started only after the header went out, because the packets of the thread end up in
  // WritePacket, which needs it.
  if (pSoundThread) pSoundThread->Start(20);
  bHeaderWritten = true;
  return true;
}

void LFFMPEGSinkManager::CloseByteIOContext() {
  if (!pFormatContext || HasFlag(AVFMT_NOFILE) || !pFormatContext->pb) return;
  LFF_url_fclose(pFormatContext->pb);
  // With pb null a second call does nothing, so the destructor can call this after a failed Init.
  pFormatContext->pb = nullptr;
}

// ---- writing

int LFFMPEGSinkManager::WritePacket(AVPacket* packet) {
  // Video, sound and subtitle packets all pass through here. A negative result means the packet
  // was not written, and the callers then ask OnWriteFailed whether to go on.
  if (!pFormatContext || !bHeaderWritten || !packet) return -1;
  // Once a write has failed FFmpeg writes nothing more to the file, and an
  // MP4 without its trailer cannot be read: the recording stops while the
  // packet, FFmpeg's write buffer and the trailer's reserve still fit, and
  // nothing but the trailer is written after that.
  if (bDiskFull) return AVERROR(ENOSPC);
  // Bytes waiting in FFmpeg's write buffer: all of it unless every packet is flushed.
  AVIOContext* pb = pFormatContext->pb;
  // With flushing after each packet only the used part of the buffer counts; otherwise the whole
  // buffer is taken as the worst case.
  int buffered = !pb ? 0 : pFormatContext->flush_packets == 1 ? static_cast<int>(pb->buf_ptr - pb->buffer) : pb->buffer_size;
  // And what the container holds back until its piece (a cluster, a
  // fragment, a page) is complete: the packets given since the file last grew.
  struct stat st;
  // A changed size shows the container has written its held piece, so counting starts again. If
  // the file cannot be read, -1 is kept, which no real size equals.
  if (stat(szFileName, &st) != 0 || st.st_size != iSizeSeen) {
    iSizeSeen = stat(szFileName, &st) == 0 ? st.st_size : -1;
    uPendingBytes = 0;
  }
  uint64_t held = 0;
  {
    // Held just long enough to read the count; the disk is asked outside the lock.
    LLockGuard guard(writeLock);
    held = hold.HeldBytes();
  }
  // With nothing buffered, pending or held, a packet of 50000 bytes needs more than 152399 free
  // bytes.
  uint64_t need = kDiskFullBytes + static_cast<uint64_t>(std::max(buffered, 0)) + uPendingBytes + held +
                  static_cast<uint64_t>(std::max(packet->size, 0));
  if (DestinationFreeSpace() <= need) {
    bDiskFull = true;
    return AVERROR(ENOSPC);
  }
  // For these containers and codecs FFmpeg queues the packets and puts them in time order. In the
  // others they are written in the order they come.
  bool interleaved = IsFormat("swf") || IsFormat("flv") || IsFormat("avi") ||
                     iVideoCodecId == LSTORED_CODEC_DVVIDEO || iVideoCodecId == LSTORED_CODEC_WMV2;
  int r = 0;
  {
    LLockGuard guard(writeLock);
    // The packet's size plus 32 bytes, added before the write, so the estimate also grows when the
    // write fails.
    uPendingBytes += static_cast<uint64_t>(std::max(packet->size, 0)) + 32;
    // The lock keeps two packets from entering the muxer at the same time. A fragmented file takes
    // precedence over the interleaving choice and goes through hold.
    r = bFragmented   ? hold.Pass(packet, WriteNow, pFormatContext)
        : interleaved ? LFF_av_interleaved_write_frame(pFormatContext, packet)
                      : LFF_av_write_frame(pFormatContext, packet);
    if (r >= 0 && bFlushPages) FlushPagesIfDue(packet);
  }
  if (r < 0) ++nWriteErrors;
  return r;
}

void LFFMPEGSinkManager::FlushPagesIfDue(AVPacket const* packet) {
  // Called with writeLock held, since it writes to the muxer itself. The decoding time stands in
  // if there is no presentation time; with neither, nothing is flushed.
  const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (t == AV_NOPTS_VALUE || packet->stream_index < 0 ||
      packet->stream_index >= static_cast<int>(pFormatContext->nb_streams))
    return;
  const int64_t ms = LFF_av_rescale_q(t, pFormatContext->streams[packet->stream_index]->time_base, AVRational{1, 1000});
  if (ms < iNextFlushMs) return;
  // The Ogg muxer keeps a stream's finished page until that stream has
  // another, and a page of video may take seconds to fill: without this a
  // crash loses most of the recording.
  LFF_av_write_frame(pFormatContext, nullptr);
  // Counted from this packet's time and not from when the flush was due: a flush at 700 ms makes
  // the next one due at 1200 ms.
  iNextFlushMs = ms + kPageFlushMs;
}

// The function hold calls for each packet it lets go. It takes no lock, because both callers of
// hold already have writeLock.
int LFFMPEGSinkManager::WriteNow(void* context, AVPacket* packet) {
  return LFF_av_write_frame(static_cast<AVFormatContext*>(context), packet);
}

uint64_t LFFMPEGSinkManager::DestinationFreeSpace() const {
  char folder[260];
  LStringCopyCut(folder, szFileName, sizeof folder);
  char* slash = strrchr(folder, '/');
  if (slash && slash != folder)
    *slash = 0;
  else if (slash)
    slash[1] = 0;
  else
    strcpy(folder, ".");
  return FreeSpace(folder, szFileName);
}

// True means go on: with enough room left, the failure costs one packet. Otherwise bDiskFull is
// set, and nothing here clears it again.
bool LFFMPEGSinkManager::OnWriteFailed() {
  if (!bDiskFull && DestinationFreeSpace() > kDiskFullBytes) return true;
  bDiskFull = true;
  return false;
}

bool LFFMPEGSinkManager::EncodeAndWriteVideo(AVFrame const* picture, int timeMs) {
  AVCodecContext* c = pVideoCodec;
  LFFMPEGCodedFrame coded;
  int size = LFF_avcodec_encode_video(c, pVideoOutputBuffer.get(), iVideoOutputBufferSize, picture, &coded);
  // An encoder may hold frames back, so no packet yet is normal, and even an encoding error costs
  // just this frame. A packet of size 0 that is marked by bPacket is still written.
  if (size < 0 || (size == 0 && !coded.bPacket)) {
    if (picture) iLastFrameTime = timeMs;
    return true;
  }
  AVPacket packet{};
  LFF_av_init_packet(&packet);
  // The encoder counts in its own ticks and the file in the stream's, so each time is converted on
  // its way out.
  packet.pts = Rescale(coded.pts, c->time_base, pVideoStream->time_base);
  packet.dts = Rescale(coded.dts, c->time_base, pVideoStream->time_base);
  packet.duration = VideoPacketDuration(coded, c, pVideoStream);
  if (coded.bKeyFrame) packet.flags |= AV_PKT_FLAG_KEY;
  packet.stream_index = pVideoStream->index;
  // The packet borrows the shared output buffer, which the next encode call overwrites.
  packet.data = pVideoOutputBuffer.get();
  packet.size = size;
  if (WritePacket(&packet) >= 0) {
    if (picture) iLastFrameTime = timeMs;
    return true;
  }
  // False from here means the destination is full.
  return OnWriteFailed();
}

bool LFFMPEGSinkManager::WriteFrame(LVideoFrame const& frame, int timeMs) {
  // A first picture at 400 ms is written twice, at 0 and at 400. The inner call has time 0, so it
  // goes no deeper.
  if (!bFirstFrame) {
    // A recording that starts late begins with its first picture at 0.
    if (timeMs > 0 && !WriteFrame(frame, 0)) return false;
    bFirstFrame = true;
  }
  if (bUnusable || !pVideoCodec || !pFormatContext || !pInputPicture || !bVideoCodecOpened || !bHeaderWritten)
    return false;
  if (bDiskFull) return false;
  LImageFormat const& f = frame.imb.imf;
  // Only frames of the sink's format are read; any other would be read past its end.
  if (!frame.imb.IsValid() || f.pf != vfSink.pf || f.iWidth != vfSink.iWidth || f.iHeight != vfSink.iHeight)
    return false;
  AVFrame* in = pInputPicture;
  // Planes from the picture before must not remain: a packed picture sets only the first.
  for (int i = 0; i < 4; ++i) {
    in->data[i] = nullptr;
    in->linesize[i] = 0;
  }
  int stride = static_cast<int>(f.nWidthBytes);
  // Relies on the packed RGB formats being numbered up to PF_R8G8B8A8. An upside-down picture is
  // read from its last line with a negative stride, which turns it over without a copy.
  if (f.pf <= PF_R8G8B8A8) {
    in->data[0] = f.bUpsideDown ? frame.imb.GetLastScanLine() : frame.imb.GetData();
    in->linesize[0] = f.bUpsideDown ? -stride : stride;
  } else if (f.pf == PF_YUYV422) {
    in->data[0] = frame.imb.GetData();
    in->linesize[0] = stride;
  } else {
    // Three planes, each with its own line width.
    in->data[0] = frame.imb.GetData();
    in->data[1] = frame.imb.GetFirstScanLineU();
    in->data[2] = frame.imb.GetFirstScanLineV();
    in->linesize[0] = stride;
    in->linesize[1] = static_cast<int>(f.nWidthBytesPlanarU);
    in->linesize[2] = static_cast<int>(f.nWidthBytesPlanarV);
  }
  if (!in->data[0]) return false;
  AVFrame* picture = in;
  // This frame exists only when GetVideoSinkBase decided on a scaler, so it also serves as the
  // sign that one is needed.
  if (pConvertPicture) {
    if (!pScaler) return false;
    if (LFF_sws_scale(pScaler, in->data, in->linesize, 0, f.iHeight, pConvertPicture->data,
                      pConvertPicture->linesize) <= 0)
      return false;
    picture = pConvertPicture;
  }
  // Milliseconds to codec ticks, rounded to the nearest: at 30 fps 33 ms gives tick 1, and 40 ms
  // gives tick 1 as well, so the second picture is left out below.
  picture->pts = LFF_av_rescale_q(timeMs, AVRational{1, 1000}, pVideoCodec->time_base);
  // Frames come at the capture's own times; two that fall on one frame of
  // the codec's rate would share a time stamp. The later one is not shown.
  if (iLastPicturePts != AV_NOPTS_VALUE && picture->pts <= iLastPicturePts) {
    iLastFrameTime = timeMs;
    // Leaving out a picture is not a failure, so the caller goes on.
    return true;
  }
  // Noted before encoding, so the tick counts as used even if the encoder fails.
  iLastPicturePts = picture->pts;
  return EncodeAndWriteVideo(picture, timeMs);
}

// Turns one full frame of samples into the encoder's format, with the result in pSoundFrameBuffer.
// There are two ways: the resampler, if GetSoundSink made one, or the plain conversion.
bool LFFMPEGSinkManager::ConvertSoundFrame(int const* samples) {
  AVCodecContext* c = pSoundCodec;
  const int ch = c->ch_layout.nb_channels;
  const int perChannel = iSamplesPerFrame / ch;
  if (pResampler) {
    // The program's 2^19 scale up to the full 32 bits.
    std::vector<int32_t> full(static_cast<size_t>(iSamplesPerFrame));
    for (int i = 0; i < iSamplesPerFrame; ++i) {
      // Limited to 20 bits with sign first, since the shift below would push anything larger out
      // of the top: 600000 becomes 524287.
      int v = std::clamp(samples[i], -(1 << 19), (1 << 19) - 1);
      // Shifted as unsigned so that negative samples keep their bit pattern; 524287 becomes
      // 2147479552.
      full[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<uint32_t>(v) << 12);
    }
    const int bytes = iBitsPerSample / 8;
    uint8_t* out[8] = {};
    if (bSoundPlanar) {
      // The planes lie one after another in the same buffer. With 1024 float samples per channel,
      // the second starts at byte 4096. EncodeSoundFrame works out the same offsets.
      for (int i = 0; i < ch; ++i) out[i] = pSoundFrameBuffer.get() + static_cast<size_t>(i) * perChannel * bytes;
    } else {
      out[0] = pSoundFrameBuffer.get();
    }
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(full.data())};
    // Rates are equal on both sides, so a full frame must come out for a full frame put in.
    return LFF_swr_convert(pResampler, out, perChannel, inPlanes, perChannel) == perChannel;
  }
  AVSampleFormat packed = LFF_av_get_alt_sample_fmt(c->sample_fmt, 0);
  if (!WriteAudioToNativeCodecBuffersFormat(pSoundFrameBuffer.get(), samples, iSamplesPerFrame, packed)) return false;
  // Two planar channels reach this point only with 32-bit samples; GetSoundSink sends the other
  // planar stereo forms to the resampler. One planar channel looks the same as packed.
  if (bSoundPlanar && ch == 2) {
    LConvertToPlanar(reinterpret_cast<int*>(pSoundFrameBuffer.get()), reinterpret_cast<int*>(pSoundPlanarBuffer.get()),
                     static_cast<unsigned long>(iSamplesPerFrame) * 4, iSamplesPerFrame);
  }
  return true;
}

bool LFFMPEGSinkManager::EncodeSoundFrame(int const* samples) {
  // The thread takes packed 16-bit sound, two bytes a sample, and encodes on its own. What can be
  // reported here is just whether the destination has become full.
  if (pSoundThread) {
    WriteAudioToNativeCodecBuffersFormat(pSoundFrameBuffer.get(), samples, iSamplesPerFrame, AV_SAMPLE_FMT_S16);
    pSoundThread->WriteSound(pSoundFrameBuffer.get(), static_cast<unsigned long>(iSamplesPerFrame) * 2);
    return !bDiskFull;
  }
  if (!bSoundCodecOpened || !pSoundFrame || !ConvertSoundFrame(samples)) return false;
  AVCodecContext* c = pSoundCodec;
  const int ch = c->ch_layout.nb_channels;
  const int perChannel = iSamplesPerFrame / ch;
  const int bytes = iBitsPerSample / 8;
  AVFrame* fr = pSoundFrame;
  fr->nb_samples = perChannel;
  fr->format = c->sample_fmt;
  fr->sample_rate = c->sample_rate;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) fr->data[i] = nullptr;
  if (bSoundPlanar) {
    for (int i = 0; i < ch; ++i) fr->data[i] = pSoundFrameBuffer.get() + static_cast<size_t>(i) * perChannel * bytes;
    // For planar sound the line size covers one channel, for packed sound all of them.
    fr->linesize[0] = perChannel * bytes;
  } else {
    fr->data[0] = pSoundFrameBuffer.get();
    fr->linesize[0] = iSamplesPerFrame * bytes;
  }
  // FFmpeg reads the planes through extended_data, which may simply point at data for up to eight
  // channels.
  fr->extended_data = fr->data;
  // The time is the number of samples per channel so far. It moves on before encoding, so a frame
  // that fails leaves a gap and does not shift the sound after it.
  fr->pts = nSoundFramesWritten;
  nSoundFramesWritten += perChannel;
  LFFMPEGCodedFrame coded;
  int size = LFF_avcodec_encode_audio(c, pSoundOutputBuffer.get(), iSoundOutputBufferSize, fr, &coded);
  // 0 means the encoder keeps the frame for now, which is fine; a negative size is an error.
  if (size <= 0) return size == 0;
  AVPacket packet{};
  LFF_av_init_packet(&packet);
  packet.pts = Rescale(coded.pts, c->time_base, pSoundStream->time_base);
  packet.dts = Rescale(coded.dts, c->time_base, pSoundStream->time_base);
  // Also turns an unknown duration, which is negative, into 0.
  packet.duration = std::max<int64_t>(0, Rescale(coded.duration, c->time_base, pSoundStream->time_base));
  packet.flags |= AV_PKT_FLAG_KEY;
  packet.stream_index = pSoundStream->index;
  packet.data = pSoundOutputBuffer.get();
  packet.size = size;
  if (WritePacket(&packet) >= 0) return true;
  return OnWriteFailed();
}

bool LFFMPEGSinkManager::Write(int const* samples, int count) {
  if (bUnusable || !pSoundCodec || !pSoundFrameBuffer || !bHeaderWritten) return false;
  if (bDiskFull) return false;
  // count is in samples per channel; nothing to write is a success.
  if (count <= 0 || !samples) return true;
  const int ch = pSoundCodec->ch_layout.nb_channels;
  // With 1024 to drop and blocks of 480, the first two blocks vanish whole and the third loses its
  // first 64.
  if (iSoundStartUpToDrop > 0) {
    const int n = std::min(count, iSoundStartUpToDrop);
    iSoundStartUpToDrop -= n;
    samples += static_cast<ptrdiff_t>(n) * ch;
    count -= n;
    if (count == 0) return true;
  }
  const int spf = iSamplesPerFrame;
  int64_t remaining = static_cast<int64_t>(count) * ch;
  int const* in = samples;
  bool ok = true;
  if (iLeftoverCount > 0) {
    // An unfinished frame is completed before new sound is taken, to keep the order. With 2048
    // samples a frame and 500 waiting, 1548 are needed.
    int need = spf - iLeftoverCount;
    // Still not enough for a frame: the samples are added and wait for the next call.
    if (remaining < need) {
      memcpy(leftover.data() + iLeftoverCount, in, static_cast<size_t>(remaining) * sizeof(int));
      iLeftoverCount += static_cast<int32_t>(remaining);
      return true;
    }
    memcpy(leftover.data() + iLeftoverCount, in, static_cast<size_t>(need) * sizeof(int));
    in += need;
    remaining -= need;
    iLeftoverCount = 0;
    ok = EncodeSoundFrame(leftover.data()) && ok;
  }
  // Whole frames are encoded straight from the caller's memory without a copy.
  while (remaining >= spf) {
    ok = EncodeSoundFrame(in) && ok;
    in += spf;
    remaining -= spf;
  }
  // Less than one frame remains here, so it fits into leftover.
  if (remaining > 0) memcpy(leftover.data(), in, static_cast<size_t>(remaining) * sizeof(int));
  iLeftoverCount = static_cast<int32_t>(remaining);
  // Only a full destination stops the sound; an encoder hiccup loses one frame.
  (void)ok;
  return !bDiskFull;
}

void LFFMPEGSinkManager::WriteSoundPacket(unsigned char* data, unsigned long size) {
  // Without a time the packet is placed right after the one before it.
  WriteSoundPacket(data, size, LMEDIAPACKET_NOTIME);
}

void LFFMPEGSinkManager::WriteSoundPacket(unsigned char* data, unsigned long size, int64_t ptsFrames) {
  // FFmpeg keeps a packet's size in an int, hence the upper limit.
  if (size == 0 || !data || !pSoundStream || !pSoundCodec || size > INT32_MAX) return;
  // Times are in samples per channel; a time given by the encoder goes before the running count.
  int64_t frames = ptsFrames != LMEDIAPACKET_NOTIME ? ptsFrames : nSoundFramesWritten;
  AVPacket packet{};
  LFF_av_init_packet(&packet);
  packet.pts = Rescale(frames, AVRational{1, pSoundCodec->sample_rate}, pSoundStream->time_base);
  packet.dts = packet.pts;
  packet.flags |= AV_PKT_FLAG_KEY;
  packet.stream_index = pSoundStream->index;
  packet.data = data;
  packet.size = static_cast<int>(size);
  if (WritePacket(&packet) < 0) OnWriteFailed();
  // A packet at 4800 with frames of 1024 puts the next untimed one at 5824. The step is at least
  // 1, so the time still moves if no frame size is known.
  nSoundFramesWritten = frames + std::max(1, pSoundCodec->frame_size);
}

bool LFFMPEGSinkManager::WriteVideoPacket(LTranscodePacket& p, AVCodecParserContext*) {
  // For copied video, where packets arrive already encoded and timed in inputTimeBase. The times
  // are changed inside p itself, so the same packet must not be passed twice.
  if (!pVideoStream || !bHeaderWritten) return false;
  AVPacket& packet = p.packet;
  packet.stream_index = pVideoStream->index;
  packet.pts = Rescale(packet.pts, inputTimeBase, pVideoStream->time_base);
  packet.dts = Rescale(packet.dts, inputTimeBase, pVideoStream->time_base);
  packet.duration = packet.duration > 0 ? Rescale(packet.duration, inputTimeBase, pVideoStream->time_base) : 0;
  int r = WritePacket(&packet);
  ++nVideoFramesCopied;
  if (r < 0) OnWriteFailed();
  return r >= 0;
}

// ---- subtitles

bool LFFMPEGSinkManager::InitSubtitles() {
  if (!pSubtitles || !pFormatContext) return false;
  // One buffer serves all subtitle streams, because a clip is encoded and written before the next
  // begins. WriteSubtitle passes the same 900000 as its size.
  if (!pSubtitleBuffer) pSubtitleBuffer.reset(new (std::nothrow) uint8_t[900000]);
  if (!pSubtitleBuffer) return false;
  int count = pSubtitles->GetCount();
  for (int i = 0; i < count; ++i) {
    LSubtitleStream& s = pSubtitles->GetSubtitleStream(static_cast<unsigned long>(i));
    AVCodecID id = s.iType == LSUBTITLE_TEXT  ? AV_CODEC_ID_TEXT
                   : s.iType == LSUBTITLE_SSA ? AV_CODEC_ID_SSA
                                              : AV_CODEC_ID_DVD_SUBTITLE;
    SubtitleEntry e;
    e.iContainerStream = i;
    e.pEncoder = LFF_avcodec_find_encoder(id);
    // FFmpeg's SSA encoder writes the newer ASS form under that codec's id.
    if (!e.pEncoder && id == AV_CODEC_ID_SSA) e.pEncoder = LFF_avcodec_find_encoder(id = AV_CODEC_ID_ASS);
    if (!e.pEncoder) return false;
    e.pStream = LFF_av_new_stream(pFormatContext, i + 2);
    if (!e.pStream) return false;
    e.pCodec = LFF_avcodec_alloc_context3(e.pEncoder);
    if (!e.pCodec) return false;
    // Stored before the steps that can still fail, so the destructor finds the context and frees
    // it.
    subtitleStreams.push_back(e);
    AVCodecContext* c = e.pCodec;
    c->codec_id = id;
    c->codec_type = AVMEDIA_TYPE_SUBTITLE;
    c->thread_count = 1;
    c->time_base = AVRational{1, 1000};
    // Subtitles are laid out on the final picture size, so the video sink has to be made before
    // Init.
    c->width = vfSink.iWidth;
    c->height = vfSink.iHeight;
    if (HasFlag(AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (id != AV_CODEC_ID_DVD_SUBTITLE) {
      // The text encoders read their lines as dialogue of this script header.
      size_t n = sizeof kAssHeader;
      // The codec context frees this copy itself, so it must come from FFmpeg's allocator.
      c->subtitle_header = static_cast<uint8_t*>(LFF_av_malloc(n));
      if (!c->subtitle_header) return false;
      memcpy(c->subtitle_header, kAssHeader, n);
      // The copy includes the closing zero, the stated size does not.
      c->subtitle_header_size = static_cast<int>(n - 1);
    }
    if (LFF_avcodec_open(c, e.pEncoder) < 0) return false;
  }
  return true;
}

bool LFFMPEGSinkManager::WriteSubtitle(int index, int timeMs) {
  // Writes the clips of one stream that have started by timeMs; the video sink calls it after each
  // picture.
  if (!pSubtitles || index < 0 || index >= static_cast<int>(subtitleStreams.size()) || !pSubtitleBuffer ||
      !bHeaderWritten)
    return false;
  SubtitleEntry& e = subtitleStreams[static_cast<size_t>(index)];
  LSubtitleStream& s = pSubtitles->GetSubtitleStream(static_cast<unsigned long>(e.iContainerStream));
  bool ok = true;
  for (LSubtitleClip* clip = s.clips.pFirst; clip; clip = clip->pNext) {
    // Clips already written are passed over, so later clips are still reached.
    if (clip->bWritten) continue;
    // Counts on clips being sorted by start, as the first one still to come ends the walk. A clip
    // with a negative duration ends it too; it is not marked, so a later picture tries it again.
    if (clip->iStart > timeMs || clip->iDuration < 0) break;
    // Marked before encoding, so a clip that cannot be encoded is skipped for good and not retried
    // with each picture.
    clip->bWritten = true;

    // These structures live on the stack and point at each other, at the text and at the palette;
    // they need to last only for the encode call.
    AVSubtitleRect rect{};
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle sub{};
    sub.num_rects = 1;
    sub.rects = rects;
    sub.start_display_time = 0;
    sub.end_display_time = static_cast<uint32_t>(clip->iDuration);
    // FFmpeg wants this time in microseconds: 1500 ms becomes 1500000.
    sub.pts = LFF_av_rescale_q(clip->iStart, AVRational{1, 1000}, AVRational{1, AV_TIME_BASE});
    rect.x = clip->iMarginLeft;
    rect.y = std::max(2, clip->iMarginTop);
    // What the margins leave: a width of 720 with 20 on each side gives 680.
    rect.w = vfSink.iWidth - clip->iMarginLeft - clip->iMarginRight;
    rect.h = vfSink.iHeight - clip->iMarginTop - clip->iMarginBottom;
    uint32_t palette[16];
    char text[260];
    char dialog[600];
    LImageBuffer* bitmap = clip->pBitmap.p;
    if (s.iType == 1 && clip->bHasBitmap && bitmap && bitmap->IsValid()) {
      // Eight-bit indices only, and never more of them than the bitmap holds.
      if (bitmap->imf.pf != PF_I8) continue;
      rect.type = SUBTITLE_BITMAP;
      rect.nb_colors = 4;
      rect.w = std::min(rect.w, bitmap->imf.iWidth);
      rect.h = std::min(rect.h, bitmap->imf.iHeight);
      rect.data[0] = bitmap->GetData();
      rect.linesize[0] = static_cast<int>(bitmap->imf.nWidthBytes);
      // Opaque entries in which only the lowest byte rises, by 15 a step: entry 3 is 0xFF00002D.
      // Sixteen entries of four bytes make the 64 given as line size.
      for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000u + 15u * static_cast<uint32_t>(i);
      rect.data[1] = reinterpret_cast<uint8_t*>(palette);
      rect.linesize[1] = 64;
    } else {
      LStringCopyCut(text, clip->szText.GetText(), 260);
      // A dialogue line: read order, layer, style, name, margins, effect, text;
      // line breaks become the script's own.
      std::string line;
      for (const char* p = text; *p; ++p) {
        // Dropped so that a line ending of \r\n yields one break, not two.
        if (*p == '\r') continue;
        if (*p == '\n')
          line += "\\N";
        else
          line += *p;
      }
      // Fits even in the worst case: 259 characters that are all line breaks become 518, and with
      // the 20 in front and the closing zero that makes 539 of 600.
      snprintf(dialog, sizeof dialog, "0,0,Default,,0,0,0,,%s", line.c_str());
      rect.type = SUBTITLE_ASS;
      rect.ass = dialog;
    }
    // Margins wider than the picture leave no room, and the clip is passed over.
    if (rect.w <= 0 || rect.h <= 0) continue;
    int n = LFF_avcodec_encode_subtitle(e.pCodec, pSubtitleBuffer.get(), 900000, &sub);
    if (n < 1) continue;
    if (s.iType == 1) {
      static const uint8_t kFrom[6] = {0x03, 0x03, 0x7F, 0x04, 0xF0, 0x00};
      // Rewrites the last two bytes of the first such run of six in a bitmap packet. The length
      // stays the same, and i + 6 <= n keeps the comparison inside the packet.
      for (int i = 0; i + 6 <= n; ++i) {
        if (memcmp(pSubtitleBuffer.get() + i, kFrom, 6) == 0) {
          pSubtitleBuffer[i + 4] = 0xF8;
          pSubtitleBuffer[i + 5] = 0x80;
          break;
        }
      }
    }
    AVPacket packet{};
    LFF_av_init_packet(&packet);
    // Set up as milliseconds, but the muxer may have changed the stream's time base, so the times
    // are converted.
    packet.pts = LFF_av_rescale_q(clip->iStart, AVRational{1, 1000}, e.pStream->time_base);
    packet.dts = packet.pts;
    packet.duration = LFF_av_rescale_q(clip->iDuration, AVRational{1, 1000}, e.pStream->time_base);
    packet.flags |= AV_PKT_FLAG_KEY;
    packet.stream_index = e.pStream->index;
    packet.data = pSubtitleBuffer.get();
    packet.size = n;
    // The walk goes on after a failure; once the destination is full, WritePacket turns the rest
    // away at once.
    if (WritePacket(&packet) < 0) ok = OnWriteFailed() && ok;
  }
  return ok;
}

// ---- finishing

void LFFMPEGSinkManager::FlushSound() {
  // Needs either an opened encoder or a thread, and a written header; without them there is
  // nothing to drain.
  if (!pSoundCodec || !(bSoundCodecOpened || pSoundThread) || !bHeaderWritten || iSamplesPerFrame <= 0) return;
  // One frame always goes out: the rest padded with silence.
  std::fill(leftover.begin() + iLeftoverCount, leftover.end(), 0);
  iLeftoverCount = 0;
  if (pSoundThread) {
    WriteAudioToNativeCodecBuffersFormat(pSoundFrameBuffer.get(), leftover.data(), iSamplesPerFrame, AV_SAMPLE_FMT_S16);
    pSoundThread->WriteSound(pSoundFrameBuffer.get(), static_cast<unsigned long>(iSamplesPerFrame) * 2);
    // The order matters: the last samples, then the end mark, then the wait, so that the thread's
    // packets are out before the trailer.
    pSoundThread->EndOfStream();
    pSoundThread->WaitToStop();
    return;
  }
  EncodeSoundFrame(leftover.data());
  // Encoders that hold frames hand them out now.
  AVCodecContext* c = pSoundCodec;
  // A null frame asks the encoder for what it still holds. The bound ends the loop if an encoder
  // never reports that it is done.
  for (int guard = 0; guard < 1000; ++guard) {
    LFFMPEGCodedFrame coded;
    int size = LFF_avcodec_encode_audio(c, pSoundOutputBuffer.get(), iSoundOutputBufferSize, nullptr, &coded);
    if (size <= 0) break;
    AVPacket packet{};
    LFF_av_init_packet(&packet);
    packet.pts = Rescale(coded.pts, c->time_base, pSoundStream->time_base);
    packet.dts = Rescale(coded.dts, c->time_base, pSoundStream->time_base);
    packet.duration = std::max<int64_t>(0, Rescale(coded.duration, c->time_base, pSoundStream->time_base));
    packet.flags |= AV_PKT_FLAG_KEY;
    packet.stream_index = pSoundStream->index;
    packet.data = pSoundOutputBuffer.get();
    packet.size = size;
    // One failed packet does not end the draining, a full destination does.
    if (WritePacket(&packet) < 0 && !OnWriteFailed()) break;
  }
}

void LFFMPEGSinkManager::FlushVideo() {
  // In copy mode no encoder was opened, so nothing is held.
  if (!bVideoCodecOpened || !bHeaderWritten || !pVideoOutputBuffer) return;
  // Every frame the encoder still holds, not only the first.
  for (int guard = 0; guard < 100000; ++guard) {
    LFFMPEGCodedFrame coded;
    int size = LFF_avcodec_encode_video(pVideoCodec, pVideoOutputBuffer.get(), iVideoOutputBufferSize, nullptr, &coded);
    if (size < 0 || (size == 0 && !coded.bPacket)) break;
    AVPacket packet{};
    LFF_av_init_packet(&packet);
    packet.pts = Rescale(coded.pts, pVideoCodec->time_base, pVideoStream->time_base);
    packet.dts = Rescale(coded.dts, pVideoCodec->time_base, pVideoStream->time_base);
    // Matters most for the very last packet, whose end sets the track's length in containers that
    // keep one.
    packet.duration = VideoPacketDuration(coded, pVideoCodec, pVideoStream);
    if (coded.bKeyFrame) packet.flags |= AV_PKT_FLAG_KEY;
    packet.stream_index = pVideoStream->index;
    packet.data = pVideoOutputBuffer.get();
    packet.size = size;
    if (WritePacket(&packet) < 0 && !OnWriteFailed()) break;
  }
}

// The order is fixed: sound and video are drained while the file can still take packets, then
// comes the trailer, then the file is closed, and only after that are the contexts and buffers
// freed.
LFFMPEGSinkManager::~LFFMPEGSinkManager() {
  FlushSound();
  // The thread object goes while the contexts it writes through still exist.
  pSoundThread.reset();
  FlushVideo();
  if (pFormatContext) {
    // FFmpeg allows a trailer only after a successful header. Packets kept back by hold have to go
    // out before it.
    if (bHeaderWritten) {
      LLockGuard guard(writeLock);
      hold.Flush(WriteNow, pFormatContext);
      LFF_av_write_trailer(pFormatContext);
    }
    CloseByteIOContext();
    // Frees the streams too, so the stream pointers kept in this object must not be used from here
    // on.
    LFF_avformat_free_context(pFormatContext);
    pFormatContext = nullptr;
    // Works on the closed, complete file. pOutputFormat describes the muxer and is not part of the
    // freed context, so its name can still be read.
    if (bHeaderWritten && bFragmented) LMultiplexerFFMPEGFinishLayout(szFileName, pOutputFormat->name, bFastStart);
  }
  if (pVideoCodec) LFF_avcodec_free_context(&pVideoCodec);
  if (pSoundCodec) LFF_avcodec_free_context(&pSoundCodec);
  for (auto& e : subtitleStreams)
    if (e.pCodec) LFF_avcodec_free_context(&e.pCodec);
  subtitleStreams.clear();
  // The frames go before the buffers they point into.
  FreeBorrowingFrame(&pInputPicture);
  FreeBorrowingFrame(&pConvertPicture);
  FreeBorrowingFrame(&pSoundFrame);
  if (pScaler) LFF_sws_freeContext(pScaler);
  if (pResampler) LFF_swr_free(&pResampler);
  pVideoOutputBuffer.reset();
  pSoundFrameBuffer.reset();
  pSoundPlanarBuffer.reset();
  pSoundOutputBuffer.reset();
  pSubtitleBuffer.reset();
}

// ---- sinks

LFFMPEGVideoSinkBase::LFFMPEGVideoSinkBase(LCountedPtr<LFFMPEGSinkManager> const& owner, LVideoFormat const& format)
    : manager(owner) {
  vf = format;
}

bool LFFMPEGVideoSinkBase::WriteFrame(LVideoFrame const& frame) {
  if (Error() || !manager.get()) return false;
  // A refusal with room left on the disk, such as a picture of the wrong format, concerns this
  // picture alone and sets no error.
  if (!manager->WriteFrame(frame, frame.iTime)) {
    // A full destination is for good: the sink reports it from now on.
    if (manager->IsDiskFull()) SetError(LVIDEO_ERROR_FAILED);
    return false;
  }
  iPosition = frame.iTime;
  // Subtitles are driven by the pictures: a clip goes out with the first picture at or after its
  // start.
  if (manager->pSubtitles) {
    int n = static_cast<int>(manager->subtitleStreams.size());
    for (int i = 0; i < n; ++i) manager->WriteSubtitle(i, frame.iTime);
  }
  return true;
}

LSubtitleContainer& LFFMPEGVideoSinkBase::GetSubtitles() {
  // The manager's list is the one written to the file; the sink's own list stands in, so the
  // caller gets a valid reference either way.
  if (manager.get() && manager->pSubtitles) return *manager->pSubtitles;
  return subtitles;
}

LFFMPEGSoundSinkBase::LFFMPEGSoundSinkBase(LCountedPtr<LFFMPEGSinkManager> const& owner, int32_t rate,
                                           uint8_t channels)
    : LSoundSinkBase(rate, channels), manager(owner) {}

void LFFMPEGSoundSinkBase::Write(int const* samples, int count) {
  if (!IsUsable() || !manager.get()) return;
  // A full destination ends the sound as it ends the video.
  if (!manager->Write(samples, count)) {
    nErrorFlags |= LSOUND_SINK_UNUSABLE;
    return;
  }
  // Moves on by samples per channel, and only for sound the manager accepted.
  AddPosition(count);
}
