#pragma once
// One descriptor per output type: the keys of its settings block, the codecs,
// rates and sizes it writes with, its frame-rate rules, the writer and muxer
// that make the file, and the encoder dialog that edits it. The settings, the
// writers and the dialogs read these rows instead of switching on the type.
#include <cstddef>
#include <cstdint>

#include "encode/videooutputsettings.h"

// A field of LVideoOutputSettings by its byte offset; -1 when there is none.
using LVideoOutputField = int16_t;
constexpr LVideoOutputField kLVideoOutputNoField = -1;
#define LVIDEO_OUTPUT_FIELD(member) static_cast<LVideoOutputField>(offsetof(LVideoOutputSettings, member))

template <class T>
T& LVideoOutputFieldRef(LVideoOutputSettings& s, LVideoOutputField field) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&s) + field);
}
template <class T>
const T& LVideoOutputFieldRef(const LVideoOutputSettings& s, LVideoOutputField field) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&s) + field);
}

// ---- the key schema

enum class LVideoOutputKeyKind : uint8_t {
  Int,     // int32_t
  Byte,    // uint8_t, stored as a number
  Bool,
  Tenths,  // double, stored as ten times its value
  Text,    // char[260]
  QTV,     // a tagQTV under "<key>_QT_H264_..."
};

struct LVideoOutputKey {
  LVideoOutputKeyKind kind;
  const char* key;  // the prefix for QTV
  LVideoOutputField field;
  int32_t def = 0;
  const char* textDef = "";
};

// ---- codecs

// What a stored video codec asks of the picture and the encoder.
enum class LVideoOutputRound : uint8_t { None, UpToEven, DownTo16 };

struct LVideoOutputCodec {
  int32_t id;
  bool bThreads;             // encoded on several threads when memory allows
  LVideoOutputRound width;
  LVideoOutputRound height;
  bool bMpegFrameRates;      // only the MPEG-1/2 frame rates
  bool bFrameSizedBuffer;    // the rate-control buffer holds one raw frame
  int32_t gop;
};

// The row of a stored video codec; the defaults (one thread, no rounding, GOP 12) for others.
const LVideoOutputCodec& LVideoOutputCodecOf(int32_t id);

// ---- formats

// Who writes the file.
enum class LVideoOutputWriter : uint8_t { None, AVI, FFmpeg, AnimatedGIF };

// The encoder dialog of a type; EditOutput is the generic output options dialog.
enum class LVideoOutputDialog : uint8_t {
  EditOutput,
  AVI,
  WindowsMedia,
  MPG,
  GP3,
  MP4,
  MOV,
  FLV,
  DPG,
  SWF,
  RM,
  DV,
  M2TS,
  MKV,
  OGG,
  WEBM,
};

// The warning a recording larger than a size gets: any capture above standard
// definition, or a device's above 720p.
enum class LVideoOutputHighResolution : uint8_t { None, AboveSD, DeviceAboveHD };

// How a writer reads the CRF of a block.
enum class LVideoOutputCRF : uint8_t { None, Always, H264Only };

// The sound a video codec takes with it; codec 0 matches any.
struct LVideoOutputSoundRule {
  int32_t videoCodec;
  int32_t soundCodec;
  int32_t sampleRate;
  int32_t channels;
};

// The sound the codec data and the FFmpeg sink fix, whatever the block says;
// 0 leaves a value to the block's field (or unset).
struct LVideoOutputSound {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  const LVideoOutputSoundRule* rules = nullptr;  // by video codec, before the fixed values
  int32_t ruleCount = 0;
};

// A picture of fixed size: the square-pixel size, then the stored width (0: the
// square width, no aspect ratio) for the normal and the wide screen.
struct LVideoOutputPicture {
  int32_t width = 0;
  int32_t wideWidth = 0;
  int32_t height = 0;
  int32_t storedWidth = 0;
};

struct LVideoOutputFormat {
  int32_t id;
  const char* name;
  const char* extension;  // the first of the type's extensions; "" none
  const char* otherExtension = nullptr;  // a second one it is chosen by
  LVideoOutputWriter writer = LVideoOutputWriter::None;
  bool bCodecData = false;  // its codecs are FFmpeg's (GetFFMPEGCodecData answers)
  bool bFFmpegSink = false;  // the FFmpeg sink manager writes it

  // The settings block.
  const LVideoOutputKey* keys = nullptr;
  int32_t keyCount = 0;
  LVideoOutputField qtv = kLVideoOutputNoField;
  bool bQTVStartCode = true;

