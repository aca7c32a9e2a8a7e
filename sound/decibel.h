#pragma once
// Sound levels as whole decibels in one signed byte, per channel, and the
// buffer measurements behind the level meters.
//
// 0 dB on the peak scale is a magnitude of 2^17, a quarter of full scale, so
// full scale reads +12 dB; a sine whose peaks reach 2^17 reads 0 dB on the
// mean-square scale. -127 is the floor of every computed level, -128 means
// "no level" and prints as "--dB".
#include <cstdint>

constexpr signed char LDB_FLOOR = -127;
constexpr signed char LDB_CEILING = 127;
constexpr signed char LDB_NONE = -128;

// Linear values for every dB from -128 to 127, where 2^24 is unity.
class LdBTablesClass {
 public:
  int32_t amplitude[256];
  int32_t power[256];

  LdBTablesClass();
  int32_t Amplitude(int db) const { return amplitude[db + 128]; }
  int32_t Power(int db) const { return power[db + 128]; }
};

template <class T> class LdB;

template <>
class LdB<signed char> {
 public:
  signed char v = 0;

  LdB() = default;
  constexpr LdB(signed char value) : v(value) {}

  // Amplitude-table entry (2^24 = unity); 0 for -127 and -128.
  int32_t GetLin() const { return GetTable().Amplitude(v); }
  double GetLinFloat() const;
  void SetLinFloat(double x);
  // "%ddB", or "--dB" for no level.
  char* GetText(char* buffer) const;

  LdB operator+(LdB other) const { return Limit(static_cast<int>(v) + other.v); }
  LdB operator-(LdB other) const { return Limit(static_cast<int>(v) - other.v); }
  LdB& operator+=(LdB other) { return *this = *this + other; }
  bool operator==(const LdB&) const = default;

  static LdBTablesClass const& GetTable();
  static LdB Limit(int value) { return LdB(static_cast<signed char>(value > 127 ? 127 : (value < -127 ? -127 : value))); }
};

template <class T> class LDBMultiChannel;

template <>
class LDBMultiChannel<LdB<signed char> > {
 public:
  uint8_t nChannels = 0;
  LdB<signed char> db[256] = {};

  LDBMultiChannel() = default;
  LDBMultiChannel(const LDBMultiChannel& other);
  LDBMultiChannel& operator=(const LDBMultiChannel& other);

  bool operator==(const LDBMultiChannel& other) const;
  // -128 never wins; -127 for no channels.
  LdB<signed char> GetMaxDBFromChannels() const;
  LdB<signed char> GetMinDBFromChannels() const;
  // Channel 0, or the louder of channels 0 and 1.
  LdB<signed char> GetMonoDB() const;
};

// Buffers hold frames x channels interleaved values. With one channel the
// channel index is ignored and the whole buffer is measured.
int32_t GetBufferPeak(int const* buffer, int frames, unsigned char channels);
int32_t GetBufferPeakChan(unsigned char channel, int const* buffer, int frames, unsigned char channels);
// Mean of (x >> 5)^2, held at 2^32 - 1.
uint32_t GetBufferMeanSquare(int const* buffer, int frames, unsigned char channels);
uint32_t GetBufferMeanSquareChan(unsigned char channel, int const* buffer, int frames, unsigned char channels);
LdB<signed char> GetBufferPeakDBChan(unsigned char channel, int const* buffer, int frames, unsigned char channels);
LdB<signed char> GetBufferRMSDBChan(unsigned char channel, int const* buffer, int frames, unsigned char channels);
// (gain x value) >> 9 for count values: 512 is unity. Held at the 32-bit limits.
void GainAudioBufferQuick(int gain, int* buffer, int count);
