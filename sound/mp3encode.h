#pragma once
// MP3 encoding through LAME. The program never links LAME: the system's
// library is loaded at run time and its functions are bound by name with the
// types of lame/lame.h.
#include <cstdint>
#include <memory>

#include <lame/lame.h>

#include "base/gen/file.h"
#include "sound/soundsource.h"

// Every LAME function the binding uses, in table order.
#define LLAME_FUNCTIONS(X)           \
  X(lame_init)                       \
  X(lame_close)                      \
  X(lame_set_num_channels)           \
  X(lame_get_num_channels)           \
  X(lame_set_mode)                   \
  X(lame_get_mode)                   \
  X(lame_set_force_ms)               \
  X(lame_get_force_ms)               \
  X(lame_set_error_protection)       \
  X(lame_get_error_protection)       \
  X(lame_set_compression_ratio)      \
  X(lame_get_compression_ratio)      \
  X(lame_set_brate)                  \
  X(lame_get_brate)                  \
  X(lame_set_quality)                \
  X(lame_get_quality)                \
  X(lame_set_VBR)                    \
  X(lame_get_VBR)                    \
  X(lame_set_VBR_min_bitrate_kbps)   \
  X(lame_get_VBR_min_bitrate_kbps)   \
  X(lame_set_VBR_max_bitrate_kbps)   \
  X(lame_get_VBR_max_bitrate_kbps)   \
  X(lame_set_VBR_q)                  \
  X(lame_get_VBR_q)                  \
  X(lame_set_VBR_mean_bitrate_kbps)  \
  X(lame_get_VBR_mean_bitrate_kbps)  \
  X(lame_set_in_samplerate)          \
  X(lame_get_in_samplerate)          \
  X(lame_set_out_samplerate)         \
  X(lame_get_out_samplerate)         \
  X(lame_init_params)                \
  X(lame_encode_flush)               \
  X(lame_encode_buffer_interleaved_ieee_float)

class LLameDLLInterface {
 public:
#define LLAME_MEMBER(name) decltype(&::name) name = nullptr;
  LLAME_FUNCTIONS(LLAME_MEMBER)
#undef LLAME_MEMBER
  void* hImage = nullptr;

  LLameDLLInterface() = default;
  ~LLameDLLInterface();
  LLameDLLInterface(const LLameDLLInterface&) = delete;
  LLameDLLInterface& operator=(const LLameDLLInterface&) = delete;

  // A soname or a path.
  bool LoadLibrary(const char* path);
  // False at the first name not found; true when all are bound.
  bool LoadFunctions();
  static int GetFunctionCount();
};

class LLameDLLMP3Encoder {
 public:
  bool bLoaded = false;
  LLameDLLInterface lame;
  lame_t pContext = nullptr;

  // Loads the system's LAME (component "mp3el_dylib").
  LLameDLLMP3Encoder();
  ~LLameDLLMP3Encoder();
  LLameDLLMP3Encoder(const LLameDLLMP3Encoder&) = delete;
  LLameDLLMP3Encoder& operator=(const LLameDLLMP3Encoder&) = delete;

  // Test seam: load this library instead of the component (null: the
  // component again); returns the previous one.
  static const char* SetLibraryForTesting(const char* name);

