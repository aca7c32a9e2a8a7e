/*
 * Describes the output file types as constant tables and answers questions about them from a row
 * plus the current settings. A row holds fixed facts and also names settings members as fields, so
 * the functions at the end read the chosen values through LVideoOutputFieldRef instead of
 * switching on the type. The key arrays tie stored names and defaults to the same members. The
 * extension map is derived from the rows at compile time, and static assertions stop the build
 * when the tables disagree. Nothing here changes at run time; callers fetch a row with
 * LVideoOutputFormatOf and pass it on.
 */
#include "encode/videooutputformats.h"

#include "encode/ffmpeg/ffmpegids.h"

namespace {

using Kind = LVideoOutputKeyKind;

// Shorthand for naming a settings member by its path, as in F(avi.iType). It is undefined again
// after the format rows, so the one-letter name cannot disturb the code below them.
#define F LVIDEO_OUTPUT_FIELD

// The helpers differ in the kind they store. The kind has to fit the type of the member, because
// the field says where a value lives and the code using it supplies the type, as
// LVideoOutputFieldRef<int32_t> does further down.
constexpr LVideoOutputKey Int(const char* key, LVideoOutputField field, int32_t def) {
  return {Kind::Int, key, field, def};
}
constexpr LVideoOutputKey Byte(const char* key, LVideoOutputField field, int32_t def) {
  return {Kind::Byte, key, field, def};
}
// The default shares the numeric place of the other kinds, so false is stored as 0 and true as 1.
constexpr LVideoOutputKey Bool(const char* key, LVideoOutputField field, bool def) {
  return {Kind::Bool, key, field, def};
}
// The default is written in tenths to keep the table in whole numbers: the 280 of the CRF keys
// stands for 28.0.
constexpr LVideoOutputKey Tenths(const char* key, LVideoOutputField field, int32_t def) {
  return {Kind::Tenths, key, field, def};
}
// The numeric default is filled with 0 just to reach the text default behind it.
constexpr LVideoOutputKey Text(const char* key, LVideoOutputField field, const char* def) {
  return {Kind::Text, key, field, 0, def};
}
// Takes a prefix where the other kinds have a full key name, and gives no default of its own.
constexpr LVideoOutputKey QTV(const char* prefix, LVideoOutputField field) { return {Kind::QTV, prefix, field}; }

// Takes the array by reference so that its length is deduced; a plain pointer does not compile.
// The rows store keys and keyCount separately, and this keeps the count right when a key is added.
template <size_t N>
constexpr int32_t Count(const LVideoOutputKey (&)[N]) {
  return static_cast<int32_t>(N);
}

// ---- the keys of each block, in the order they are read and written

constexpr LVideoOutputKey kAVIKeys[] = {
    Int("AVI_Type", F(avi.iType), 0),
    Int("AVI_FFMPEG_Type", F(avi.ffmpeg.iType), 2),
    Int("AVI_FFMPEG_AverageBitrate", F(avi.ffmpeg.iAverageBitrate), 2048),
    Int("AVI_FFMPEG_MaximumBitrate", F(avi.ffmpeg.iMaximumBitrate), 4096),
    Int("AVI_FFMPEG_AudioBitrate", F(avi.ffmpeg.iAudioBitrate), 128),
    Int("AVI_FFMPEG_Samplerate", F(avi.ffmpeg.iSamplerate), 44100),
    Byte("AVI_FFMPEG_Channels", F(avi.ffmpeg.nChannels), 2),
    Tenths("AVI_FFMPEG_CRF", F(avi.ffmpeg.dCRF), 280),
    QTV("AVI", F(avi.ffmpeg.qtv)),
};

constexpr LVideoOutputKey kWindowsMediaKeys[] = {
    Int("WindowsMedia_Format", F(wm.iFormat), 0),
    Int("WindowsMedia_AverageBitrate", F(wm.iAverageBitrate), 4096),
    Int("WindowsMedia_MaximumBitrate", F(wm.iMaximumBitrate), 8192),
    Int("WindowsMedia_AudioBitrate", F(wm.iAudioBitrate), 128),
    Bool("WindowsMedia_LiveSource", F(wm.bLiveSource), false),
};

// The sound codec has no key, because the MPG row fixes it to MP2; the same goes for other types
// whose row names a codec outright.
constexpr LVideoOutputKey kMPGKeys[] = {
    Int("MPG_VideoCodec", F(mpg.iVideoCodec), LSTORED_CODEC_MPEG2VIDEO),
    Int("MPG_AverageBitrate", F(mpg.iAverageBitrate), 4000),
    Int("MPG_MaximumBitrate", F(mpg.iMaximumBitrate), 9000),
    Int("MPG_AudioBitrate", F(mpg.iAudioBitrate), 128),
    Int("MPG_Samplerate", F(mpg.iSamplerate), 48000),
};

// Width and height are used as a forced size while the video codec is H.263, which is the default
// here, so untouched settings give 176x144. With another codec LVideoOutputForcedSize ignores
// both.
constexpr LVideoOutputKey k3GPKeys[] = {
    Int("3GP_VideoCodec", F(gp3.iVideoCodec), LSTORED_CODEC_H263),
    Int("3GP_AverageBitrate", F(gp3.iAverageBitrate), 128),
    Int("3GP_MaximumBitrate", F(gp3.iMaximumBitrate), 256),
    Int("3GP_Width", F(gp3.iWidth), 176),
    Int("3GP_Height", F(gp3.iHeight), 144),
    Int("3GP_SoundCodec", F(gp3.iSoundCodec), LSTORED_CODEC_AAC),
    Int("3GP_AudioBitrate", F(gp3.iAudioBitrate), 10200),
};

// MP4_PSPMuxer does more than pick a muxer: the MP4 row also uses it as the flag for its fixed
// frame rate, which is why that rate does not count as one of the type itself.
constexpr LVideoOutputKey kMP4Keys[] = {
    Bool("MP4_PSPMuxer", F(mp4.bPSPMuxer), false),
    Bool("MP4_iPodMuxer", F(mp4.bIPodMuxer), false),
    Int("MP4_VideoCodec", F(mp4.iVideoCodec), LSTORED_CODEC_H264),
    Int("MP4_AverageBitrate", F(mp4.iAverageBitrate), 768),
    Int("MP4_MaximumBitrate", F(mp4.iMaximumBitrate), 1024),
    Int("MP4_AudioBitrate", F(mp4.iAudioBitrate), 128),
    Tenths("MP4_CRF", F(mp4.dCRF), 280),
    QTV("MP4", F(mp4.qtv)),
};

constexpr LVideoOutputKey kMOVKeys[] = {
    Int("MOV_VideoCodec", F(mov.iVideoCodec), LSTORED_CODEC_H264),
    Int("MOV_AverageBitrate", F(mov.iAverageBitrate), 1024),
    Int("MOV_MaximumBitrate", F(mov.iMaximumBitrate), 2048),
    Int("MOV_AudioBitrate", F(mov.iAudioBitrate), 128),
    Tenths("MOV_CRF", F(mov.dCRF), 280),
    QTV("MOV", F(mov.qtv)),
};

constexpr LVideoOutputKey kFLVKeys[] = {
    Int("FLV_VideoCodec", F(flv.iVideoCodec), LSTORED_CODEC_H264),
    Int("FLV_AverageBitrate", F(flv.iAverageBitrate), 512),
    Int("FLV_MaximumBitrate", F(flv.iMaximumBitrate), 1024),
    Int("FLV_AudioBitrate", F(flv.iAudioBitrate), 128),
    Tenths("FLV_CRF", F(flv.dCRF), 280),
    QTV("FLV", F(flv.qtv)),
};

// These settings are kept although the DPG row names neither a writer nor a codec, so
// LVideoOutputVideoCodec answers LSTORED_CODEC_NONE for this type.
constexpr LVideoOutputKey kDPGKeys[] = {
    Int("DPG_AverageBitrate", F(dpg.iAverageBitrate), 256),
    Int("DPG_MaximumBitrate", F(dpg.iMaximumBitrate), 512),
};

// There are no codec keys: the SWF row fixes FLV1 video and MP3 sound, leaving the bitrates to
// choose.
constexpr LVideoOutputKey kSWFKeys[] = {
    Int("SWF_AverageBitrate", F(swf.iAverageBitrate), 256),
    Int("SWF_MaximumBitrate", F(swf.iMaximumBitrate), 512),
    Int("SWF_AudioBitrate", F(swf.iAudioBitrate), 32),
};

constexpr LVideoOutputKey kRMKeys[] = {
    Int("RM_AverageBitrate", F(rm.iAverageBitrate), 768),
    Int("RM_MaximumBitrate", F(rm.iMaximumBitrate), 1024),
};

// The PAL flag decides both rate and picture through the DV row: set, it gives 25 frames per
// second and the palPicture sizes; clear, 30000/1001 and the picture sizes.
constexpr LVideoOutputKey kDVKeys[] = {
    Bool("DV_PAL", F(dv.bPAL), false),
    Bool("DV_WideScreen", F(dv.bWideScreen), false),
};

// There are no bitrate keys, in keeping with the M2TS row, which names a CRF field and no bitrate
// fields.
constexpr LVideoOutputKey kM2TSKeys[] = {
    Bool("M2TS_BDAV", F(m2ts.bBDAV), true),
    Tenths("M2TS_CRF", F(m2ts.dCRF), 280),
    Bool("M2TS_WideScreen", F(m2ts.bWideScreen), true),
    Int("M2TS_VideoCodec", F(m2ts.iVideoCodec), LSTORED_CODEC_H264),
    Int("M2TS_AudioCodec", F(m2ts.iAudioCodec), LSTORED_CODEC_PCM_BLURAY),
    Text("M2TS_Path", F(m2ts.szPath), ""),
    Bool("M2TS_1080p24", F(m2ts.b1080p24), true),
    QTV("M2TS", F(m2ts.qtv)),
};

constexpr LVideoOutputKey kHLSKeys[] = {
    Int("HLS_VideoCodec", F(hls.iVideoCodec), LSTORED_CODEC_H264),
    Int("HLS_AudioCodec", F(hls.iAudioCodec), LSTORED_CODEC_AAC),
    Int("HLS_Samplerate", F(hls.iSamplerate), 22050),
};

constexpr LVideoOutputKey kMKVKeys[] = {
    Int("MKV_VideoCodec", F(mkv.iVideoCodec), LSTORED_CODEC_H264),
    Int("MKV_AudioCodec", F(mkv.iAudioCodec), LSTORED_CODEC_AAC),
    Int("MKV_AverageBitrate", F(mkv.iAverageBitrate), 768),
    Int("MKV_MaximumBitrate", F(mkv.iMaximumBitrate), 1024),
    Int("MKV_AudioBitrate", F(mkv.iAudioBitrate), 128),
    Tenths("MKV_CRF", F(mkv.dCRF), 280),
    QTV("MKV", F(mkv.qtv)),
};

// Ogg is steered by quality numbers instead of bitrates, so its row fills videoQuality and
// soundQuality and leaves the bitrate fields out.
constexpr LVideoOutputKey kOGGKeys[] = {
    Int("OGG_VideoCodec", F(ogg.iVideoCodec), LSTORED_CODEC_THEORA),
    Int("OGG_AudioCodec", F(ogg.iAudioCodec), LSTORED_CODEC_VORBIS),
    Int("OGG_VideoQuality", F(ogg.iVideoQuality), 8),
    Int("OGG_AudioQuality", F(ogg.iAudioQuality), 8),
};

// WebM has both a video bitrate and a quality. The bitrate goes into the row's videoBitrate field,
// not into averageBitrate as with the MP4 and MKV types.
constexpr LVideoOutputKey kWEBMKeys[] = {
    Int("WEBM_VideoCodec", F(webm.iVideoCodec), LSTORED_CODEC_VP8),
    Int("WEBM_AudioCodec", F(webm.iAudioCodec), LSTORED_CODEC_VORBIS),
    Int("WEBM_VideoBitRate", F(webm.iVideoBitRate), 512),
    Int("WEBM_VideoQuality", F(webm.iVideoQuality), 1),
    Int("WEBM_AudioQuality", F(webm.iAudioQuality), 8),
};

// ---- codecs and sound

// The AVI compressor type picks MPEG-4 part 2, HuffYUV or H.264.
constexpr int32_t kAVICodecByType[] = {LSTORED_CODEC_MPEG4, LSTORED_CODEC_HUFFYUV, LSTORED_CODEC_H264};

// FLV: Sorenson video goes with MP3, H.264 with AAC.
constexpr LVideoOutputSoundRule kFLVCodecDataSound[] = {
    {LSTORED_CODEC_FLV1, LSTORED_CODEC_MP3, 22050, 1},
    {LSTORED_CODEC_H264, LSTORED_CODEC_AAC, 44100, 0},
};
// Unlike in the codec data rules above, the AAC rule is not tied to H.264 here: its codec is 0,
// and it asks for 48000 Hz and 2 channels instead of 44100 Hz.
constexpr LVideoOutputSoundRule kFLVSinkSound[] = {
    {LSTORED_CODEC_FLV1, LSTORED_CODEC_MP3, 22050, 1},
    {0, LSTORED_CODEC_AAC, 48000, 2},
};

// The operands are doubles on purpose: this gives about 29.97, where whole-number division would
// give 29.
constexpr double kNTSCFrameRate = 30000.0 / 1001.0;
// About 23.976 frames per second; used by the MPG row.
constexpr double kFilmFrameRate = 24000.0 / 1001.0;

// Stands in for a type that does not exist, both in slot 7 of the table and as the answer for a
// number out of range. Its name and extension are empty strings, not null, so code may look at
// extension[0] without a check.
constexpr LVideoOutputFormat kNone{.id = LVIDEO_OUTPUT_NONE, .name = "", .extension = ""};

// The position of a row is its type number, so rows cannot be moved or left out; RowsInOrder
// checks this. Members must be named in the order the struct declares them, and those left out
// keep the struct's defaults. Fields are read from the settings at the time of the question. For
// AVI, avi.iType 0 leaves the work to FFmpeg and avi.ffmpeg.iType then picks from kAVICodecByType,
// so 2 gives H.264; avi.iType 1 means the system compressor.
constexpr LVideoOutputFormat kFormats[] = {
    {
        .id = LVIDEO_OUTPUT_AVI,
        .name = "AVI",
        .extension = ".avi",
        .writer = LVideoOutputWriter::AVI,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kAVIKeys,
        .keyCount = Count(kAVIKeys),
        .qtv = F(avi.ffmpeg.qtv),
        .enabledWhenZero = F(avi.iType),
        .systemCompressor = 1,
        .videoCodecField = F(avi.ffmpeg.iType),
        .videoCodecByType = kAVICodecByType,
        .videoCodecTypeCount = 3,
        .averageBitrate = F(avi.ffmpeg.iAverageBitrate),
        .maximumBitrate = F(avi.ffmpeg.iMaximumBitrate),
        .soundBitrate = F(avi.ffmpeg.iAudioBitrate),
        .sampleRate = F(avi.ffmpeg.iSamplerate),
        .channels = F(avi.ffmpeg.nChannels),
        .crf = F(avi.ffmpeg.dCRF),
        .soundCodec = LSTORED_CODEC_MP3,
        .codecDataCRF = LVideoOutputCRF::H264Only,
        .bSinkCRF = true,
        .muxer = "avi",
        .muxerCodec = LSTORED_CODEC_H264,
        .bLimitFrameRateForH264 = true,
        .highResolution = LVideoOutputHighResolution::DeviceAboveHD,
        .dialog = LVideoOutputDialog::AVI,
    },
    {
        .id = LVIDEO_OUTPUT_WINDOWSMEDIA,
        .name = "Windows Media",
        .extension = ".wmv",
        .otherExtension = ".asf",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kWindowsMediaKeys,
        .keyCount = Count(kWindowsMediaKeys),
        .averageBitrate = F(wm.iAverageBitrate),
        .maximumBitrate = F(wm.iMaximumBitrate),
        .soundBitrate = F(wm.iAudioBitrate),
        .videoCodec = LSTORED_CODEC_WMV2,
        .soundCodec = LSTORED_CODEC_WMAV2,
        .codecDataSound = {48000, 2},
        .sinkSound = {48000, 2},
        .liveSourceWhenRecording = F(wm.bLiveSource),
        .dialog = LVideoOutputDialog::WindowsMedia,
    },
    {
        .id = LVIDEO_OUTPUT_MPG,
        .name = "MPEG",
        .extension = ".mpg",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kMPGKeys,
        .keyCount = Count(kMPGKeys),
        .videoCodecField = F(mpg.iVideoCodec),
        .averageBitrate = F(mpg.iAverageBitrate),
        .maximumBitrate = F(mpg.iMaximumBitrate),
        .soundBitrate = F(mpg.iAudioBitrate),
        .sampleRate = F(mpg.iSamplerate),
        .soundCodec = LSTORED_CODEC_MP2,
        .sinkSound = {0, 2},
        .bFixedFrameRate = true,
        .dFixedFrameRate = kFilmFrameRate,
        .highResolution = LVideoOutputHighResolution::AboveSD,
        .dialog = LVideoOutputDialog::MPG,
    },
    {
        .id = LVIDEO_OUTPUT_3GP,
        .name = "3GP",
        .extension = ".3gp",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = k3GPKeys,
        .keyCount = Count(k3GPKeys),
        .videoCodecField = F(gp3.iVideoCodec),
        .soundCodecField = F(gp3.iSoundCodec),
        .averageBitrate = F(gp3.iAverageBitrate),
        .maximumBitrate = F(gp3.iMaximumBitrate),
        .soundBitrate = F(gp3.iAudioBitrate),
        .forcedWidth = F(gp3.iWidth),
        .forcedHeight = F(gp3.iHeight),
        .forcedSizeCodec = LSTORED_CODEC_H263,
        .bAACHeader = true,
        .dialog = LVideoOutputDialog::GP3,
    },
    {
        .id = LVIDEO_OUTPUT_MP4,
        .name = "MP4",
        .extension = ".mp4",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kMP4Keys,
        .keyCount = Count(kMP4Keys),
        .qtv = F(mp4.qtv),
        .bQTVStartCode = false,
        .videoCodecField = F(mp4.iVideoCodec),
        .averageBitrate = F(mp4.iAverageBitrate),
        .maximumBitrate = F(mp4.iMaximumBitrate),
        .soundBitrate = F(mp4.iAudioBitrate),
        .crf = F(mp4.dCRF),
        .pspFlag = F(mp4.bPSPMuxer),
        .ipodFlag = F(mp4.bIPodMuxer),
        .soundCodec = LSTORED_CODEC_AAC,
        .codecDataCRF = LVideoOutputCRF::H264Only,
        .bSinkCRF = true,
        .bAACHeader = true,
        .pspSampleRate = 24000,
        .pspWidth = 320,
        .pspHeight = 240,
        .muxer = "mp4",
        .muxerCodec = LSTORED_CODEC_H264,
        .bPSPSilence = true,
        .bSubtitlesWithoutSound = false,
        .fixedFrameRateFlag = F(mp4.bPSPMuxer),
        .dFixedFrameRate = kNTSCFrameRate,
        .bLimitFrameRateForH264 = true,
        .highResolution = LVideoOutputHighResolution::DeviceAboveHD,
        .dialog = LVideoOutputDialog::MP4,
        .bQTVPanel = true,
    },
    {
        .id = LVIDEO_OUTPUT_MOV,
        .name = "MOV",
        .extension = ".mov",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kMOVKeys,
        .keyCount = Count(kMOVKeys),
        .qtv = F(mov.qtv),
        .bQTVStartCode = false,
        .videoCodecField = F(mov.iVideoCodec),
        .averageBitrate = F(mov.iAverageBitrate),
        .maximumBitrate = F(mov.iMaximumBitrate),
        .soundBitrate = F(mov.iAudioBitrate),
        .crf = F(mov.dCRF),
        .sinkVideoCodec = LSTORED_CODEC_MPEG4,
        .soundCodec = LSTORED_CODEC_AAC,
        .codecDataCRF = LVideoOutputCRF::H264Only,
        .bSinkCRF = true,
        .bAACHeader = true,
        .muxer = "mov",
        .bLimitFrameRateForH264 = true,
        .highResolution = LVideoOutputHighResolution::DeviceAboveHD,
        .dialog = LVideoOutputDialog::MOV,
        .bQTVPanel = true,
    },
    {
        .id = LVIDEO_OUTPUT_FLV,
        .name = "FLV",
        .extension = ".flv",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kFLVKeys,
        .keyCount = Count(kFLVKeys),
        .qtv = F(flv.qtv),
        .videoCodecField = F(flv.iVideoCodec),
        .averageBitrate = F(flv.iAverageBitrate),
        .maximumBitrate = F(flv.iMaximumBitrate),
        .soundBitrate = F(flv.iAudioBitrate),
        .crf = F(flv.dCRF),
        .codecDataCRF = LVideoOutputCRF::H264Only,
        .bSinkCRF = true,
        .bAACHeader = true,
        .codecDataSound = {0, 0, kFLVCodecDataSound, 2},
        .sinkSound = {0, 0, kFLVSinkSound, 2},
        .muxer = "flv",
        .muxerCodec = LSTORED_CODEC_H264,
        .bLimitFrameRateForH264 = true,
        .highResolution = LVideoOutputHighResolution::DeviceAboveHD,
        .dialog = LVideoOutputDialog::FLV,
        .bQTVPanel = true,
    },
    kNone,  // 7
    {
        .id = LVIDEO_OUTPUT_DPG,
        .name = "DPG",
        .extension = ".dpg",
        .keys = kDPGKeys,
        .keyCount = Count(kDPGKeys),
        .dialog = LVideoOutputDialog::DPG,
    },
    {
        .id = LVIDEO_OUTPUT_SWF,
        .name = "SWF",
        .extension = ".swf",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kSWFKeys,
        .keyCount = Count(kSWFKeys),
        .averageBitrate = F(swf.iAverageBitrate),
        .maximumBitrate = F(swf.iMaximumBitrate),
        .soundBitrate = F(swf.iAudioBitrate),
        .videoCodec = LSTORED_CODEC_FLV1,
        .soundCodec = LSTORED_CODEC_MP3,
        .bFixedFrameRate = true,
        .highResolution = LVideoOutputHighResolution::AboveSD,
        .dialog = LVideoOutputDialog::SWF,
    },
    {
        .id = LVIDEO_OUTPUT_RM,
        .name = "RM",
        .extension = ".rm",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kRMKeys,
        .keyCount = Count(kRMKeys),
        .averageBitrate = F(rm.iAverageBitrate),
        .maximumBitrate = F(rm.iMaximumBitrate),
        .soundBitrate = F(rm.iAudioBitrate),
        .videoCodec = LSTORED_CODEC_RV20,
        .soundCodec = LSTORED_CODEC_RA_144,
        .codecDataSound = {8000, 1},
        .sinkSound = {8000, 1},
        .bFixedFrameRate = true,
        .dialog = LVideoOutputDialog::RM,
    },
    {
        .id = LVIDEO_OUTPUT_GIF,
        .name = "Animated GIF",
        .extension = ".gif",
        .writer = LVideoOutputWriter::AnimatedGIF,
        .bMinimumFrameRate = false,
        .bComponentCheck = false,
    },
    {
        .id = LVIDEO_OUTPUT_DV,
        .name = "DV",
        .extension = ".dv",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kDVKeys,
        .keyCount = Count(kDVKeys),
        .palFlag = F(dv.bPAL),
        .wideFlag = F(dv.bWideScreen),
        .videoCodec = LSTORED_CODEC_DVVIDEO,
        .soundCodec = LSTORED_CODEC_PCM_S16LE,
        .codecDataSound = {48000, 2},
        .sinkSound = {48000, 2},
        .picture = {640, 853, 480, 720},
        .palPicture = {768, 1024, 576, 720},
        .bFixedPictureOnCapture = true,
        .bFixedFrameRate = true,
        .dFixedFrameRate = kNTSCFrameRate,
        .dPALFrameRate = 25.0,
        .bFixedFrameRateOnCapture = true,
        .dialog = LVideoOutputDialog::DV,
    },
    {
        .id = LVIDEO_OUTPUT_M2TS,
        .name = "Blu-ray Video",
        .extension = ".m2ts",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kM2TSKeys,
        .keyCount = Count(kM2TSKeys),
        .qtv = F(m2ts.qtv),
        .videoCodecField = F(m2ts.iVideoCodec),
        .soundCodecField = F(m2ts.iAudioCodec),
        .crf = F(m2ts.dCRF),
        .wideFlag = F(m2ts.bWideScreen),
        .codecDataCRF = LVideoOutputCRF::Always,
        .codecDataSound = {96000, 2},
        .sinkSound = {48000, 2},
        .bdavFlag = F(m2ts.bBDAV),
        .picture = {1440, 1920, 1080, 0},
        .dialog = LVideoOutputDialog::M2TS,
    },
    {
        .id = LVIDEO_OUTPUT_HLS,
        .name = "HLS",
        .extension = "",
        .bCodecData = true,
        .keys = kHLSKeys,
        .keyCount = Count(kHLSKeys),
        .videoCodecField = F(hls.iVideoCodec),
        .soundCodecField = F(hls.iAudioCodec),
        .sampleRate = F(hls.iSamplerate),
    },
    {
        .id = LVIDEO_OUTPUT_MKV,
        .name = "MKV",
        .extension = ".mkv",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kMKVKeys,
        .keyCount = Count(kMKVKeys),
        .qtv = F(mkv.qtv),
        .videoCodecField = F(mkv.iVideoCodec),
        .soundCodecField = F(mkv.iAudioCodec),
        .averageBitrate = F(mkv.iAverageBitrate),
        .maximumBitrate = F(mkv.iMaximumBitrate),
        .soundBitrate = F(mkv.iAudioBitrate),
        .crf = F(mkv.dCRF),
        .codecDataCRF = LVideoOutputCRF::H264Only,
        .bSinkCRF = true,
        .bAACHeader = true,
        .muxer = "matroska",
        .muxerCodec = LSTORED_CODEC_H264,
        .dialog = LVideoOutputDialog::MKV,
        .bQTVPanel = true,
    },
    {
        .id = LVIDEO_OUTPUT_OGG,
        .name = "Ogg video",
        .extension = ".ogv",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kOGGKeys,
        .keyCount = Count(kOGGKeys),
        .videoCodecField = F(ogg.iVideoCodec),
        .soundCodecField = F(ogg.iAudioCodec),
        .videoQuality = F(ogg.iVideoQuality),
        .soundQuality = F(ogg.iAudioQuality),
        .muxer = "ogg",
        .muxerCodec = LSTORED_CODEC_THEORA,
        .dialog = LVideoOutputDialog::OGG,
    },
    {
        .id = LVIDEO_OUTPUT_WEBM,
        .name = "WebM",
        .extension = ".webm",
        .writer = LVideoOutputWriter::FFmpeg,
        .bCodecData = true,
        .bFFmpegSink = true,
        .keys = kWEBMKeys,
        .keyCount = Count(kWEBMKeys),
        .videoCodecField = F(webm.iVideoCodec),
        .soundCodecField = F(webm.iAudioCodec),
        .videoBitrate = F(webm.iVideoBitRate),
        .videoQuality = F(webm.iVideoQuality),
        .soundQuality = F(webm.iAudioQuality),
        .muxer = "webm",
        .muxerCodec = LSTORED_CODEC_VP8,
        .recordingVideoQuality = 4,
        .dialog = LVideoOutputDialog::WEBM,
    },
};

#undef F

// Taken from the table itself, so the bounds check in LVideoOutputFormatOf follows when rows are
// added. The assertion below fails when a new type number has no row, or a row no number.
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);
static_assert(kFormatCount == LVIDEO_OUTPUT_LAST + 1);

