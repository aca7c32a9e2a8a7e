/*
 * Turns integer PCM into MP3 bytes with a LAME library that is loaded at run time. The sink's
 * constructor creates the LAME context, applies the settings and calls lame_init_params; Write
 * then mixes, converts and encodes in pieces, and Append puts the bytes in a file or a growing
 * memory buffer. Close drains what LAME still holds and has to come last, because the context is
 * gone afterwards. A setup failure is kept in bFailed, which turns later writes into no-ops.
 */
#include "sound/mp3encode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/gen/component.h"
#include "base/gen/licenseterms.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "sound/mp3source.h"

namespace {
// Shared by the whole process and read when an encoder is constructed, so a change does not reach
// existing encoders. The pointer itself is kept, so the string must outlive its use here.
const char* gLameLibraryOverride = nullptr;
const char* const kSection = "MP3Encoder";
}  // namespace

// ---- binding

LLameDLLInterface::~LLameDLLInterface() {
  // The encoder closes its context in its destructor body, which runs before this member is
  // destroyed, so lame_close is still mapped when it is called.
  if (hImage) LDLLFreeImage(hImage);
}

bool LLameDLLInterface::LoadLibrary(const char* path) {
  // Function pointers bound from the previous image are stale after this, so LoadFunctions has to
  // run again before any call.
  if (hImage) LDLLFreeImage(hImage);
  hImage = path && path[0] ? LDLLLoadImage(path) : nullptr;
  return hImage != nullptr;
}