  bool Init();
  void SetChannelCount(int n) { lame.lame_set_num_channels(pContext, n); }
  int GetChannelCount() { return lame.lame_get_num_channels(pContext); }
  void SetChannelMode(int mode) { lame.lame_set_mode(pContext, static_cast<MPEG_mode>(mode)); }
  void SetChannelModeForcedMSStereo(bool on) { lame.lame_set_force_ms(pContext, on ? 1 : 0); }
  void SetErrorProtection(bool on) { lame.lame_set_error_protection(pContext, on ? 1 : 0); }
  void SetConstantBitrate(int kbps);
  void SetConstantBitrateQuality(int q) { lame.lame_set_quality(pContext, q); }
  void SetUseVariableBitrate(bool on);
  void SetVariableBitrateMin(int kbps) { lame.lame_set_VBR_min_bitrate_kbps(pContext, kbps); }
  void SetVariableBitrateMax(int kbps) { lame.lame_set_VBR_max_bitrate_kbps(pContext, kbps); }
  void SetVariableBitrateQuality(int q) { lame.lame_set_VBR_q(pContext, q); }
  void SetSampleRateInput(int rate) { lame.lame_set_in_samplerate(pContext, rate); }
  void SetSampleRateOutput(int rate) { lame.lame_set_out_samplerate(pContext, rate); }
  int InitParamsBeforeEncode() { return lame.lame_init_params(pContext); }
  int Flush(unsigned char* buffer, int size) { return lame.lame_encode_flush(pContext, buffer, size); }
  int EncodeFloatIEEEInterleaved(float const* pcm, int frames, unsigned char* buffer, int size) {
    return lame.lame_encode_buffer_interleaved_ieee_float(pContext, pcm, frames, buffer, size);
  }
  void Close();
};

// Section "MP3Encoder" of the settings store.
class LMp3EncodeSettings {
 public:
  bool bConstantBitRate = true;
  uint16_t nCBRBitRate = 160;
  bool bHighQuality = true;
  uint16_t nVBRMinBitRate = 32;
  uint16_t nVBRMaxBitRate = 320;
  uint8_t nVBRQuality = 4;
  bool bErrorProtection = false;
  uint8_t nChannelMode = 0;  // 0 stereo, 1 joint, 2 forced mid/side, 3 mono; above 3 stereo

  // Reads the stored settings; an existing ".mp3" target is continued with
  // its own parameters.
  explicit LMp3EncodeSettings(const char* targetFile = nullptr);

  // Takes the encoding parameters of an existing MP3 file; false, with the
  // settings unchanged, when it holds no usable stream.
  bool ReadFromMP3File(const char* path);
};

// A rate that MP3 can carry for these settings.
int LMp3CorrectSampleRate(LMp3EncodeSettings const& settings, int rate);

// Frames handed to LAME per call: its worst case for this many (1.25 x frames
// + 7200 bytes) fits the 32768-byte output buffer.
constexpr int LMP3_ENCODE_CHUNK = 8192;
constexpr int LMP3_OUTPUT_BUFFER = 32768;

// Feeds sound to LAME. Without a file name the MP3 bytes collect in the
// output until the caller takes them with ResetOutput; with one they are
// appended to the file.
class LMp3EncodeSinkDLL : public LSoundSinkBase {
 public:
  LLameDLLMP3Encoder encoder;
  std::unique_ptr<unsigned char[]> pScratch;  // one LAME call's output
  std::unique_ptr<unsigned char[]> pOutput;   // the bytes not yet taken
  uint32_t nOutputCapacity = 0;
  uint32_t nOutputBytes = 0;
  char szFileName[260] = {};
  bool bFailed = false;
  bool bClosed = false;
  LWriteFile file;  // closed when no name is given

  LMp3EncodeSinkDLL(const char* fileName, LMp3EncodeSettings const& settings, int rate, unsigned char channels);
  ~LMp3EncodeSinkDLL() override;

  // More than two channels are mixed down to stereo first.
  void Write(int const* samples, int frames) override;
  // Drains LAME once; later calls do nothing.
  void Close();

  unsigned char const* GetOutput() const { return pOutput.get(); }
  uint32_t GetOutputSize() const { return nOutputBytes; }
  void ResetOutput() { nOutputBytes = 0; }

 private:
  std::unique_ptr<int[]> pStereo;  // one chunk as clipped stereo pairs
  std::unique_ptr<float[]> pFloat;
  bool Append(unsigned char const* data, int bytes);
  void ToStereo(int* out, int const* in, int frames) const;
};
