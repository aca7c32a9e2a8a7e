/*
 * Checks the transport stream output on three levels: tables and PES packets built in memory, a
 * multiplexer fed with hand-made packets, and whole recordings made through the sink manager.
 * Written files are loaded into a byte vector, cut into packets by Split and joined into PES by
 * Reassemble. Packets point into that vector, so it has to stay alive and unchanged while they are
 * in use. Times are compared in 90 kHz ticks, and the multiplexer moves them by 54000000 ticks, so
 * a stream that starts at 0 appears at 600 s. The files are read only after the multiplexer is
 * destroyed, because that is when the end gets written.
 */
#include "encode/multiplexerts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/gen/stream.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "own_writer_helpers.h"

namespace encode_multiplexerts_test {

namespace {

using namespace ownwriter;

std::vector<uint8_t> ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first byte is widened to unsigned because shifting a byte of 0x80 or more by 24 would
// overflow an int.
uint32_t BE32(uint8_t const* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint16_t BE16(uint8_t const* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The 33 bits are stored as 3 + 15 + 15, each group followed by a marker bit that the shifts drop;
// the mask removes the prefix. For 31 0C DF F3 01 the groups are 0, 1647 and 31104, and 1647 *
// 32768 + 31104 = 54000000.
int64_t ReadTime(uint8_t const* p) {
  return (static_cast<int64_t>((p[0] >> 1) & 7) << 30) | (static_cast<int64_t>(BE16(p + 1) >> 1) << 15) |
         (BE16(p + 3) >> 1);
}

struct Packet {
  uint32_t arrival = 0;
  uint16_t pid = 0;
  bool start = false;
  bool payload = false;
  uint8_t counter = 0;
  uint8_t const* ts = nullptr;  // the 188 bytes
  size_t payloadAt = 4;
};

// With BDAV each packet has four bytes of arrival time in front, so the step is 192 and the packet
// proper starts 4 bytes in. A rest shorter than one step is ignored.
std::vector<Packet> Split(std::vector<uint8_t> const& bytes, bool bdav) {
  std::vector<Packet> out;
  size_t step = bdav ? 192 : 188;
  for (size_t at = 0; at + step <= bytes.size(); at += step) {
    Packet p;
    p.ts = bytes.data() + at + (bdav ? 4 : 0);
    if (bdav) p.arrival = BE32(bytes.data() + at);
    p.pid = BE16(p.ts + 1) & 0x1FFF;
    p.start = p.ts[1] & 0x40;
    p.payload = p.ts[3] & 0x10;
    p.counter = p.ts[3] & 0x0F;
    // The adaptation field's length byte does not count itself, hence 5 plus its value. A length
    // of 183 gives 188, which means no payload at all.
    p.payloadAt = (p.ts[3] & 0x20) ? 5u + p.ts[4] : 4u;
    out.push_back(p);
  }
  return out;
}

struct PES {
  size_t spn = 0;  // of its first packet
  std::vector<uint8_t> bytes;
  // -1 stands for a time that is not there.
  int64_t pts = -1, dts = -1;
};

// Collects the payloads of one PID. A packet with the start flag opens a new PES, and the others
// extend the latest one.
std::vector<PES> Reassemble(std::vector<Packet> const& packets, uint16_t pid) {
  std::vector<PES> out;
  for (size_t i = 0; i < packets.size(); i++) {
    Packet const& p = packets[i];
    if (p.pid != pid || !p.payload) continue;
    if (p.start) out.push_back(PES{i, {}, -1, -1});
    // Continuation packets before the first start belong to no PES and are dropped.
    if (out.empty()) continue;
    out.back().bytes.insert(out.back().bytes.end(), p.ts + p.payloadAt, p.ts + 188);
  }
  for (PES& pes : out) {
    // Nine header bytes and five of PTS are the least that holds a time; anything shorter keeps
    // -1.
    if (pes.bytes.size() < 14) continue;
    uint8_t flags = pes.bytes[7];
    pes.pts = ReadTime(pes.bytes.data() + 9);
    if (flags & 0x40) pes.dts = ReadTime(pes.bytes.data() + 14);
  }
  return out;
}

// Looks for a start code followed by NAL type 5, an IDR slice. Byte 8 is the length of the
// optional header, so with PTS and DTS (10) the video data starts at byte 19. Only the first 2000
// positions are searched.
bool HasIDR(PES const& pes) {
  std::vector<uint8_t> const& b = pes.bytes;
  size_t start = 9 + b[8];
  for (size_t i = start; i + 3 < b.size() && i < start + 2000; i++)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] & 0x1F) == 5) return true;
  return false;
}

LVideoOutputSettings BDAVSettings() {
  LVideoOutputSettings s(LVIDEO_OUTPUT_M2TS, "");
  s.m2ts.bBDAV = true;
  // At most 12 frames between key frames gives a 60 frame recording key frames enough to check the
  // entry points of the clip information.
  s.m2ts.qtv.bUseKeyFrameInterval = true;
  s.m2ts.qtv.iMaxKeyFrameInterval = 12;
  return s;
}

TEST(TransportStream, SupportedOnlyForBDAVWithH264AndLPCM) {
  LVideoOutputSettings s = BDAVSettings();
  EXPECT_TRUE(LMultiplexerTSIsSupported(s));
  EXPECT_TRUE(Manager::IsSupported(s));
  LCountedPtr<Manager> m(new LSinkManagerFile<LOutputStreamFileNotify>(s, TempPath("kind.m2ts").c_str(), false));
  EXPECT_EQ(m->iMultiplexerKind, LSINKMANAGER_MUX_TS);
  // Without BDAV the table would name MPEG-2 and AC-3 for H.264 and LPCM.
  s.m2ts.bBDAV = false;
  EXPECT_FALSE(LMultiplexerTSIsSupported(s));
  EXPECT_FALSE(Manager::IsSupported(s));
  s.m2ts.bBDAV = true;
  s.m2ts.iAudioCodec = LSTORED_CODEC_AC3;
  EXPECT_FALSE(LMultiplexerTSIsSupported(s));
}

// An empty or null clip path falls back on the path of the recording. Only an extension of the
// file name is replaced: the dot in the directory "a.b" is left alone, and ".clpi" is appended
// there.
TEST(TransportStream, ClipInformationPath) {
  EXPECT_EQ(LTSClipInfoPath("", "/v/rec.m2ts"), "/v/rec.clpi");
  EXPECT_EQ(LTSClipInfoPath(nullptr, "/v/a.b/rec"), "/v/a.b/rec.clpi");
  EXPECT_EQ(LTSClipInfoPath("/bd/CLIPINF/00001.m2ts", "/v/rec.m2ts"), "/bd/CLIPINF/00001.clpi");
  EXPECT_EQ(LTSClipInfoPath("", ""), "");
}

TEST(TransportStream, PESTimesCarryAll33Bits) {
  // The times exercise the top bit of the middle group, an ordinary value, and all 33 bits set.
  struct Case {
    int64_t time;
    uint8_t prefix;
    uint8_t want[5];
  } cases[] = {
      {int64_t{1} << 29, 2, {0x21, 0x80, 0x01, 0x00, 0x01}},
      {54000000, 3, {0x31, 0x0C, 0xDF, 0xF3, 0x01}},
      {(int64_t{1} << 33) - 1, 1, {0x1F, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (auto const& c : cases) {
    uint8_t out[5];
    LPESWriteTime(out, c.prefix, c.time);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(c.want, c.want + 5)) << c.time;
    EXPECT_EQ(ReadTime(out), c.time);
  }
  // A video PES whose DTS equals its PTS carries only the PTS.
  uint8_t data[3] = {1, 2, 3};
  // 9 header bytes + 5 for the PTS + 3 of data = 17. A DTS of -1 means that none is written.
  LPESPacket only(data, 3, 0xE0, 54000000, -1);
  EXPECT_EQ(only.bytes[7], 0x80);
  EXPECT_EQ(only.bytes[8], 5);
  EXPECT_EQ(only.bytes.size(), 17u);
  LPESPacket both(data, 3, 0xE0, 54003600, 54000000);
  EXPECT_EQ(both.bytes[7], 0xC0);
  EXPECT_EQ(both.bytes[8], 10);
  // The length field leaves out the first 6 bytes: 9 + 10 + 3 = 22 in all, so it holds 16.
  EXPECT_EQ(BE16(both.bytes.data() + 4), 22 - 6);
  EXPECT_EQ(both.bytes[9] >> 4, 3);
  EXPECT_EQ(both.bytes[14] >> 4, 1);
}

TEST(TransportStream, TablesHaveTheirFixedBytesAndValidCRCs) {
  LTSPacket pat, pmt, plain, sit;
  pat.InitPATPacket();
  pmt.InitPMTPacket(true);
  plain.InitPMTPacket(false);
  sit.InitSITPacket();
  for (LTSPacket* t : {&pat, &pmt, &plain, &sit}) {
    // payload[0] is the pointer field, so the section starts at payload + 1. Its length counts
    // what follows the three bytes that end with the length field, hence 3 + length below.
    uint32_t length = BE16(t->payload + 2) & 0x0FFF;
    // The CRC over a section with its own CRC is 0.
    EXPECT_EQ(LTSCRC32(t->payload + 1, 3 + length), 0u) << t->nPID;
    // The first byte after the section is already stuffing.
    EXPECT_EQ(t->payload[4 + length], 0xFF);
  }
  const std::vector<uint8_t> wantPAT = {0x00, 0x00, 0xB0, 0x11, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                        0x00, 0x00, 0xE0, 0x1F, 0x00, 0x01, 0xE1, 0x00};
  // The comparisons with fixed bytes stop before the CRC, which the loop above has checked.
  EXPECT_EQ(std::vector<uint8_t>(pat.payload, pat.payload + 17), wantPAT);
  const std::vector<uint8_t> wantPMT = {0x00, 0x02, 0xB0, 0x33, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xF0, 0x01, 0xF0, 0x0C,
                                        0x05, 0x04, 'H',  'D',  'M',  'V',  0x88, 0x04, 0x0F, 0xFF, 0xFC, 0xFC,
                                        0x1B, 0xF0, 0x11, 0xF0, 0x06, 0x28, 0x04, 0x64, 0x00, 0x29, 0xBF,
                                        0x80, 0xF1, 0x00, 0xF0, 0x0A, 0x05, 0x08, 'H',  'D',  'M',  'V',
                                        0x00, 0x80, 0x34, 0xC0};
  EXPECT_EQ(std::vector<uint8_t>(pmt.payload, pmt.payload + wantPMT.size()), wantPMT);
  const std::vector<uint8_t> wantPlain = {0x00, 0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xF0, 0x01, 0xF0,
                                          0x00, 0x81, 0xF1, 0x00, 0xF0, 0x00, 0x02, 0xF0, 0x11, 0xF0, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(plain.payload, plain.payload + wantPlain.size()), wantPlain);
  EXPECT_EQ(sit.payload[1], 0x7F);
  EXPECT_EQ(BE32(sit.payload + 25), 0x341EE74Eu);
  // A PCR packet: 183 bytes of adaptation field, no payload.
  LTSPacket pcr;
  // The PCR runs at 27 MHz, 300 times as fast as the 90 kHz clock. This value is 600 s less
  // 13500000 ticks, or half a second.
  pcr.InitPCRPacket(300 * int64_t{54000000} - 13500000);
  uint8_t out[188];
  ASSERT_EQ(pcr.Serialize(out), 188u);
  EXPECT_EQ(out[3] & 0x30, 0x20);
  EXPECT_EQ(out[4], 183);
  EXPECT_EQ(out[5], 0x10);
  // The base has 33 bits, 32 in bytes 6 to 9 and the last on top of byte 10. The extension has 9
  // and counts 0 to 299, so base * 300 + ext restores the full value.
  int64_t base = (int64_t{BE32(out + 6)} << 1) | (out[10] >> 7);
  int64_t ext = ((out[10] & 1) << 8) | out[11];
  EXPECT_EQ(base * 300 + ext, 300 * int64_t{54000000} - 13500000);
}

struct Muxed {
  std::vector<uint8_t> bytes;
  uint64_t packetsBeforeEnd = 0;
};

// Makes a packet of zero bytes with a PTS in 90 kHz ticks and no DTS.
void SetPacket(LMediaPacket& p, uint32_t size, int64_t pts90k, uint32_t flags) {
  p.SetData(new uint8_t[size](), size);
  p.iPTS = pts90k;
  p.iDTS = LMEDIAPACKET_NOTIME;
  p.iTimeBaseNum = 1;
  p.iTimeBaseDen = 90000;
  p.nFlags = flags;
}

TEST(TransportStream, FirstPacketTimesAndPaddingToWholeUnits) {
  // PSI (3) + PCR (1) + the PES: 100 and 128 source packets.
  struct Case {
    // The PES header takes 14 bytes, so 96 * 184 - 14 bytes of data fill exactly 96 packets. With
    // the 4 leading ones that makes 100, padded to 128, the next multiple of 32. With 124 packets
    // the total is 128 and nothing is added.
    uint32_t payload;
    uint64_t packets, afterPadding;
  } cases[] = {{96 * 184 - 14, 100, 128}, {124 * 184 - 14, 128, 128}};
  for (auto const& c : cases) {
    std::string path = TempPath("units.m2ts");
    uint64_t before = 0;
    {
      // mux is declared after out and so is destroyed first, while the stream it pads is still
      // there.
      LOutputStreamFile out;
      ASSERT_TRUE(out.Open(path.c_str()));
      LVideoOutputSettings s = BDAVSettings();
      s.m2ts.szPath[0] = 0;
      LMultiplexerTS<LOutputStreamFile> mux(out, s, path.c_str());
      ASSERT_TRUE(mux.Init());
      LMediaPacket p;
      SetPacket(p, c.payload, 0, 3);
      ASSERT_TRUE(mux.WritePacket(p, 1));
      // Read before the destructor runs, so the padding is not yet counted.
      before = mux.nSourcePackets;
    }
    EXPECT_EQ(before, c.packets);
    auto bytes = ReadAll(path);
    EXPECT_EQ(bytes.size(), c.afterPadding * 192);
    auto packets = Split(bytes, true);
    ASSERT_GE(packets.size(), 5u);
    EXPECT_EQ(packets[0].pid, LTS_PID_PAT);
    EXPECT_EQ(packets[1].pid, LTS_PID_PMT);
    EXPECT_EQ(packets[2].pid, LTS_PID_SIT);
    EXPECT_EQ(packets[3].pid, LTS_PID_PCR);
    const int64_t firstPCR = 300 * int64_t{54000000} - 13500000;
    // Arrival times keep the low 30 bits of the 27 MHz clock: 16186500000 becomes 80372640.
    EXPECT_EQ(packets[0].arrival, static_cast<uint32_t>(firstPCR & 0x3FFFFFFF));
    // The first video packet arrives 846 ticks, about 31 microseconds, after the first PCR.
    EXPECT_EQ(packets[4].arrival, static_cast<uint32_t>((firstPCR + 846) & 0x3FFFFFFF));
    auto video = Reassemble(packets, LTS_PID_VIDEO);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].pts, 54000000);
    EXPECT_EQ(video[0].dts, -1);
    for (size_t i = c.packets; i < packets.size(); i++) EXPECT_EQ(packets[i].pid, LTS_PID_NULL);
    unlink(path.c_str());
    unlink(TempPath("units.clpi").c_str());
  }
}

TEST(TransportStream, HeldBackSoundGoesOutBeforeTheVideoThatPassesItAndAtTheEnd) {
  std::string path = TempPath("held.m2ts");
  {
    LOutputStreamFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    LMultiplexerTS<LOutputStreamFile> mux(out, BDAVSettings(), path.c_str());
    ASSERT_TRUE(mux.Init());
    LMediaPacket p;
    // Sound at 0, 30, 60 ms arrives before any video.
    for (int i = 0; i < 3; i++) {
      SetPacket(p, 100, 2700 * i, 1);
      ASSERT_TRUE(mux.WritePacket(p, 2));
    }
    // Sound alone writes nothing, not even the tables; it waits until video sets the multiplex
    // time.
    EXPECT_EQ(mux.deferred.size(), 3u);
    EXPECT_EQ(mux.nSourcePackets, 0u);
    // Video decoded at 40 ms lets the first two out.
    SetPacket(p, 1000, 3600, 3);
    ASSERT_TRUE(mux.WritePacket(p, 1));
    // 0 and 2700 ticks are not later than the video's 3600, while 5400 is and stays behind.
    EXPECT_EQ(mux.deferred.size(), 1u);
    // Later sound ahead of the multiplex time waits again.
    SetPacket(p, 100, 9000, 1);
    ASSERT_TRUE(mux.WritePacket(p, 2));
    EXPECT_EQ(mux.deferred.size(), 2u);
    // A stream without a writer is accepted and dropped; an empty packet refused.
    EXPECT_TRUE(mux.WritePacket(p, 7));
    LMediaPacket empty;
    EXPECT_FALSE(mux.WritePacket(empty, 1));
  }
  // Destroying the multiplexer has to write the two sound packets still waiting, or only two of
  // the four would be found below.
  auto bytes = ReadAll(path);
  auto packets = Split(bytes, true);
  auto sound = Reassemble(packets, LTS_PID_SOUND);
  auto video = Reassemble(packets, LTS_PID_VIDEO);
  ASSERT_EQ(sound.size(), 4u);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_LT(sound[1].spn, video[0].spn);
  EXPECT_GT(sound[2].spn, video[0].spn);
  std::vector<int64_t> times;
  for (auto const& s : sound) times.push_back(s.pts - 54000000);
  EXPECT_EQ(times, (std::vector<int64_t>{0, 2700, 5400, 9000}));
  // Sound PES carry no DTS; the padding comes after the last of them.
  for (auto const& s : sound) EXPECT_EQ(s.dts, -1);
  // The loop starts right behind the packet in which the last sound PES begins, so that PES has to
  // fit in one packet, as its 100 bytes of data do.
  for (size_t i = sound.back().spn + 1; i < packets.size(); i++) EXPECT_EQ(packets[i].pid, LTS_PID_NULL);
  EXPECT_EQ(packets.size() % 32, 0u);
  unlink(path.c_str());
  unlink(TempPath("held.clpi").c_str());
}

// The whole recording path: encoders, multiplexer, clip information.
TEST(TransportStream, RecordingReadsBackWithItsStreamsPacketsAndClipInformation) {
  std::string path = TempPath("rec.m2ts");
  std::string clpi = TempPath("rec.clpi");
  LVideoOutputSettings s = BDAVSettings();
  s.m2ts.szPath[0] = 0;
  s.edit.dFramerate = 25.0;
  Recording r;
  r.frames = 60;  // 2.4 s: PSI and PCR repeat many times
  r.rate = 96000;
  Record(s, path, r);
  ASSERT_EQ(r.framesWritten, r.frames);
  ASSERT_TRUE(r.soundUsable);

  FileInfo info = Probe(path);
  ASSERT_TRUE(info.opened);
  StreamInfo const* v = info.Find(AVMEDIA_TYPE_VIDEO);
  StreamInfo const* a = info.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->codec, AV_CODEC_ID_H264);
  EXPECT_EQ(a->codec, AV_CODEC_ID_PCM_BLURAY);
  EXPECT_EQ(a->sampleRate, 96000);
  EXPECT_EQ(a->channels, 2);
  EXPECT_EQ(v->packets, r.frames);
  // 54000000 ticks of 90 kHz are 600 s.
  EXPECT_NEAR(v->first, 600.0, 0.001);
  // 60 frames at 25 per second last 2.4 s; the tolerance is just over one frame of 40 ms.
  EXPECT_NEAR(v->end - v->first, 2.4, 0.041);
  EXPECT_NEAR(a->first, 600.0, 0.001);
  EXPECT_NEAR(a->end - a->first, 2.4, 0.041);

