#pragma once
// Sound input devices: the list of inputs the sound server offers, one
// device's input list, and the choice of a device and an entry of that list.
// The lists are read from the server on every call (sound/pulse/).
#include <cstdint>

#include "base/gen/list.h"
#include "sound/decibel.h"

class LSoundRecordDeviceListItem : public LListable<LSoundRecordDeviceListItem> {
 public:
  uint32_t id = 0;       // server index of a device; port or channel number in an input list
  char name[260] = {};   // shown to the user; empty marks an unusable entry
  char szServerName[260] = {};  // the server's own name of a device, used to open it
};

class LSoundRecordDevice {
 public:
  int32_t iDeviceIndex = -1;
  int32_t iInputIndex = 0;
  int32_t iStereoPair = 0;  // 1 when entry 0 of a list of several is chosen

  // The server's default input.
  LSoundRecordDevice();
  // The listed device of that name (index -1 when absent) and, when the
  // device has it, that entry of its input list.
  LSoundRecordDevice(char const* deviceName, int inputIndex);

  uint32_t GetDeviceID() const;

  // Clears the list and appends every input the server offers; the number of
  // inputs reported, 0 without a server.
  static int GetSoundRecordDeviceList(LList<LSoundRecordDeviceListItem>& list);
  static int GetListDeviceCount();
  static bool FindDeviceById(unsigned long id, int& index, char* name);
  static bool GetDefaultSoundRecordDevice(int& index, char* name);
  static bool FindDeviceByName(char const* name, int& index, unsigned long& id);
  static bool FindDeviceByIndex(int index, unsigned long& id, char* name);
  static bool GetListDeviceName(int index, char* name);
  // The listed entry at a position (entries with an empty name not counted).
  static bool GetListItem(int index, LSoundRecordDeviceListItem& item);
  // The device's ports, or "Default" / "Channel %d" entries without ports.
  static uint8_t GetSoundRecordDeviceChannelsById(unsigned long id, LList<LSoundRecordDeviceListItem>& list);
  static uint8_t GetListChannelCount(int index);

  // Input gain of a device; nothing sets one, so 0 dB.
  static LdB<signed char> _GetVolume(LSoundRecordDevice const& device);
};

// What a sound input has to tell the user while it records (the server went
// away), handed to the receiver the program registers; any thread.
using LSoundInputNoticeProc = void (*)(void* context, char const* text);
// Null removes the receiver; returns once no call to the old one is running.
void LSoundInputSetNoticeReceiver(LSoundInputNoticeProc proc, void* context);
void LSoundInputNotice(char const* text);
