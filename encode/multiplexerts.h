#pragma once
// MPEG-2 transport stream of H.264 video and LPCM sound. In BDAV mode every
// 188-byte packet carries a 4-byte arrival-time prefix (192-byte source
// packets), the stream ends on a whole unit of 32 source packets, and a
// clip-information file with an entry-point map of the key frames is written
// beside it. Without BDAV: plain 188-byte packets, no clip information.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/gen/debuglog.h"
#include "base/gen/rational.h"
#include "encode/multiplexer.h"
#include "encode/videooutputsettings.h"

enum : uint16_t {
  LTS_PID_PAT = 0x0000,
  LTS_PID_SIT = 0x001F,
  LTS_PID_PMT = 0x0100,
  LTS_PID_PCR = 0x1001,
  LTS_PID_VIDEO = 0x1011,
  LTS_PID_SOUND = 0x1100,
  LTS_PID_GRAPHICS = 0x1400,
  LTS_PID_NULL = 0x1FFF,
};

constexpr int64_t LTS_TIME_OFFSET = 54000000;  // 600 s in 90 kHz units
constexpr int64_t LTS_PCR_INTERVAL = 8100;     // 90 ms in 90 kHz units
constexpr int64_t LTS_PCR_STEP = 2430000;      // the same in 27 MHz units
constexpr int64_t LTS_ARRIVAL_STEP = 846;
constexpr int64_t LTS_PSI_INTERVAL = 45000;
constexpr uint32_t LTS_PACKET_SIZE = 188;

// CRC-32 of MPEG-2 systems: all ones at the start, most significant bit
// first, no final inversion.
uint32_t LTSCRC32(uint8_t const* data, size_t n);

// One packet being built.
class LTSPacket {
 public:
  bool bBDAV = false;
  uint32_t nArrival = 0;
  bool bPayloadUnitStart = false;
  uint16_t nPID = 0;
  bool bPayload = true;
  bool bAdaptation = false;
  uint8_t nCounter = 0;
  uint8_t nAdaptationLength = 1;
  uint8_t adaptation[183] = {};  // [0] is the flags byte
  uint8_t payload[184];
  uint32_t nPayloadLength = 0;

  // n stuffing bytes in the adaptation field.
  void AddFillerData(uint32_t n);
  // A PCR (27 MHz) in the adaptation field.
  void AddPCR(int64_t pcr);
  // Room for payload behind the header and the adaptation field.
  uint32_t PayloadRoom() const { return 184 - (bAdaptation ? 1u + nAdaptationLength : 0u); }
  // 188 bytes, or 192 with the arrival prefix; answers the count.
  uint32_t Serialize(uint8_t* out) const;

  void InitPCRPacket(int64_t pcr);
  void InitPATPacket();
  void InitPMTPacket(bool bdav);
  void InitSITPacket();
  void InitNullPacket();
};

// A complete PES packet; times -1 when absent.
struct LPESPacket {
  std::vector<uint8_t> bytes;
  int64_t iPTS = -1;
  int64_t iDTS = -1;
  uint8_t nStreamId = 0;

  LPESPacket() = default;
  LPESPacket(uint8_t const* data, uint32_t size, uint8_t streamId, int64_t pts, int64_t dts);
};

// The five-byte form of a 33-bit time with its 4-bit prefix.
void LPESWriteTime(uint8_t* out, uint8_t prefix, int64_t time);

struct LTSEntryPoint {
  int64_t iPTS;
  uint64_t nSourcePacket;
};

struct LTSClipInfo {
  std::vector<LTSEntryPoint> const* pEntryPoints = nullptr;
  uint64_t nSourcePackets = 0;
  int64_t iMuxTime = LTS_TIME_OFFSET;
  int64_t iMaxPTS = LTS_TIME_OFFSET;
  bool bGraphics = false;
  bool bWideScreen = false;
  bool b1080p24 = false;
};
// The clip-information file's bytes.
void LTSBuildClipInfo(LTSClipInfo const& info, std::vector<uint8_t>& out);
// Where the clip information of an output goes: path, or when it is empty
// the output's own folder and name, with the extension ".clpi".
std::string LTSClipInfoPath(char const* path, char const* outputPath);
// Writes bytes to a temporary file beside path and renames it into place.
bool LTSWriteFileReplacing(std::string const& path, std::vector<uint8_t> const& bytes);

// BDAV with H.264 and Blu-ray LPCM only: the sink manager feeds this writer
// nothing else.
bool LMultiplexerTSIsSupported(LVideoOutputSettings const& settings);

template <class T>
class LMultiplexerTS : public LMultiplexer<T> {
 public:
  using LMultiplexer<T>::stream;