  auto bytes = ReadAll(path);
  ASSERT_EQ(bytes.size() % (32 * 192), 0u);
  auto packets = Split(bytes, true);
  std::map<uint16_t, int> counters;
  uint32_t lastArrival = 0;
  std::vector<int64_t> pcrs;
  std::vector<size_t> pats;
  for (size_t i = 0; i < packets.size(); i++) {
    Packet const& p = packets[i];
    ASSERT_EQ(p.ts[0], 0x47) << "packet " << i;
    EXPECT_EQ(p.arrival >> 30, 0u);
    if (i) {
      // Holds only for short recordings: the 30-bit clock starts at 80372640 and would wrap to 0
      // after about 36 s.
      EXPECT_GE(p.arrival, lastArrival) << "packet " << i;
    }
    lastArrival = p.arrival;
    if (p.pid == LTS_PID_PCR) {
      int64_t base = (int64_t{BE32(p.ts + 6)} << 1) | (p.ts[10] >> 7);
      pcrs.push_back(base * 300 + (((p.ts[10] & 1) << 8) | p.ts[11]));
      // The arrival clock takes the PCR's value.
      EXPECT_EQ(p.arrival, static_cast<uint32_t>(pcrs.back() & 0x3FFFFFFF));
    }
    if (p.pid == LTS_PID_PAT) pats.push_back(i);
    // The continuity counter advances only on packets with payload, so PCR packets must not be
    // compared, and null packets are left out.
    if (p.payload && p.pid != LTS_PID_NULL) {
      auto it = counters.find(p.pid);
      if (it != counters.end()) {
        EXPECT_EQ(p.counter, (it->second + 1) & 15) << "pid " << p.pid << " packet " << i;
      }
      counters[p.pid] = p.counter;
    }
    if (p.pid == LTS_PID_PAT || p.pid == LTS_PID_PMT || p.pid == LTS_PID_SIT) {
      // After the 4 header bytes and the pointer field the section starts at byte 5, with its
      // length at byte 6.
      uint32_t length = BE16(p.ts + 6) & 0x0FFF;
      EXPECT_EQ(LTSCRC32(p.ts + 5, 3 + length), 0u) << "pid " << p.pid;
    }
  }
  ASSERT_GE(pcrs.size(), 20u);
  // 2430000 ticks of 27 MHz are 90 ms, so 2.4 s hold well over 20 PCRs.
  for (size_t i = 1; i < pcrs.size(); i++) EXPECT_EQ(pcrs[i] - pcrs[i - 1], 2430000);
  EXPECT_EQ(pcrs[0], 300 * int64_t{54000000} - 13500000);

