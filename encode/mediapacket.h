#pragma once
// One compressed packet, handed from an encoder to a multiplexer. The list
// link comes first so encoders can queue packets in an intrusive list.
#include <cstdint>

constexpr int64_t LMEDIAPACKET_NOTIME = INT64_MIN;
constexpr uint32_t LMEDIAPACKET_KEYFRAME = 1;

class LMediaPacket {
 public:
  LMediaPacket* pNext = nullptr;
  int64_t iPTS = LMEDIAPACKET_NOTIME;
  int64_t iDTS = LMEDIAPACKET_NOTIME;
  int32_t iTimeBaseNum = 1;
  int32_t iTimeBaseDen = 1;
  uint8_t* pData = nullptr;  // owned; taken over by moving the pointer
  uint32_t nSize = 0;
  uint32_t nFlags = 0;

  LMediaPacket() = default;
  ~LMediaPacket() { delete[] pData; }
  LMediaPacket(const LMediaPacket&) = delete;
  LMediaPacket& operator=(const LMediaPacket&) = delete;

  // Releases what the packet held and takes over data.
  void SetData(uint8_t* data, uint32_t size) {
    delete[] pData;
    pData = data;
    nSize = data ? size : 0;
  }
};