// LVideoOutputFormatOf indexes the table directly, so a row in the wrong place would hand out
// another type's settings. Slot 7 is the one exception: it holds kNone, whose id is
// LVIDEO_OUTPUT_NONE and not 7.
constexpr bool RowsInOrder() {
  for (int i = 0; i < kFormatCount; ++i)
    if (kFormats[i].id != i && !(i == LVIDEO_OUTPUT_UNUSED7 && kFormats[i].id == LVIDEO_OUTPUT_NONE)) return false;
  return true;
}
static_assert(RowsInOrder());

// A row that prescribes a quality for recording must also name the settings member that holds the
// quality, or there would be nowhere to put it. WebM, with 4 and webm.iVideoQuality, is the row
// this applies to.
constexpr bool RecordingQualityHasItsField() {
  for (const LVideoOutputFormat& f : kFormats)
    if (f.recordingVideoQuality != 0 && f.videoQuality == kLVideoOutputNoField) return false;
  return true;
}
static_assert(RecordingQualityHasItsField());

// The extensions of the rows in their order, then an empty one and -1.
constexpr bool FitsExtension(const char* ext) {
  int n = 0;
  while (ext[n]) ++n;
  // Strictly less, to leave room for the terminating zero: ".webm" has 5 characters and needs an
  // array of at least 6.
  return n < static_cast<int>(sizeof(LVidExtToType::ext));
}