  // The block's fields the writers read.
  LVideoOutputField enabledWhenZero = kLVideoOutputNoField;  // the writers refuse the block otherwise
  int32_t systemCompressor = 0;  // the enabledWhenZero value that picks a compressor of the system's
  LVideoOutputField videoCodecField = kLVideoOutputNoField;
  const int32_t* videoCodecByType = nullptr;  // with the field, its value picks the codec
  int32_t videoCodecTypeCount = 0;
  LVideoOutputField soundCodecField = kLVideoOutputNoField;
  LVideoOutputField averageBitrate = kLVideoOutputNoField;
  LVideoOutputField maximumBitrate = kLVideoOutputNoField;
  LVideoOutputField videoBitrate = kLVideoOutputNoField;  // a lone video bit rate
  LVideoOutputField soundBitrate = kLVideoOutputNoField;
  LVideoOutputField sampleRate = kLVideoOutputNoField;
  LVideoOutputField channels = kLVideoOutputNoField;  // uint8_t
  LVideoOutputField crf = kLVideoOutputNoField;
  LVideoOutputField videoQuality = kLVideoOutputNoField;
  LVideoOutputField soundQuality = kLVideoOutputNoField;
  LVideoOutputField palFlag = kLVideoOutputNoField;
  LVideoOutputField wideFlag = kLVideoOutputNoField;
  LVideoOutputField pspFlag = kLVideoOutputNoField;
  LVideoOutputField ipodFlag = kLVideoOutputNoField;
  LVideoOutputField forcedWidth = kLVideoOutputNoField;  // with forcedHeight, for forcedSizeCodec
  LVideoOutputField forcedHeight = kLVideoOutputNoField;
  int32_t forcedSizeCodec = 0;

  // Codecs: fixed ones win over the fields.
  int32_t videoCodec = 0;
  int32_t sinkVideoCodec = 0;  // the FFmpeg sink's own choice
  int32_t soundCodec = 0;
  LVideoOutputCRF codecDataCRF = LVideoOutputCRF::None;
  bool bSinkCRF = false;
  bool bAACHeader = false;
  LVideoOutputSound codecDataSound = {};
  LVideoOutputSound sinkSound = {};
  int32_t pspSampleRate = 0;  // the PSP muxer's, when its codec is not H.264
  int32_t pspWidth = 0;  // the PSP and iPod muxers' picture
  int32_t pspHeight = 0;

  // Writing.
  const char* muxer = nullptr;  // the FFmpeg multiplexer's format
  int32_t muxerCodec = 0;  // the video codec it needs; 0 any
  bool bPSPSilence = false;  // the PSP muxer gets a silent track when there is no sound
  bool bSubtitlesWithoutSound = true;
  LVideoOutputField bdavFlag = kLVideoOutputNoField;  // the BDAV transport-stream multiplexer writes it while set
  LVideoOutputPicture picture = {};  // a fixed NTSC (or only) picture
  LVideoOutputPicture palPicture = {};
  bool bFixedPictureOnCapture = false;  // the capture is scaled to it, not edited

  // Frame rates.
  bool bFixedFrameRate = false;
  LVideoOutputField fixedFrameRateFlag = kLVideoOutputNoField;  // fixed while the flag is set
  double dFixedFrameRate = 0.0;  // the one it has; 0 none
  double dPALFrameRate = 0.0;
  bool bLimitFrameRateForH264 = false;
  bool bMinimumFrameRate = true;
  bool bFixedFrameRateOnCapture = false;  // a recording is held at the type's own rate, not the source's

  // Recording from the capture.
  bool bComponentCheck = true;  // the recording checks the FFmpeg components first
  LVideoOutputField liveSourceWhenRecording = kLVideoOutputNoField;  // set while recording
  int32_t recordingVideoQuality = 0;  // put into videoQuality while recording; 0 leaves it
  LVideoOutputHighResolution highResolution = LVideoOutputHighResolution::None;

  // The encoder dialog and the video options.
  LVideoOutputDialog dialog = LVideoOutputDialog::EditOutput;
  bool bQTVPanel = false;
};

// The descriptor of a type; the row of "no type" for -1, 7 and unknown numbers.
const LVideoOutputFormat& LVideoOutputFormatOf(int type);

// The type itself always has a frame rate, whatever the block says.
bool LVideoOutputHasTypeFrameRate(const LVideoOutputFormat& format);
// That rate (PAL or NTSC by its flag); 0 when the type has none or only with
// a muxer's flag.
double LVideoOutputTypeFrameRate(const LVideoOutputFormat& format, const LVideoOutputSettings& settings);

// A picture size the block fixes; pal: the type's PAL picture.
struct LVideoOutputSize {
  int32_t width = 0;
  int32_t height = 0;
  bool pal = false;
};

// The size the block's codec forces (3GP's H.263); false when none.
bool LVideoOutputForcedSize(const LVideoOutputFormat& format, const LVideoOutputSettings& settings,
                            LVideoOutputSize& size);
// The size the video options fix: the stored picture (PAL or NTSC) of a type
// that scales the capture to it, else the forced size; false when none.
bool LVideoOutputOptionsSize(const LVideoOutputFormat& format, const LVideoOutputSettings& settings,
                             LVideoOutputSize& size);

// False when the block's enabledWhenZero field is set: the writers refuse it.
bool LVideoOutputEnabled(const LVideoOutputFormat& format, const LVideoOutputSettings& settings);

// The block picks a compressor of the system's, which the writers refuse.
bool LVideoOutputSystemCompressor(const LVideoOutputFormat& format, const LVideoOutputSettings& settings);

// The stored video codec the block picks (0 when the writers refuse it).
int32_t LVideoOutputVideoCodec(const LVideoOutputFormat& format, const LVideoOutputSettings& settings);