  auto video = Reassemble(packets, LTS_PID_VIDEO);
  ASSERT_EQ(video.size(), static_cast<size_t>(r.frames));
  // PAT/PMT/SIT at least every 0.5 s of decode time.
  size_t nextPat = 0;
  int64_t lastTableTime = -1;
  for (auto const& pes : video) {
    // A PAT has no time of its own and takes the decode time of the first video PES after it.
    while (nextPat < pats.size() && pats[nextPat] < pes.spn) {
      lastTableTime = pes.dts >= 0 ? pes.dts : pes.pts;
      nextPat++;
    }
    int64_t t = pes.dts >= 0 ? pes.dts : pes.pts;
    // Still -1 if no table came before the first video.
    ASSERT_GE(lastTableTime, 0);
    // Half a second is 45000 ticks; one frame of 3600 is allowed on top because tables go out
    // between frames.
    EXPECT_LE(t - lastTableTime, 45000 + 3600);
  }
  EXPECT_GE(pats.size(), 5u);

  // Clip information.
  auto c = ReadAll(clpi);
  ASSERT_GE(c.size(), 336u);
  EXPECT_EQ(std::string(c.begin(), c.begin() + 8), "HDMV0100");
  // These three addresses are the bases of the sections read below: 220, 246 and 308.
  EXPECT_EQ(BE32(&c[8]), 220u);
  EXPECT_EQ(BE32(&c[12]), 246u);
  EXPECT_EQ(BE32(&c[16]), 308u);
  EXPECT_EQ(BE32(&c[40 + 16]), packets.size());
  // The rate is the file's size in bytes divided by its duration in whole seconds.
  EXPECT_EQ(BE32(&c[40 + 12]), packets.size() * 192 / 2);  // 2.4 s round to 2
  EXPECT_EQ(std::string(c.begin() + 40 + 151, c.begin() + 40 + 155), "HDMV");
  // The start time is in 45 kHz units, half of 54000000.
  EXPECT_EQ(BE32(&c[220 + 18]), 27000000u);
  EXPECT_EQ(BE16(&c[246 + 14]), LTS_PID_VIDEO);
  EXPECT_EQ(BE16(&c[246 + 38]), LTS_PID_SOUND);
  uint8_t const* cpi = &c[308];
  EXPECT_EQ(BE16(cpi + 8), LTS_PID_VIDEO);
  uint64_t bits = 0;
  // Six bytes are read as one 48-bit number, because its fields cross byte borders: the fine count
  // in the low 18 bits, the coarse count in the 16 above.
  for (int i = 0; i < 6; i++) bits = (bits << 8) | cpi[10 + i];
  uint32_t nCoarse = static_cast<uint32_t>((bits >> 18) & 0xFFFF);
  uint32_t nFine = static_cast<uint32_t>(bits & 0x3FFFF);
  EXPECT_EQ((bits >> 34) & 0xF, 1u);
  ASSERT_GE(nCoarse, 1u);
  // The entries start at 308 + 24 = 332, with 8 bytes per coarse entry and 4 per fine one. One
  // coarse and 4 fine entries end at 356, and the file 4 bytes later.
  EXPECT_EQ(BE32(&c[20]), 332 + 4 * (nFine + 2 * nCoarse));
  EXPECT_EQ(c.size(), 332 + 4 * (nFine + 2 * nCoarse) + 4);
  // Counted from cpi + 20, where this field stands, to the first fine entry.
  EXPECT_EQ(BE32(cpi + 20), 8 * nCoarse + 4);
  // Every key frame but the first is an entry point at its first packet.
  std::vector<size_t> keySpns;
  for (auto const& pes : video)
    if (HasIDR(pes)) keySpns.push_back(pes.spn);
  ASSERT_GE(keySpns.size(), 4u);
  ASSERT_EQ(nFine, keySpns.size() - 1);
  uint8_t const* fine = cpi + 24 + 8 * nCoarse;
  EXPECT_EQ(BE32(cpi + 24 + 4), keySpns[1]);  // the first coarse entry's full number
  for (uint32_t i = 0; i < nFine; i++) {
    uint32_t e = BE32(fine + 4 * i);
    // A fine entry has only the low 17 bits of the packet number; the coarse entry supplies the
    // rest.
    EXPECT_EQ(e & 0x1FFFF, keySpns[i + 1] & 0x1FFFF) << "entry " << i;
    int64_t pts = -1;
    for (auto const& pes : video)
      if (pes.spn == keySpns[i + 1]) pts = pes.pts;
    // Bits 9 to 19 of the PTS, in steps of 512 ticks: 54043200 gives 105553, and modulo 2048 that
    // is 1105.
    EXPECT_EQ((e >> 17) & 0x7FF, static_cast<uint32_t>((pts >> 9) & 0x7FF)) << "entry " << i;
  }
  unlink(path.c_str());
  unlink(clpi.c_str());
}

// A full disk ends the recording: the frame is refused, and what was
// written reads back.
TEST(TransportStream, WriteFailureRefusesTheFrameAndLeavesAReadableFile) {
  std::string path = TempPath("full.m2ts");
  LVideoOutputSettings s = BDAVSettings();
  s.edit.dFramerate = 25.0;
  Recording r;
  r.frames = 200;
  r.rate = 48000;
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 76800 bytes, or 400 source packets. Only the soft limit is lowered, so it can be raised again
  // afterwards.
  small.rlim_cur = 400 * 192;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Record releases its last handle before it returns, so the file is also finished under the
  // limit.
  Record(s, path, r);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_GT(r.framesWritten, 0);
  // Either sink can be the first to meet the failed write.
  EXPECT_TRUE(r.framesWritten < r.frames || !r.soundUsable);
  FileInfo info = Probe(path);
  ASSERT_TRUE(info.opened);
  StreamInfo const* v = info.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(v);
  EXPECT_GT(v->packets, 0);
  unlink(path.c_str());
  unlink(TempPath("full.clpi").c_str());
}

}  // namespace

}  // namespace encode_multiplexerts_test