// Runs at compile time to size the map. The main extension may be empty, as for HLS and slot 7,
// while the second one is null when absent, hence the two different tests. The present rows give
// 17: sixteen main extensions and ".asf".
constexpr int CountExtensions() {
  int n = 0;
  for (const LVideoOutputFormat& f : kFormats) {
    if (f.extension[0]) ++n;
    if (f.otherExtension) ++n;
  }
  return n;
}

// The array is wrapped in a struct because a function cannot return a bare array. The extra
// element is the end row.
struct ExtensionMap {
  LVidExtToType rows[CountExtensions() + 1];
};

// Copies the characters without the terminating zero and relies on the map having been zeroed. The
// index comes in by reference, so each call moves on to the next free row.
constexpr void AddExtension(ExtensionMap& map, int& n, const char* ext, int32_t type) {
  for (int i = 0; ext[i]; ++i) map.rows[n].ext[i] = ext[i];
  map.rows[n++].type = type;
}

// The two tests must stay the same as in CountExtensions; otherwise the index would no longer land
// on the extra end row. Windows Media adds two neighbouring rows, ".wmv" and ".asf", with the same
// type.
constexpr ExtensionMap MakeExtensionMap() {
  ExtensionMap map{};
  int n = 0;
  for (const LVideoOutputFormat& f : kFormats) {
    if (f.extension[0]) AddExtension(map, n, f.extension, f.id);
    if (f.otherExtension) AddExtension(map, n, f.otherExtension, f.id);
  }
  // The extension of this row stays empty from the zeroing above, so just the type has to be set.
  map.rows[n].type = LVIDEO_OUTPUT_NONE;
  return map;
}

