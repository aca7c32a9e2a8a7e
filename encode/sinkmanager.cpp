/*
 * Chooses and builds the pieces of the writing path that do not depend on the stream type. The
 * manager template in the header asks the predicates here which multiplexer fits the settings,
 * then runs the frame format and sound parameters through the two adjusting functions before a
 * stream is added. The Make functions turn those results into encoders. The caller owns what they
 * return, and a null return means the failed encoder has already been deleted.
 */
#include "encode/sinkmanager.h"

#include "encode/ffmpeg/ffmpegids.h"
#include "encode/videooutputformats.h"
#include "sound/mp3encode.h"

LVideoFormat LSinkManagerAdjustVideoFormat(LVideoFormat const& format) {
  LVideoFormat adjusted = format;
  // Rounds odd sizes up and keeps even ones: 1279 gives 1280 & ~1 = 1280, and 1280 gives 1281 & ~1
  // = 1280.
  adjusted.iWidth = (adjusted.iWidth + 1) & ~1;
  adjusted.iHeight = (adjusted.iHeight + 1) & ~1;
  adjusted.bUpsideDown = false;
  adjusted.pf = PF_B8G8R8A8;
  adjusted.SetDefaultAlignment();
  return adjusted;
}

LSinkManagerSoundParams LSinkManagerGetSoundParams(LVideoOutputSettings::tagCodecData const& codec, int rate,
                                                   uint8_t channels) {
  LSinkManagerSoundParams params;
  params.iRate = codec.iSamplerate >= 1 ? codec.iSamplerate : rate;
  params.nChannels = codec.nChannels != 0 ? codec.nChannels : channels;
  params.nBitrate = codec.iSoundBitrate > 0 ? static_cast<uint32_t>(codec.iSoundBitrate) : 0;
  if (codec.iSoundCodecId == LSTORED_CODEC_AAC) {
    // Uses the rate and channels settled above, so it has to follow them. Stereo at 48000 Hz
    // allows 2 * 4.5 * 48000 = 432000 bit/s, so a wish for 500 kbit/s becomes 432. An unset bit
    // rate of 0 stays 0.
    double limit = params.nChannels * 4.5 * params.iRate;
    if (params.nBitrate * 1000.0 > limit) params.nBitrate = static_cast<uint32_t>(limit / 1000.0);
  }
  return params;
}

bool LSinkManagerIsAVI(LVideoOutputSettings const& settings) {
  // The AVI writer's H.264 goes to the program's own AVI multiplexer.
  const LVideoOutputFormat& f = LVideoOutputFormatOf(settings.iType);
  return f.writer == LVideoOutputWriter::AVI && LVideoOutputVideoCodec(f, settings) == LSTORED_CODEC_H264;
}

bool LSinkManagerIsFFMPEGContainer(LVideoOutputSettings const& settings) {
  LVideoOutputSettings::tagCodecData codec;
  // Only types the container writer has a container for: the others (3GP,
  // plain transport streams) stay with the FFmpeg writer.
  return settings.GetFFMPEGCodecData(codec) && codec.iVideoCodecId == LSTORED_CODEC_H264 &&
         LMultiplexerFFMPEGFormatName(settings) != nullptr;
}

bool LSinkManagerIsSupported(LVideoOutputSettings const& settings) {
  return LMultiplexerTSIsSupported(settings) || LSinkManagerIsFFMPEGContainer(settings) ||
         LSinkManagerIsAVI(settings);
}

LVideoEncoderQuickTime* LSinkManagerMakeCodecDataVideoEncoder(LVideoOutputSettings const& settings,
                                                              LVideoFormat const& format, bool startCodes) {
  LVideoOutputSettings::tagCodecData codec;
  // Written as a negated comparison, so a NaN is refused along with zero and negative values. The
  // CRF only decides whether there is an encoder; the quality it gets comes from qtv.
  if (!settings.GetFFMPEGCodecData(codec) || !(codec.dCRF > 0)) return nullptr;
  LVideoOutputSettings::tagQTV const& qtv = codec.qtv;
  int keyFrames = qtv.bUseKeyFrameInterval ? qtv.iMaxKeyFrameInterval : 0;
  int bitrate = qtv.bUseAverageBitrate ? qtv.iAverageBitrate : 0;
  // The flag is the opposite of startCodes. The AVI maker below passes false, the same as
  // startCodes being true here.
  auto* encoder = new LVideoEncoderQuickTime(format, LFOURCC_AVC1, !startCodes, qtv.quality, bitrate, keyFrames);
  if (encoder->bError) {
    delete encoder;
    return nullptr;
  }
  return encoder;
}

