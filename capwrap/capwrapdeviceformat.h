#pragma once
// Sorted format lists of a device.

#include <cstdint>

#include "base/gen/list.h"
#include "capwrap/capwrap.h"

class CPWRDeviceFormatSet {
 public:
  static constexpr uint32_t kMaxFormats = 64;
  CPWRDeviceFormat aFormats[kMaxFormats]{};
  uint32_t uCount = 0;

  // False for a duplicate or when the set is full.
  bool Add(const CPWRDeviceFormat& f);
  void Sort();
  const CPWRDeviceFormat& operator[](unsigned long i) const { return aFormats[i]; }
  // Larger width first, then larger height, then the smaller format code.
  static int CompareFunc(void const* a, void const* b);
};

class CPWRDeviceFormatEnumeratorVoid : public ICPWRDeviceFormatEnumerator {
 public:
  bool OnDeviceFormatAudio(unsigned long) override { return true; }
  bool OnDeviceFormatVideo(unsigned long, unsigned long, unsigned long) override { return true; }
};

class CPWRDeviceFormatHolder : public CPWRDeviceFormatEnumeratorVoid {
 public:
  CPWRDeviceFormatSet Audio;
  CPWRDeviceFormatSet Video;

  bool OnDeviceFormatAudio(unsigned long format) override;
  bool OnDeviceFormatVideo(unsigned long format, unsigned long width, unsigned long height) override;
  void Sort() {
    Audio.Sort();
    Video.Sort();
  }
  bool IsValid() const { return Audio.uCount > 0 || Video.uCount > 0; }
  // The sound list, then the video list; a false ends only the list it came from.
  void EnumerateFormats(ICPWRDeviceFormatEnumerator& e) const;
};

template <class T>
struct CPWRDeviceData : LListable<CPWRDeviceData<T>> {
  char szID[260] = {};
  T Data{};
};