// Checks both extensions of a row, the second only when there is one, so that an extension too
// long for the map stops the build with a clear cause.
constexpr bool ExtensionsFit() {
  for (const LVideoOutputFormat& f : kFormats)
    if (!FitsExtension(f.extension) || (f.otherExtension && !FitsExtension(f.otherExtension))) return false;
  return true;
}
static_assert(ExtensionsFit());

// Built by the compiler and kept for the whole run, so the pointer handed out below stays valid.
constexpr ExtensionMap kExtensionMap = MakeExtensionMap();

// GOP 1 for RealVideo, 300 for MPEG-4 part 2; the others 12.
constexpr LVideoOutputCodec kDefaultCodec{0, false, LVideoOutputRound::None, LVideoOutputRound::None, false, false, 12};
// Codecs that need something other than kDefaultCodec, found by id and not by position. The two
// rounding columns are independent: for MPEG-2 the first takes 853 down to 848, the nearest lower
// multiple of 16, while the second would take it up to 854. The RealVideo rows differ from the
// default in nothing but their last value.
constexpr LVideoOutputCodec kCodecs[] = {
    {LSTORED_CODEC_MPEG1VIDEO, true, LVideoOutputRound::None, LVideoOutputRound::None, true, false, 12},
    {LSTORED_CODEC_MPEG2VIDEO, true, LVideoOutputRound::DownTo16, LVideoOutputRound::UpToEven, true, false, 12},
    {LSTORED_CODEC_RV10, false, LVideoOutputRound::None, LVideoOutputRound::None, false, false, 1},
    {LSTORED_CODEC_RV20, false, LVideoOutputRound::None, LVideoOutputRound::None, false, false, 1},
    {LSTORED_CODEC_MPEG4, true, LVideoOutputRound::UpToEven, LVideoOutputRound::UpToEven, false, false, 300},
    {LSTORED_CODEC_H263P, true, LVideoOutputRound::None, LVideoOutputRound::None, false, false, 12},
    {LSTORED_CODEC_HUFFYUV, false, LVideoOutputRound::UpToEven, LVideoOutputRound::None, false, true, 12},
    {LSTORED_CODEC_H264, true, LVideoOutputRound::UpToEven, LVideoOutputRound::UpToEven, false, false, 12},
};

}  // namespace

