#include "encode/sinkmanager.h"

#include "encode/ffmpeg/ffmpegids.h"

LVideoFormat LSinkManagerAdjustVideoFormat(LVideoFormat const& format) {
  LVideoFormat adjusted = format;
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
    double limit = params.nChannels * 4.5 * params.iRate;
    if (params.nBitrate * 1000.0 > limit) params.nBitrate = static_cast<uint32_t>(limit / 1000.0);
  }
  return params;
}