  LVideoOutputSettings settings;
  std::string outputPath;
  bool bBDAV;
  uint64_t nCalls = 0;
  uint64_t nSourcePackets = 0;
  int64_t iMuxTime = LTS_TIME_OFFSET;
  int64_t iLastPSI = -1;
  int64_t iMaxPTS = LTS_TIME_OFFSET;
  int64_t iArrival = -1;
  int64_t iPCR = -1;
  int64_t iNextPCR = LTS_TIME_OFFSET;
  uint8_t nCounterPSI = 0;
  uint8_t nCounterVideo = 1;
  uint8_t nCounterSound = 1;
  uint8_t nCounterGraphics = 0;
  LTSPacket pat, pmt, sit;
  std::vector<LTSEntryPoint> entryPoints;
  std::vector<LPESPacket> deferred;
  bool bGraphics = false;
  bool bFailed = false;  // a write fell short; nothing more is written
  // Whole source packets wait here and go to the file in large writes.
  static constexpr uint32_t kBufferSize = 340 * 192;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferSize);
  uint32_t nBuffered = 0;

  static bool IsSupported(LVideoOutputSettings const& s) { return LMultiplexerTSIsSupported(s); }

  // outputPath: the file written, for the clip information's default place.
  LMultiplexerTS(T& output, LVideoOutputSettings const& s, char const* path = nullptr)
      : LMultiplexer<T>(output), settings(s), outputPath(path ? path : ""), bBDAV(s.m2ts.bBDAV) {}

  ~LMultiplexerTS() override {
    if (bBDAV) {
      // Sound still held back belongs to the recording.
      for (LPESPacket const& pes : deferred) {
        if (bFailed) break;
        if (iNextPCR <= pes.iPTS) InsertPCRPacket();
        WritePESPacketToStream(pes, 2);
      }
      deferred.clear();
      LTSPacket null;
      null.InitNullPacket();
      while (!bFailed && nSourcePackets % 32 != 0) WriteArrivalPacket(null);
      Flush();
      BuildClipInfoFile();
    } else {
      Flush();
    }
  }

  // False when the file did not take every byte.
  bool Flush() {
    if (nBuffered && !bFailed && stream.Write(buffer.data(), nBuffered) != nBuffered) bFailed = true;
    nBuffered = 0;
    return !bFailed;
  }

  bool Init() override {
    pat.InitPATPacket();
    pmt.InitPMTPacket(bBDAV);
    sit.InitSITPacket();
    pat.bBDAV = pmt.bBDAV = sit.bBDAV = bBDAV;
    return true;
  }

  bool WritePacket(LMediaPacket const& packet, int streamNumber) override {
    nCalls++;
    if (streamNumber != 1 && streamNumber != 2 && !(streamNumber == 3 && bBDAV)) return true;
    if (!packet.pData || bFailed) return false;
    LRational tb{packet.iTimeBaseNum, packet.iTimeBaseDen};
    const LRational clock{1, 90000};
    int64_t pts = packet.iPTS != LMEDIAPACKET_NOTIME
                      ? LRescaleRational(packet.iPTS, tb, clock, LROUND_NEAREST) + LTS_TIME_OFFSET
                      : iMuxTime;
    int64_t dts = packet.iDTS != LMEDIAPACKET_NOTIME
                      ? LRescaleRational(packet.iDTS, tb, clock, LROUND_NEAREST) + LTS_TIME_OFFSET
                      : pts;
    if (pts > iMaxPTS) iMaxPTS = pts;
    if (iPCR == -1) {
      iPCR = iArrival = 300 * pts - 13500000;
      iNextPCR = pts;
    }
    if (bBDAV && streamNumber == 2 && pts >= iMuxTime) {
      deferred.emplace_back(packet.pData, packet.nSize, 0xBD, pts, -1);
      return true;
    }
    if (iLastPSI == -1 || (dts - iLastPSI > LTS_PSI_INTERVAL && !bGraphics)) {
      InsertPATPMTSITPackets();
      iLastPSI = dts;
    }
    if (iNextPCR <= iMuxTime) InsertPCRPacket();
    uint8_t streamId = streamNumber == 1 ? 0xE0 : 0xBD;
    if (bBDAV && streamNumber == 1) {
      size_t kept = 0;
      for (size_t i = 0; i < deferred.size(); i++) {
        if (deferred[i].iPTS < dts) {
          if (iNextPCR <= deferred[i].iPTS) InsertPCRPacket();
          WritePESPacketToStream(deferred[i], 2);
        } else {
          if (kept != i) deferred[kept] = std::move(deferred[i]);
          kept++;
        }
      }
      deferred.resize(kept);
      if (packet.nFlags & LMEDIAPACKET_KEYFRAME) entryPoints.push_back({pts, nSourcePackets});
    }
    bool noDTS = streamNumber == 2 || (streamNumber == 1 && dts == pts) ||
                 (streamNumber == 3 && (packet.pData[0] == 0x14 || packet.pData[0] == 0x80));
    LPESPacket pes(packet.pData, packet.nSize, streamId, pts, noDTS ? -1 : dts);
    WritePESPacketToStream(pes, streamNumber);
    return !bFailed;
  }

  void WritePESPacketToStream(LPESPacket const& pes, int streamNumber) {
    uint8_t const* p = pes.bytes.data();
    uint32_t left = static_cast<uint32_t>(pes.bytes.size());
    bool first = true;
    while (left && !bFailed) {
      LTSPacket ts;
      ts.bBDAV = bBDAV;
      ts.nArrival = ArrivalPrefix();
      iArrival += LTS_ARRIVAL_STEP;
      ts.bPayloadUnitStart = first;
      first = false;
      uint8_t* counter;
      switch (streamNumber) {
        case 1: ts.nPID = LTS_PID_VIDEO; counter = &nCounterVideo; break;
        case 2: ts.nPID = LTS_PID_SOUND; counter = &nCounterSound; break;
        default:
          ts.nPID = LTS_PID_GRAPHICS;
          counter = &nCounterGraphics;
          bGraphics = true;
          break;
      }
      ts.nCounter = (*counter)++ & 0x0F;
      uint32_t room = ts.PayloadRoom();
      uint32_t take = left < room ? left : room;
      if (take < room) ts.AddFillerData(room - take);
      memcpy(ts.payload, p, take);
      ts.nPayloadLength = take;
      p += take;
      left -= take;
      WriteTSPacket(ts);
    }
    if (streamNumber == 1)
      iMuxTime = pes.iDTS >= 0 ? pes.iDTS : pes.iPTS;
    else
      iMuxTime = pes.iPTS;
  }

  void InsertPATPMTSITPackets() {
    uint32_t prefix = ArrivalPrefix();
    pat.nArrival = pmt.nArrival = sit.nArrival = prefix;
    pat.nCounter = pmt.nCounter = nCounterPSI & 0x0F;
    WriteTSPacket(pat);
    WriteTSPacket(pmt);
    nCounterPSI++;
    sit.nCounter = nCounterPSI & 0x0F;
    WriteTSPacket(sit);
  }

  void InsertPCRPacket() {
    LTSPacket ts;
    ts.bBDAV = bBDAV;
    ts.InitPCRPacket(iPCR);
    if (bBDAV) {
      iArrival = iPCR;
      ts.nArrival = ArrivalPrefix();
      iArrival += LTS_ARRIVAL_STEP;
    }
    WriteTSPacket(ts);
    iNextPCR += LTS_PCR_INTERVAL;
    iPCR += LTS_PCR_STEP;
  }

  void BuildClipInfoFile() {
    if (!bBDAV) return;
    LTSClipInfo info;
    info.pEntryPoints = &entryPoints;
    info.nSourcePackets = nSourcePackets;
    info.iMuxTime = iMuxTime;
    info.iMaxPTS = iMaxPTS;
    info.bGraphics = bGraphics;
    info.bWideScreen = settings.m2ts.bWideScreen;
    info.b1080p24 = settings.m2ts.b1080p24;
    std::vector<uint8_t> bytes;
    LTSBuildClipInfo(info, bytes);
    std::string path = LTSClipInfoPath(settings.m2ts.szPath, outputPath.c_str());
    if (path.empty() || !LTSWriteFileReplacing(path, bytes))
      LDebugLog(LDEBUGLOG_ERROR, "The clip information \"%s\" could not be written.", path.c_str());
  }

 private:
  uint32_t ArrivalPrefix() const { return iArrival < 0 ? 0 : static_cast<uint32_t>(iArrival & 0x3FFFFFFF); }

  void WriteArrivalPacket(LTSPacket& ts) {
    ts.bBDAV = bBDAV;
    ts.nArrival = ArrivalPrefix();
    iArrival += LTS_ARRIVAL_STEP;
    WriteTSPacket(ts);
  }

  void WriteTSPacket(LTSPacket const& ts) {
    if (bFailed) return;
    if (nBuffered + 192 > kBufferSize && !Flush()) return;
    nBuffered += ts.Serialize(buffer.data() + nBuffered);
    nSourcePackets++;
  }
};