// The pointer carries no length, so a loop over the map has to stop at the end row with the empty
// extension.
const LVidExtToType* const VidExtToTypeMap = kExtensionMap.rows;

// Never fails: a negative number or one past the table gives kNone, and so does 7 through its
// slot. Callers can use the reference unchecked and keep it, since the rows are constants.
const LVideoOutputFormat& LVideoOutputFormatOf(int type) {
  if (type < 0 || type >= kFormatCount) return kNone;
  return kFormats[type];
}

// An id without a row, such as VP8 or Theora, gets the default: no rounding and a GOP of 12.
const LVideoOutputCodec& LVideoOutputCodecOf(int32_t id) {
  for (const LVideoOutputCodec& c : kCodecs)
    if (c.id == id) return c;
  return kDefaultCodec;
}

// True when the rate belongs to the type as such. MP4 names a rate as well, but ties it to the PSP
// flag, so it answers false here; DV and MPG answer true.
bool LVideoOutputHasTypeFrameRate(const LVideoOutputFormat& f) {
  return f.dFixedFrameRate != 0.0 && f.fixedFrameRateFlag == kLVideoOutputNoField;
}

// Answers 0.0 when the type has no rate of its own, so callers must not divide by the result
// unchecked. DV gives 25.0 with PAL set and about 29.97 without; MPG names no PAL flag and gives
// about 23.976.
double LVideoOutputTypeFrameRate(const LVideoOutputFormat& f, const LVideoOutputSettings& s) {
  if (!LVideoOutputHasTypeFrameRate(f)) return 0.0;
  // The field is compared with kLVideoOutputNoField before it is read, because a row without a PAL
  // flag has no member to look at.
  if (f.palFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(s, f.palFlag)) return f.dPALFrameRate;
  return f.dFixedFrameRate;
}