bool LLameDLLInterface::LoadFunctions() {
  if (!hImage) return false;
// Each table entry becomes one lookup by its own name. A miss returns at once, leaving the earlier
// pointers bound and the later ones as they were.
#define LLAME_BIND(name) \
  if (!LDLLLoadFunction(hImage, #name, &name)) return false;
  LLAME_FUNCTIONS(LLAME_BIND)
#undef LLAME_BIND
  return true;
}

int LLameDLLInterface::GetFunctionCount() {
  int n = 0;
#define LLAME_COUNT(name) ++n;
  LLAME_FUNCTIONS(LLAME_COUNT)
#undef LLAME_COUNT
  return n;
}

// ---- encoder object

const char* LLameDLLMP3Encoder::SetLibraryForTesting(const char* name) {
  const char* old = gLameLibraryOverride;
  gLameLibraryOverride = name;
  return old;
}

LLameDLLMP3Encoder::LLameDLLMP3Encoder() {
  char path[260];
  if (gLameLibraryOverride) {
    LStringCopyCut(path, gLameLibraryOverride, sizeof(path));
  } else if (!LComponentGetPath("mp3el_dylib", path)) {
    return;
  }
  // The order matters: names can be bound only once the image is there. Failure is not thrown;
  // bLoaded stays false and Init then reports it.
  bLoaded = lame.LoadLibrary(path) && lame.LoadFunctions();
  if (!bLoaded) return;
  // The library as first loaded, once a process.
  static std::once_flag credits;
  std::call_once(credits, [this] {
    // Looked up on its own rather than through the function table, so a library without this name
    // still loads and is credited without a version.
    decltype(&::get_lame_version) version = nullptr;
    LDLLLoadFunction(lame.hImage, "get_lame_version", &version);
    LInstallComponentLicenseAndCredits("LAME", version ? version() : nullptr,
                                       "GNU Lesser General Public License", "https://lame.sourceforge.io/");
  });
}

LLameDLLMP3Encoder::~LLameDLLMP3Encoder() { Close(); }

bool LLameDLLMP3Encoder::Init() {
  // Testing bLoaded keeps a null lame_init from being called. A second Init keeps the existing
  // context and returns true again.
  if (bLoaded && !pContext) pContext = lame.lame_init();
  return pContext != nullptr;
}

void LLameDLLMP3Encoder::SetConstantBitrate(int kbps) {
  // A bit rate of 0 (LAME's "not set") gives no ratio rather than infinity.
  lame.lame_set_compression_ratio(pContext, kbps > 0 ? static_cast<float>(1411.2 / kbps) : 0.0f);
  lame.lame_set_brate(pContext, kbps);
}

void LLameDLLMP3Encoder::SetUseVariableBitrate(bool on) {
  // Going back to a constant rate reapplies the context's current bit rate, so that the
  // compression ratio agrees with it again.
  if (!on) SetConstantBitrate(lame.lame_get_brate(pContext));
  lame.lame_set_VBR(pContext, on ? vbr_default : vbr_off);
}

void LLameDLLMP3Encoder::Close() {
  if (pContext) lame.lame_close(pContext);
  // Clearing the pointer makes a repeated Close harmless; the sink's Close and this class's
  // destructor both come here.
  pContext = nullptr;
}

// ---- settings

LMp3EncodeSettings::LMp3EncodeSettings(const char* targetFile) {
  bConstantBitRate = LUserSettingGet<bool>(kSection, "ConstantBitRate", true);
  nCBRBitRate = static_cast<uint16_t>(LUserSettingGetInt(kSection, "CBRBitRate", 160, 0, 65535));
  bHighQuality = LUserSettingGet<bool>(kSection, "HighQuality", true);
  nVBRMinBitRate = static_cast<uint16_t>(LUserSettingGetInt(kSection, "VBRMinBitRate", 32, 0, 65535));
  nVBRMaxBitRate = static_cast<uint16_t>(LUserSettingGetInt(kSection, "VBRMaxBitRate", 320, 0, 65535));
  nVBRQuality = static_cast<uint8_t>(LUserSettingGetInt(kSection, "VBRQuality", 4, 0, 255));
  bErrorProtection = LUserSettingGet<bool>(kSection, "ErrorProtection", false);
  nChannelMode = static_cast<uint8_t>(LUserSettingGetInt(kSection, "ChannelMode", 0, 0, 255));
  // MPEG-1 rates cannot go below 32 kbit/s.
  if (nVBRMaxBitRate >= 161 && nVBRMinBitRate < 32) nVBRMinBitRate = 32;

  if (!targetFile || !targetFile[0] || !LFile::TestFileExists(targetFile)) return;
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, targetFile);
  if (strcasecmp(ext, ".mp3") == 0) ReadFromMP3File(targetFile);
}

bool LMp3EncodeSettings::ReadFromMP3File(const char* path) {
  // Passing false skips the walk through a variable-rate file; its headers are enough here.
  LMP3Source source(path, false);
  if (source.nStatus != LSOUND_STATUS_OK) return false;
  const LMP3Header& first = source.firstHeader;
  bConstantBitRate = !source.bVariableBitRate;
  if (bConstantBitRate) {
    nCBRBitRate = static_cast<uint16_t>(first.iBitRate / 1000);
    bHighQuality = source.bHighQuality;
  } else {
    // The maximum rate, the VBR quality and bHighQuality keep their stored values in this case.
    nVBRMinBitRate = source.nMinBitRate;
  }
  // The header bit is inverted: 0 means that a CRC follows the header.
  bErrorProtection = first.iProtection == 0;
  nChannelMode = static_cast<uint8_t>(first.iChannelMode);
  return true;
}

int LMp3CorrectSampleRate(LMp3EncodeSettings const& s, int rate) {
  int r = std::min(rate, 48000);
  int highest = s.bConstantBitRate ? s.nCBRBitRate : s.nVBRMaxBitRate;
  int lowest = s.bConstantBitRate ? s.nCBRBitRate : s.nVBRMinBitRate;
  // Layer III has bit rates above 160 only at 32000 Hz and up, so 22050 Hz at 192 kbit/s becomes
  // 44100.
  if (highest > 160 && rate < 32000) return 44100;
  if (lowest < 32 && r > 22050) r = 22050;
  // Rates strictly between two steps are moved to one of them, and exact steps pass through: 37800
  // gives 44100, 23000 gives 22050, and 96000, already cut to 48000, stays there.
  if (r > 44100 && r < 48000) r = 44100;
  else if (r > 32000 && r < 44100) r = 44100;
  else if (r > 24000 && r < 32000) r = 32000;
  else if (r > 22050 && r < 24000) r = 22050;
  else if (r > 16000 && r < 22050) r = 22050;
  else if (r > 11025 && r < 16000) r = 11025;
  else if (r > 8000 && r < 11025) r = 11025;
  else if (r < 8000) r = 8000;
  // Comes after the steps because it can raise their result: 12000 Hz first becomes 11025, then
  // 22050 at 128 kbit/s.
  if (s.bConstantBitRate && s.nCBRBitRate >= 128 && r < 22050) r = 22050;
  return r;
}

// ---- sink

LMp3EncodeSinkDLL::LMp3EncodeSinkDLL(const char* fileName, LMp3EncodeSettings const& settings, int rate,
                                     unsigned char channels)
    : LSoundSinkBase(rate, channels) {
  if (!encoder.Init()) {
    bFailed = true;
    return;
  }
  int lameChannels = std::min<int>(nChannels, 2);
  encoder.SetChannelCount(lameChannels);
  int mode = settings.nChannelMode;
  if (lameChannels == 1) {
    // One input channel overrides the stored mode, and the bit rate choice below depends on this
    // local value.
    mode = 3;
    encoder.SetChannelModeForcedMSStereo(false);
    encoder.SetChannelMode(3);
  } else if (mode > 3) {
    mode = 0;
    encoder.SetChannelModeForcedMSStereo(false);
    encoder.SetChannelMode(0);
  } else if (mode == 2) {
    // LAME's own mode 2 is dual channel, so the number is not passed on; the force flag is set
    // instead.
    encoder.SetChannelModeForcedMSStereo(true);
  } else {
    encoder.SetChannelModeForcedMSStereo(false);
    encoder.SetChannelMode(mode);
  }
  if (settings.bConstantBitRate) {
    encoder.SetUseVariableBitrate(false);
    // Must follow SetUseVariableBitrate(false), which reapplies the context's old rate. Mode 3
    // passes twice the setting, so 64 becomes 128.
    encoder.SetConstantBitrate(mode == 3 ? settings.nCBRBitRate * 2 : settings.nCBRBitRate);
    encoder.SetConstantBitrateQuality(settings.bHighQuality ? 2 : 5);
  } else {
    encoder.SetUseVariableBitrate(true);
    encoder.SetVariableBitrateMin(settings.nVBRMinBitRate);
    encoder.SetVariableBitrateMax(settings.nVBRMaxBitRate);
    encoder.SetVariableBitrateQuality(settings.nVBRQuality);
  }
  encoder.SetErrorProtection(settings.bErrorProtection);
  encoder.SetSampleRateInput(rate);
  encoder.SetSampleRateOutput(LMp3CorrectSampleRate(settings, rate));
  // LAME takes its parameters into use here, so the setters come before it and encoding after it.
  // A negative result is an error.
  if (encoder.InitParamsBeforeEncode() < 0) {
    bFailed = true;
    return;
  }
  pScratch.reset(new (std::nothrow) unsigned char[LMP3_OUTPUT_BUFFER]);
  pStereo.reset(new (std::nothrow) int[2 * LMP3_ENCODE_CHUNK]);
  pFloat.reset(new (std::nothrow) float[2 * LMP3_ENCODE_CHUNK]);
  if (!pScratch || !pStereo || !pFloat) {
    bFailed = true;
    return;
  }
  // Opened last, so a sink whose setup failed does not touch the target file.
  if (fileName && fileName[0]) {
    LStringCopyCut(szFileName, fileName, sizeof(szFileName));
    (void)file.Open(szFileName);  // unopened, Append keeps the bytes in memory
  }
}

LMp3EncodeSinkDLL::~LMp3EncodeSinkDLL() {
  Close();
}

bool LMp3EncodeSinkDLL::Append(unsigned char const* data, int bytes) {
  // LAME returns 0 while it is still buffering and negative codes for errors; neither stores
  // anything.
  if (bytes <= 0) return true;
  if (file.IsOpen()) {
    // Bytes that went to the file are not kept.
    nOutputBytes = 0;
    return file._Write(data, static_cast<uint32_t>(bytes)) == static_cast<uint32_t>(bytes);
  }
  uint32_t need = nOutputBytes + static_cast<uint32_t>(bytes);
  if (need > nOutputCapacity) {
    // Doubling keeps the copying rare: the first bytes get 32768, and one byte too many for that
    // gets 65536. If the allocation fails, the old buffer and its count remain intact.
    uint32_t cap = std::max<uint32_t>(need, std::max<uint32_t>(nOutputCapacity * 2, LMP3_OUTPUT_BUFFER));
    std::unique_ptr<unsigned char[]> p(new (std::nothrow) unsigned char[cap]);
    if (!p) return false;
    if (nOutputBytes) memcpy(p.get(), pOutput.get(), nOutputBytes);
    pOutput = std::move(p);
    nOutputCapacity = cap;
  }
  memcpy(pOutput.get() + nOutputBytes, data, static_cast<size_t>(bytes));
  nOutputBytes = need;
  return true;
}

// Front left and right as they are; a centre (3, 5 and more channels) and
// surrounds at -3 dB into both sides; the LFE (fourth of 6 and more) is left
// out. The mix is scaled so a signal on every channel keeps its level, and
// everything is held at full scale.
void LMp3EncodeSinkDLL::ToStereo(int* out, int const* in, int frames) const {
  int n = nChannels;
  if (n == 1) {
    for (int i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = std::clamp(in[i], -LSOUND_FULL_SCALE, LSOUND_FULL_SCALE);
    return;
  }
  if (n == 2) {
    for (int i = 0; i < 2 * frames; ++i) out[i] = std::clamp(in[i], -LSOUND_FULL_SCALE, LSOUND_FULL_SCALE);
    return;
  }
  constexpr float kSide = 0.70710678f;
  // The constructor takes the channel count as an unsigned char, so 256 weights are enough.
  float wl[256], wr[256];
  bool centre = n != 4;
  bool lfe = n >= 6;
  bool left = true;
  for (int c = 0; c < n; ++c) {
    if (c < 2) {
      wl[c] = c == 0 ? 1.0f : 0.0f;
      wr[c] = c == 1 ? 1.0f : 0.0f;
    } else if (c == 2 && centre) {
      wl[c] = wr[c] = kSide;
    } else if (c == 3 && lfe) {
      wl[c] = wr[c] = 0.0f;
    } else {
      // Surrounds alternate, starting on the left: with six channels, index 4 goes left and index
      // 5 right. With four there is no centre, so indexes 2 and 3 are the pair.
      wl[c] = left ? kSide : 0.0f;
      wr[c] = left ? 0.0f : kSide;
      left = !left;
    }
  }
  float sum = 0.0f;
  // The left sum serves both sides because the left gets the first surround and so is never the
  // lighter one. Six channels give 1 + 0.707 + 0.707 = 2.414, making the front weight about 0.414.
  for (int c = 0; c < n; ++c) sum += wl[c];
  for (int c = 0; c < n; ++c) {
    wl[c] /= sum;
    wr[c] /= sum;
  }
  for (int i = 0; i < frames; ++i) {
    int const* f = in + static_cast<size_t>(i) * n;
    float l = 0.0f, r = 0.0f;
    for (int c = 0; c < n; ++c) {
      l += wl[c] * static_cast<float>(f[c]);
      r += wr[c] * static_cast<float>(f[c]);
    }
    constexpr float kFull = static_cast<float>(LSOUND_FULL_SCALE);
    // The clamp precedes the cast because converting a float outside the int range is undefined.
    out[2 * i] = static_cast<int>(std::clamp(l, -kFull, kFull));
    out[2 * i + 1] = static_cast<int>(std::clamp(r, -kFull, kFull));
  }
}

void LMp3EncodeSinkDLL::Write(int const* samples, int frames) {
  if (bFailed || bClosed || !samples || frames <= 0) return;
  // LAME reads stereo pairs even for one channel; its output for more than
  // about 20000 frames would not fit one buffer, so it gets pieces.
  while (frames > 0) {
    int n = std::min(frames, LMP3_ENCODE_CHUNK);
    ToStereo(pStereo.get(), samples, n);
    ConvertSamplesOut<LSFF32>(reinterpret_cast<LSFF32*>(pFloat.get()), pStereo.get(), 2 * n);
    int bytes = encoder.EncodeFloatIEEEInterleaved(pFloat.get(), n, pScratch.get(), LMP3_OUTPUT_BUFFER);
    Append(pScratch.get(), bytes);
    // The input advances by its own channel count, not by the two channels of the mix.
    samples += static_cast<size_t>(n) * nChannels;
    frames -= n;
  }
}

void LMp3EncodeSinkDLL::Close() {
  if (bClosed) return;
  // Set before the work, so the destructor's call after an explicit Close does nothing. Flushed
  // bytes without a file remain readable through GetOutput.
  bClosed = true;
  if (!bFailed && pScratch) {
    int bytes = encoder.Flush(pScratch.get(), LMP3_OUTPUT_BUFFER);
    Append(pScratch.get(), bytes);
  }
  encoder.Close();
  file.Close();
}