LSoundEncoder* LSinkManagerMakeTSSoundEncoder(LSinkManagerSoundParams const& params) {
  auto* encoder = new LSoundEncoderPCM;
  // Init takes only 48, 96 or 192 kHz and one or two channels, so other parameters end in null
  // here.
  if (!encoder->Init(params.iRate, params.nChannels, 24, true)) {
    delete encoder;
    return nullptr;
  }
  return encoder;
}

LSoundEncoderAAC* LSinkManagerMakeAACSoundEncoder(LSinkManagerSoundParams const& params, bool header) {
  if (params.iRate <= 0 || params.nChannels == 0) return nullptr;
  auto* encoder = new LSoundEncoderAAC(params.iRate, params.nChannels, static_cast<int>(params.nBitrate), header);
  if (encoder->bFailed) {
    delete encoder;
    return nullptr;
  }
  return encoder;
}

LVideoEncoderQuickTime* LSinkManagerMakeAVIVideoEncoder(LVideoOutputSettings const& settings,
                                                        LVideoFormat const& format, BITMAPINFOHEADER& bih) {
  LVideoOutputSettings::tagQTV const& qtv = settings.avi.ffmpeg.qtv;
  int keyFrames = qtv.bUseKeyFrameInterval ? qtv.iMaxKeyFrameInterval : 0;
  int bitrate = qtv.bUseAverageBitrate ? qtv.iAverageBitrate : 0;
  LVideoEncoderQuickTime* encoder = new LVideoEncoderQuickTime(format, LFOURCC_AVC1, false, qtv.quality, bitrate, keyFrames);
  if (encoder->bError) {
    delete encoder;
    return nullptr;
  }
  // The record is filled only once the encoder works; after a failure the caller's copy is
  // unchanged.
  bih = BITMAPINFOHEADER{};
  bih.biSize = 40;
  bih.biWidth = format.iWidth;
  bih.biHeight = format.iHeight;
  bih.biPlanes = 1;
  bih.biBitCount = 12;
  bih.biCompression = LFourCC('H', '2', '6', '4');
  bih.biSizeImage = format.CalculateBufferSize();
  return encoder;
}

LSoundEncoder* LSinkManagerMakeAVISoundEncoder(LSinkManagerSoundParams const& params, MPEGLAYER3WAVEFORMAT& wf) {
  if (params.iRate <= 0 || params.nChannels == 0) return nullptr;
  LMp3EncodeSettings mp3;
  // Without a bit rate in the codec data the stored one stays.
  if (params.nBitrate > 0) mp3.nCBRBitRate = static_cast<uint16_t>(params.nBitrate);
  mp3.bConstantBitRate = true;
  mp3.bHighQuality = true;
  mp3.nChannelMode = 1;
  // Read back after the override above, so the encoder and the format record share one bit rate,
  // whether given or stored.
  uint32_t kbps = mp3.nCBRBitRate;
  bool failed = false;
  LSoundEncoderMP3* encoder = new LSoundEncoderMP3(params.iRate, params.nChannels, static_cast<int>(kbps), mp3, failed);
  if (failed || kbps == 0) {
    delete encoder;
    return nullptr;
  }
  // The stream's own rate: the encoder may resample to a rate MP3 can carry.
  uint32_t rate = static_cast<uint32_t>(LMp3CorrectSampleRate(mp3, params.iRate));
  // Has to come before the first Encode, since it does nothing once sound has been counted.
  encoder->StartAtZero(static_cast<int>(rate));
  wf = MPEGLAYER3WAVEFORMAT{};
  wf.wfx.wFormatTag = LAVI_WAVE_FORMAT_MPEGLAYER3;
  wf.wfx.nChannels = params.nChannels;
  wf.wfx.nSamplesPerSec = rate;
  wf.wfx.nAvgBytesPerSec = kbps * 1000 / 8;
  wf.wfx.nBlockAlign = 1;
  wf.wfx.wBitsPerSample = 0;
  // The bytes that follow wfx in the record: 2 + 4 + 2 + 2 + 2 = 12.
  wf.wfx.cbSize = 12;
  wf.wID = 1;
  wf.fdwFlags = 4;
  // A frame of 1152 samples takes 1152 / 8 = 144 bytes per bit/s and Hz: 128 kbit/s at 44100 Hz
  // gives 417 after truncation.
  wf.nBlockSize = static_cast<uint16_t>(kbps * 144000 / rate);
  wf.nFramesPerBlock = 1;
  wf.nCodecDelay = 0;
  return encoder;
}