bool LVideoOutputForcedSize(const LVideoOutputFormat& f, const LVideoOutputSettings& s, LVideoOutputSize& size) {
  // Rows without a forced size leave here before their size fields are touched. On false, size
  // keeps what the caller had in it.
  if (!f.forcedSizeCodec || LVideoOutputVideoCodec(f, s) != f.forcedSizeCodec) return false;
  size = {LVideoOutputFieldRef<int32_t>(s, f.forcedWidth), LVideoOutputFieldRef<int32_t>(s, f.forcedHeight)};
  return true;
}

bool LVideoOutputOptionsSize(const LVideoOutputFormat& f, const LVideoOutputSettings& s, LVideoOutputSize& size) {
  // Types without a fixed picture on capture can still have a forced size, as 3GP does with H.263.
  // DV takes the path below.
  if (!f.bFixedPictureOnCapture) return LVideoOutputForcedSize(f, s, size);
  const bool pal = f.palFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(s, f.palFlag);
  const LVideoOutputPicture& p = pal ? f.palPicture : f.picture;
  // The stored width wins over the display width when there is one: DV gives 720x480, or 720x576
  // with PAL, and not 640 or 768 wide. The wide-screen flag plays no part here.
  size = {p.storedWidth ? p.storedWidth : p.width, p.height, pal};
  return true;
}

// A row that names no such field counts as enabled. For AVI the answer is true with avi.iType 0
// and false with any other value, which is also what lets LVideoFile::OpenAVISink go on or give
// up.
bool LVideoOutputEnabled(const LVideoOutputFormat& f, const LVideoOutputSettings& s) {
  return f.enabledWhenZero == kLVideoOutputNoField || LVideoOutputFieldRef<int32_t>(s, f.enabledWhenZero) == 0;
}

// The number is compared with 0 first, because 0 means the type has no system compressor and would
// otherwise match a setting of 0. For AVI, avi.iType 1 answers true and 2 answers false, although
// LVideoOutputEnabled is false for both.
bool LVideoOutputSystemCompressor(const LVideoOutputFormat& f, const LVideoOutputSettings& s) {
  return f.systemCompressor != 0 && f.enabledWhenZero != kLVideoOutputNoField &&
         LVideoOutputFieldRef<int32_t>(s, f.enabledWhenZero) == f.systemCompressor;
}

// Goes from the strongest rule to the weakest: a type that is not enabled has no codec, a codec
// fixed in the row beats the settings, and only then is the settings field read. Windows Media
// thus gives WMV2 whatever is stored, and AVI with avi.iType 1 gives none.
int32_t LVideoOutputVideoCodec(const LVideoOutputFormat& f, const LVideoOutputSettings& s) {
  if (!LVideoOutputEnabled(f, s)) return LSTORED_CODEC_NONE;
  if (f.videoCodec) return f.videoCodec;
  if (f.videoCodecField == kLVideoOutputNoField) return LSTORED_CODEC_NONE;
  const int32_t v = LVideoOutputFieldRef<int32_t>(s, f.videoCodecField);
  // Without a translation table the stored number is the codec id itself and is passed on
  // unchecked, as for MP4 or MKV.
  if (!f.videoCodecByType) return v;
  // A stored number may lie outside the table, so it is checked at both ends: for AVI 0 to 2 are
  // looked up, 1 giving HuffYUV, while -1 or 3 gives LSTORED_CODEC_NONE.
  return v >= 0 && v < f.videoCodecTypeCount ? f.videoCodecByType[v] : LSTORED_CODEC_NONE;
}
