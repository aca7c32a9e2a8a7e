/*
 * Checks AVI writing at two levels: the sink manager, which encodes painted frames and a tone to
 * H.264 and MP3, and the multiplexer alone, fed with packets of filler bytes. FileView and Chunks
 * read the RIFF structure straight from the disk, and the index checkers follow each entry back to
 * the chunk it names. Read and DecodedSamples put the same files through FFmpeg as an independent
 * reader. Writers live in inner scopes because sizes and indexes are complete only after they are
 * destroyed. Many checks use fixed byte offsets into the AVI headers, so a changed header layout
 * has to be followed here.
 */
#include "encode/multiplexeravi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/gen/stream.h"
#include "base/linux/streamnotify.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/sinkmanager.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavformat/avformat.h>
}

namespace encode_avi_test {

namespace {

// The encoder and the readers report every picture; the checks say what matters.
const int kQuietLog = (av_log_set_level(AV_LOG_FATAL), 0);

// Has the same byte order as FileView::U32, so an id read from a file compares directly with
// FCC("RIFF"). The text needs at least four characters.
constexpr uint32_t FCC(const char* s) { return LFourCC(s[0], s[1], s[2], s[3]); }

// Reads fields of a written file wherever they are.
class FileView {
 public:
  // Owned by this object and closed by the destructor, so views are passed on by reference.
  int fd = -1;
  uint64_t size = 0;
  explicit FileView(std::string const& path) {
    fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) size = static_cast<uint64_t>(lseek(fd, 0, SEEK_END));
  }
  ~FileView() {
    if (fd >= 0) close(fd);
  }
  std::vector<uint8_t> Bytes(uint64_t at, size_t n) const {
    std::vector<uint8_t> b(n);
    // A failed or short read, such as one past the end of the file, fills the whole result with
    // 0xEE. U32 then gives 0xEEEEEEEE, which makes the comparisons fail instead of using half-read
    // data.
    if (pread(fd, b.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) b.assign(n, 0xEE);
    return b;
  }
  uint32_t U32(uint64_t at) const {
    auto b = Bytes(at, 4);
    // The top byte is widened first, since shifting it by 24 as an int could run into the sign
    // bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  uint16_t U16(uint64_t at) const {
    auto b = Bytes(at, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint64_t U64(uint64_t at) const { return U32(at) | (static_cast<uint64_t>(U32(at + 4)) << 32); }
};

struct Chunk {
  uint32_t id;
  uint64_t pos;  // of the header
  // As stored in the file: without the 8-byte header and the pad byte, but for LIST and RIFF
  // including the 4-byte list type.
  uint32_t size;
  uint32_t listType;  // for LIST and RIFF
};

// The chunks between begin and end, each followed by its pad byte.
std::vector<Chunk> Chunks(FileView const& f, uint64_t begin, uint64_t end) {
  std::vector<Chunk> out;
  uint64_t at = begin;
  while (at + 8 <= end) {
    Chunk c{f.U32(at), at, f.U32(at + 4), 0};
    // The children of such a chunk begin after id, size and list type, which is why callers pass
    // pos + 12 as begin and pos + 8 + size as end.
    if (c.id == FCC("LIST") || c.id == FCC("RIFF")) c.listType = f.U32(at + 8);
    out.push_back(c);
    // An odd size is followed by one uncounted byte: size 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + c.size + (c.size & 1);
  }
  // Sizes that are right land exactly on the end; a wrong size or a missing pad byte is noticed
  // here.
  EXPECT_EQ(at, end) << "chunks overrun their list";
  return out;
}

// Answers the first match or null; a listType of 0 accepts any. The pointer goes into the caller's
// vector, which must outlive it.
Chunk const* Find(std::vector<Chunk> const& list, uint32_t id, uint32_t listType = 0) {
  for (auto const& c : list)
    if (c.id == id && (!listType || c.listType == listType)) return &c;
  return nullptr;
}

std::string TempPath(const char* name) { return std::string(getenv("HOME")) + "/" + name; }

BITMAPINFOHEADER Bih(int w, int h) {
  BITMAPINFOHEADER b{};
  b.biSize = 40;
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = 12;
  b.biCompression = FCC("H264");
  b.biSizeImage = static_cast<uint32_t>(w * h * 4);
  return b;
}

// Gives the packet a fresh new[] buffer and keeps no pointer to it. With the default time base of
// 1/25, pts counts frames at 25 per second.
void SetPacket(LMediaPacket& p, uint32_t size, uint8_t fill, int64_t pts, uint32_t flags, int32_t tbNum = 1,
               int32_t tbDen = 25) {
  uint8_t* d = new uint8_t[size];
  memset(d, fill, size);
  p.SetData(d, size);
  p.iPTS = pts;
  p.iTimeBaseNum = tbNum;
  p.iTimeBaseDen = tbDen;
  p.nFlags = flags;
}

// Every 'idx1' entry names a chunk at its absolute offset with its size.
void CheckLegacyIndex(FileView const& f, Chunk const& idx1, size_t expectedEntries) {
  ASSERT_EQ(idx1.size % 16, 0u);
  size_t n = idx1.size / 16;
  EXPECT_EQ(n, expectedEntries);
  auto bytes = f.Bytes(idx1.pos + 8, idx1.size);
  for (size_t i = 0; i < n; i++) {
    // An entry is four 32-bit values: chunk id, flags, offset and size. The offset leads to the
    // chunk header, so the id is found there and the size 4 bytes later.
    uint32_t const* e = reinterpret_cast<uint32_t const*>(bytes.data() + 16 * i);
    EXPECT_EQ(f.U32(e[2]), e[0]) << "entry " << i;
    EXPECT_EQ(f.U32(e[2] + 4), e[3]) << "entry " << i;
    if (e[0] == FCC("01wb")) {
      // Sound blocks carry the key frame flag, as each can be a starting point.
      EXPECT_EQ(e[1], 0x10u);
    }
  }
}

// Checks a standard index against the chunks it names; answers its entry count.
uint32_t CheckStandardIndex(FileView const& f, uint64_t at, uint32_t chunkId, std::vector<uint32_t>* sizes = nullptr,
                            std::vector<bool>* keys = nullptr) {
  // The id at the chunk's start is left to the caller, since the same index appears as 'ix00' or
  // 'ix01' in large files and as 'JUNK' in small ones.
  uint32_t size = f.U32(at + 4);
  EXPECT_EQ(f.U16(at + 8), 2u);
  EXPECT_EQ(f.Bytes(at + 11, 1)[0], 1u);
  uint32_t n = f.U32(at + 12);
  // 24 bytes of fixed fields lie between the chunk header and the entries at +32. For 75 frames
  // the size is 8 * 75 + 24 = 624.
  EXPECT_EQ(size, 8 * n + 24);
  EXPECT_EQ(f.U32(at + 16), chunkId);
  uint64_t base = f.U64(at + 20);
  auto entries = f.Bytes(at + 32, 8 * n);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t const* e = reinterpret_cast<uint32_t const*>(entries.data() + 8 * i);
    // Entries are relative to the base offset and point at the data, so the chunk header lies 8
    // bytes before.
    uint64_t header = base + e[0] - 8;
    EXPECT_EQ(f.U32(header), chunkId) << "entry " << i;
    // The low 31 bits hold the size; a set top bit marks a chunk that is not a key frame.
    EXPECT_EQ(f.U32(header + 4), e[1] & 0x7FFFFFFF) << "entry " << i;
    if (sizes) sizes->push_back(e[1] & 0x7FFFFFFF);
    if (keys) keys->push_back(!(e[1] & 0x80000000u));
  }
  return n;
}

// Index 0 is the video stream and 1 the sound stream, as the files here order them; durations are
// in seconds.
struct ReadBack {
  int streams = 0;
  AVCodecID codec[2] = {AV_CODEC_ID_NONE, AV_CODEC_ID_NONE};
  int64_t packets[2] = {};
  int64_t bytes[2] = {};
  int64_t keys[2] = {};
  double duration[2] = {};
};

// Callers pass probe = false for packets of filler bytes, which are not real pictures for FFmpeg
// to analyse. A file that does not open leaves streams at 0.
ReadBack Read(std::string const& path, bool probe) {
  ReadBack r;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) != 0) return r;
  if (probe) avformat_find_stream_info(ic, nullptr);
  r.streams = static_cast<int>(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams && i < 2; i++) {
    r.codec[i] = ic->streams[i]->codecpar->codec_id;
    if (ic->streams[i]->duration != AV_NOPTS_VALUE) r.duration[i] = ic->streams[i]->duration * av_q2d(ic->streams[i]->time_base);
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index < 2) {
      r.packets[pkt->stream_index]++;
      r.bytes[pkt->stream_index] += pkt->size;
      if (pkt->flags & AV_PKT_FLAG_KEY) r.keys[pkt->stream_index]++;
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return r;
}

// Counts samples per channel, including what the decoder releases only after the final flush.
// Answers -1 if the file cannot be opened.
int64_t DecodedSamples(std::string const& path) {
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) != 0) return -1;
  avformat_find_stream_info(ic, nullptr);
  int s = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(ic->streams[s]->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, ic->streams[s]->codecpar);
  avcodec_open2(c, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t samples = 0;
  auto take = [&] {
    while (avcodec_receive_frame(c, frame) == 0) samples += frame->nb_samples;
  };
  while (av_read_frame(ic, pkt) >= 0) {
    // Video packets must not reach the sound decoder.
    if (pkt->stream_index == s) {
      avcodec_send_packet(c, pkt);
      take();
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(c, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avformat_close_input(&ic);
  return samples;
}

// The two iType values form the combination that IsSupported accepts. The key frame interval of 25
// is what the key frame checks at frames 0, 25 and 50 rely on.
LVideoOutputSettings AviSettings() {
  LVideoOutputSettings s(LVIDEO_OUTPUT_AVI, "");
  s.avi.iType = 0;
  s.avi.ffmpeg.iType = 2;
  s.avi.ffmpeg.iAudioBitrate = 128;
  s.avi.ffmpeg.iSamplerate = 0;
  s.avi.ffmpeg.nChannels = 0;
  s.avi.ffmpeg.qtv.quality = 512;
  s.avi.ffmpeg.qtv.bUseKeyFrameInterval = true;
  s.avi.ffmpeg.qtv.iMaxKeyFrameInterval = 25;
  s.avi.ffmpeg.qtv.bUseAverageBitrate = false;
  return s;
}

TEST(AviSinkManager, AviIsSupportedOnlyWithTheOwnH264) {
  LVideoOutputSettings s = AviSettings();
  EXPECT_TRUE(LSinkManager<LOutputStreamFileNotify>::IsSupported(s));
  s.avi.ffmpeg.iType = 1;
  EXPECT_FALSE(LSinkManager<LOutputStreamFileNotify>::IsSupported(s));
  s.avi.ffmpeg.iType = 2;
  s.avi.iType = 1;
  EXPECT_FALSE(LSinkManager<LOutputStreamFileNotify>::IsSupported(s));
  // Types the own path does not write get no multiplexer.
  LVideoOutputSettings wmv(LVIDEO_OUTPUT_WINDOWSMEDIA, "");
  EXPECT_FALSE(LSinkManager<LOutputStreamFileNotify>::IsSupported(wmv));
  // The manager can still be constructed for a refused type; only its multiplexer kind tells. The
  // unlink below removes a file it may have left.
  LCountedPtr<LSinkManager<LOutputStreamFileNotify>> m(
      new LSinkManagerFile<LOutputStreamFileNotify>(wmv, TempPath("refused.wmv").c_str(), false));
  EXPECT_EQ(m->iMultiplexerKind, LSINKMANAGER_MUX_NONE);
  unlink(TempPath("refused.wmv").c_str());
}

TEST(AviSinkManager, WritesH264AndMp3ThatReadBackWithTheRightLayout) {
  using Manager = LSinkManager<LOutputStreamFileNotify>;
  std::string path = TempPath("capture.avi");
  // 75 frames at 25 per second make 3 seconds, with 44100 / 25 = 1764 sample pairs to each frame.
  const int w = 320, h = 240, frames = 75, rate = 44100;
  {
    LCountedPtr<Manager> m(new LSinkManagerFile<LOutputStreamFileNotify>(AviSettings(), path.c_str(), true));
    ASSERT_EQ(m->iMultiplexerKind, LSINKMANAGER_MUX_AVI);
    LImageFormat imf;
    imf.pf = PF_B8G8R8A8;
    imf.iWidth = w;
    imf.iHeight = h;
    imf.SetDefaultAlignment();
    LVideoFormat vf(imf, 25.0, LAspectRatio());
    LVideoSink video = Manager::GetVideoSink(m, vf);
    LSoundSink sound = Manager::GetSoundSink(m, rate, 2);
    ASSERT_FALSE(video->Error());
    ASSERT_TRUE(sound->IsUsable());
    ASSERT_TRUE(m->Init());
    std::vector<int> tone(static_cast<size_t>(rate / 25) * 2);
    int64_t t = 0;
    for (int i = 0; i < frames; i++) {
      LVideoFrame f;
      f.SetFrame(imf, i * 40);
      for (int y = 0; y < h; y++) {
        uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * imf.nWidthBytes;
        for (int x = 0; x < w; x++) {
          // A checkerboard of 32-pixel squares that moves 4 pixels per frame, so the encoder has
          // real motion to code.
          bool on = ((x + 4 * i) / 32 + y / 32) & 1;
          row[4 * x] = on ? 220 : 30;
          row[4 * x + 1] = static_cast<uint8_t>(y);
          row[4 * x + 2] = static_cast<uint8_t>(x);
          row[4 * x + 3] = 255;
        }
      }
      ASSERT_TRUE(video->WriteFrame(f));
      for (size_t k = 0; k < tone.size() / 2; k++, t++) {
        // t runs on across the frames, which keeps the sine free of jumps where one block of sound
        // meets the next.
        int v = static_cast<int>(std::lround(0.5 * (1 << 19) * std::sin(2 * M_PI * 440.0 * t / rate)));
        tone[2 * k] = tone[2 * k + 1] = v;
      }
      // The count is in sample pairs, 1764, not in the 3528 values of the vector.
      sound->Write(tone.data(), static_cast<int>(tone.size() / 2));
      ASSERT_TRUE(sound->IsUsable());
    }
  }  // the last handle finishes the file

  ReadBack r = Read(path, true);
  ASSERT_EQ(r.streams, 2);
  EXPECT_EQ(r.codec[0], AV_CODEC_ID_H264);
  EXPECT_EQ(r.codec[1], AV_CODEC_ID_MP3);
  EXPECT_EQ(r.packets[0], frames);
  EXPECT_GE(r.keys[0], 3);
  EXPECT_NEAR(r.duration[0], 3.0, 0.001);
  // 128 kbit/s are 16000 bytes per second, so the byte count gives the length of the sound.
  EXPECT_NEAR(r.bytes[1] / 16000.0, 3.0, 0.1);
  int64_t samples = DecodedSamples(path);
  // At least the 132300 samples put in must come out. MP3 works in frames of 1152 samples and pads
  // at both ends, so up to three frames more are allowed.
  EXPECT_GE(samples, int64_t{frames} * rate / 25);
  EXPECT_LE(samples, int64_t{frames} * rate / 25 + 3 * 1152);

  FileView f(path);
  ASSERT_GT(f.size, 40000u);
  auto top = Chunks(f, 0, f.size);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].id, FCC("RIFF"));
  EXPECT_EQ(top[0].listType, FCC("AVI "));
  auto riff = Chunks(f, 12, f.size);
  ASSERT_EQ(riff.size(), 3u);
  Chunk const* hdrl = Find(riff, FCC("LIST"), FCC("hdrl"));
  Chunk const* movi = Find(riff, FCC("LIST"), FCC("movi"));
  Chunk const* idx1 = Find(riff, FCC("idx1"));
  ASSERT_TRUE(hdrl && movi && idx1);
  EXPECT_EQ(movi->pos, 32350u + 40 + 12 - 12);  // the header area ends with the 'movi' list header

  auto hdr = Chunks(f, hdrl->pos + 12, hdrl->pos + 8 + hdrl->size);
  ASSERT_EQ(hdr.size(), 3u);
  ASSERT_EQ(hdr[0].id, FCC("avih"));
  uint64_t a = hdr[0].pos + 8;
  // Microseconds per frame: 1000000 / 25.
  EXPECT_EQ(f.U32(a), 40000u);
  EXPECT_EQ(f.U32(a + 8), 2u);
  EXPECT_EQ(f.U32(a + 12), 0x10810u);
  EXPECT_EQ(f.U32(a + 24), 2u);
  EXPECT_EQ(f.U32(a + 28), 0x100000u);
  EXPECT_EQ(f.U32(a + 32), static_cast<uint32_t>(w));
  EXPECT_EQ(f.U32(a + 36), static_cast<uint32_t>(h));

  // Video stream: header, format, and the super index hidden as 'JUNK' in a small file.
  auto vs = Chunks(f, hdr[1].pos + 12, hdr[1].pos + 8 + hdr[1].size);
  ASSERT_EQ(vs.size(), 3u);
  uint64_t s = vs[0].pos + 8;
  EXPECT_EQ(f.U32(s), FCC("vids"));
  EXPECT_EQ(f.U32(s + 4), FCC("H264"));
  // Scale 1 and rate 25 together give 25 frames per second.
  EXPECT_EQ(f.U32(s + 20), 1u);
  EXPECT_EQ(f.U32(s + 24), 25u);
  EXPECT_EQ(f.U32(s + 32), static_cast<uint32_t>(frames));
  EXPECT_EQ(vs[1].size, 40u);
  EXPECT_EQ(f.U32(vs[1].pos + 8 + 16), FCC("H264"));
  EXPECT_EQ(f.U16(vs[1].pos + 8 + 14), 12u);
  EXPECT_EQ(f.U32(vs[1].pos + 8 + 20), static_cast<uint32_t>(w * h * 4));
  EXPECT_EQ(vs[2].id, FCC("JUNK"));
  // Room for a fixed number of entries is reserved: 24 bytes of fields plus 1000 entries of 16
  // bytes.
  EXPECT_EQ(vs[2].size, 16024u);
  EXPECT_EQ(f.U32(vs[2].pos + 12), 1u);  // one standard index
  EXPECT_EQ(f.U32(vs[2].pos + 16), FCC("00dc"));
  // The first super index entry starts at +32: a 64-bit position, then the index chunk's size and
  // the duration it covers.
  uint64_t ix00 = f.U64(vs[2].pos + 32);
  // Unlike a chunk's own size field, this one includes the 8-byte header: 8 * 75 + 32 = 632.
  EXPECT_EQ(f.U32(vs[2].pos + 40), 8u * frames + 32);
  EXPECT_EQ(f.U32(vs[2].pos + 44), static_cast<uint32_t>(frames));
  EXPECT_EQ(f.U32(ix00), FCC("JUNK"));
  std::vector<bool> keys;
  EXPECT_EQ(CheckStandardIndex(f, ix00, FCC("00dc"), nullptr, &keys), static_cast<uint32_t>(frames));
  EXPECT_TRUE(keys[0] && keys[25] && keys[50]);

  // Sound stream: MP3 in 417-byte blocks.
  auto as = Chunks(f, hdr[2].pos + 12, hdr[2].pos + 8 + hdr[2].size);
  ASSERT_EQ(as.size(), 3u);
  s = as[0].pos + 8;
  EXPECT_EQ(f.U32(s), FCC("auds"));
  EXPECT_EQ(f.U32(s + 20), 1u);
  // Rate 16000 with scale 1 and a sample size of 1 makes the stream count in bytes, so its length
  // field must equal the sum of the sound chunks.
  EXPECT_EQ(f.U32(s + 24), 16000u);
  EXPECT_EQ(f.U32(s + 44), 1u);
  uint32_t soundLength = f.U32(s + 32);
  // 18 bytes of WAVEFORMATEX and the 12 extra bytes of the MP3 format.
  EXPECT_EQ(as[1].size, 30u);
  uint64_t wf = as[1].pos + 8;
  EXPECT_EQ(f.U16(wf), 0x55u);
  EXPECT_EQ(f.U16(wf + 2), 2u);
  EXPECT_EQ(f.U32(wf + 4), static_cast<uint32_t>(rate));
  EXPECT_EQ(f.U32(wf + 8), 16000u);
  EXPECT_EQ(f.U16(wf + 12), 1u);
  EXPECT_EQ(f.U16(wf + 16), 12u);
  EXPECT_EQ(f.U16(wf + 18), 1u);
  EXPECT_EQ(f.U32(wf + 20), 4u);
  // The length of an MP3 frame at this rate, rounded down: 144 * 128000 / 44100 = 417.9.
  EXPECT_EQ(f.U16(wf + 24), 417u);
  EXPECT_EQ(as[2].id, FCC("JUNK"));
  std::vector<uint32_t> soundSizes;
  CheckStandardIndex(f, f.U64(as[2].pos + 32), FCC("01wb"), &soundSizes);

  // The data: frames and blocks in arrival order, indexes hidden.
  auto data = Chunks(f, movi->pos + 12, movi->pos + 8 + movi->size);
  size_t video = 0, blocks = 0, junk = 0;
  uint64_t soundBytes = 0;
  for (auto const& c : data) {
    if (c.id == FCC("00dc")) video++;
    if (c.id == FCC("JUNK")) junk++;
    if (c.id == FCC("01wb")) {
      blocks++;
      soundBytes += c.size;
      // blocks already counts the current chunk, so this is false for the last one, which may be
      // shorter.
      if (blocks < soundSizes.size()) {
        EXPECT_EQ(c.size, 417u);
      }
    }
  }
  EXPECT_EQ(video, static_cast<size_t>(frames));
  // The standard indexes of the two streams, which lie inside 'movi' under the 'JUNK' id.
  EXPECT_EQ(junk, 2u);
  EXPECT_EQ(blocks, soundSizes.size());
  EXPECT_EQ(soundBytes, soundLength);
  EXPECT_EQ(static_cast<int64_t>(soundBytes), r.bytes[1]);
  // The hidden indexes get no entry of their own, so only frames and sound blocks are counted.
  CheckLegacyIndex(f, *idx1, video + blocks);
}

TEST(AviSinkManager, LateFirstFrameStartsAtZeroAndGapsGiveEmptyChunks) {
  using Manager = LSinkManager<LOutputStreamFileNotify>;
  std::string path = TempPath("late.avi");
  {
    LCountedPtr<Manager> m(new LSinkManagerFile<LOutputStreamFileNotify>(AviSettings(), path.c_str(), false));
    LImageFormat imf;
    imf.pf = PF_B8G8R8A8;
    imf.iWidth = 63;  // made even by the manager
    imf.iHeight = 48;
    imf.SetDefaultAlignment();
    LVideoSink video = Manager::GetVideoSink(m, LVideoFormat(imf, 25.0, LAspectRatio()));
    ASSERT_FALSE(video->Error());
    ASSERT_TRUE(m->Init());
    for (int t : {400, 440}) {
      LVideoFrame f;
      f.SetFrame(imf, t);
      // Each frame is one flat value, 100 and then 110.
      memset(f.imb.GetData(), t / 4, imf.CalculateBufferSize());
      ASSERT_TRUE(video->WriteFrame(f));
    }
  }
  FileView f(path);
  auto riff = Chunks(f, 12, f.size);
  Chunk const* movi = Find(riff, FCC("LIST"), FCC("movi"));
  ASSERT_TRUE(movi);
  std::vector<bool> filled;
  for (auto const& c : Chunks(f, movi->pos + 12, movi->pos + 8 + movi->size))
    if (c.id == FCC("00dc")) filled.push_back(c.size > 0);
  // Time 0, the picture repeated every 100 ms (3 frames at 25 fps), then 400 and 440 ms.
  EXPECT_EQ(filled, (std::vector<bool>{true, false, false, true, false, false, true, false, false, true, true, true}));
  // The video stream header's data starts at 108: 12 for RIFF, 12 for 'hdrl', 64 for 'avih', 12
  // for 'strl' and 8 for its own chunk header. The length counts empty chunks too: 440 ms is frame
  // 11, so 12 in all.
  EXPECT_EQ(f.U32(108 + 32), 12u);  // the video dwLength
  LAviFormat format;
  ASSERT_TRUE(LGetAviFormat(format, path.c_str()));
  EXPECT_EQ(format.dwWidth, 64u);
  EXPECT_EQ(format.fccHandler, FCC("H264"));
  // FFmpeg gives no packet for an empty chunk, which leaves the six filled ones.
  EXPECT_EQ(Read(path, true).packets[0], 6);
}

// The tests share one file name, and TearDown removes the file even after a fatal assertion has
// ended a test early.
class AviMultiplexer : public ::testing::Test {
 protected:
  std::string path = TempPath("mux.avi");
  void TearDown() override { unlink(path.c_str()); }
};

TEST_F(AviMultiplexer, GapsGiveEmptyChunksAndOddChunksArePadded) {
  {
    // Declared before the multiplexer so that it is destroyed after it and is still open while the
    // file is being finished.
    LOutputStreamFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    LMultiplexerAVI<LOutputStreamFile> mux(out);
    // Sound is stream 1 and video stream 0, whichever is added first. The -1 answers below are for
    // a frame rate that is too low and for a second video stream.
    EXPECT_EQ(mux.AddSoundStream(WAVEFORMATEX{1, 2, 48000, 192000, 4, 16, 0}), 1);
    EXPECT_EQ(mux.AddVideoStream(Bih(64, 48), 0.001), -1);
    EXPECT_EQ(mux.AddVideoStream(Bih(64, 48), 25.0), 0);
    EXPECT_EQ(mux.AddVideoStream(Bih(64, 48), 25.0), -1);
    LMediaPacket p;
    SetPacket(p, 5, 0x11, 0, 1);
    EXPECT_FALSE(mux.WritePacket(p, 0));  // before Init
    ASSERT_TRUE(mux.Init());
    EXPECT_FALSE(mux.WritePacket(p, 2));
    ASSERT_TRUE(mux.WritePacket(p, 0));
    SetPacket(p, 5, 0x22, 1, 0);
    ASSERT_TRUE(mux.WritePacket(p, 0));
    // Time 3 in milliseconds: rescaled to the frame grid, one empty chunk before it.
    SetPacket(p, 7, 0x33, 120, 0, 1, 1000);
    // 120 ms * 25 / 1000 is frame 3. Frames 0 and 1 are written, so frame 2 becomes the empty
    // chunk.
    ASSERT_TRUE(mux.WritePacket(p, 0));
    SetPacket(p, 6, 0x44, 0, 1, 1, 48000);
    ASSERT_TRUE(mux.WritePacket(p, 1));
    LMediaPacket empty;
    // A packet without data is accepted but adds no chunk, as the counts below show.
    EXPECT_TRUE(mux.WritePacket(empty, 0));
  }
  FileView f(path);
  auto riff = Chunks(f, 12, f.size);
  Chunk const* movi = Find(riff, FCC("LIST"), FCC("movi"));
  ASSERT_TRUE(movi);
  auto data = Chunks(f, movi->pos + 12, movi->pos + 8 + movi->size);
  std::vector<uint32_t> sizes;
  for (auto const& c : data)
    if (c.id == FCC("00dc")) sizes.push_back(c.size);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{5, 5, 0, 7}));
  // The pad byte after an odd chunk is zero and not counted.
  EXPECT_EQ(f.Bytes(data[0].pos + 8 + 5, 1)[0], 0u);
  EXPECT_EQ(f.U32(data[0].pos + 8 + 6), FCC("00dc"));
  Chunk const* idx1 = Find(riff, FCC("idx1"));
  ASSERT_TRUE(idx1);
  // Four video chunks, the empty one included, and one sound chunk.
  CheckLegacyIndex(f, *idx1, 5);
  ReadBack r = Read(path, false);
  EXPECT_EQ(r.packets[0], 3);  // the empty chunk is no packet
  EXPECT_EQ(r.bytes[1], 6);
}

TEST_F(AviMultiplexer, Mp3IsCutIntoBlocksWhateverThePacketsAre) {
  {
    LOutputStreamFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    LMultiplexerAVI<LOutputStreamFile> mux(out);
    // The block size 417 is in the 12 extra bytes behind the wfx member, whose last field
    // announces them.
    MPEGLAYER3WAVEFORMAT wf{{0x55, 2, 44100, 16000, 1, 0, 12}, 1, 4, 417, 1, 0};
    ASSERT_EQ(mux.AddSoundStream(wf.wfx), 1);
    ASSERT_EQ(mux.AddVideoStream(Bih(64, 48), 25.0), 0);
    ASSERT_TRUE(mux.Init());
    LMediaPacket p;
    int64_t at = 0;
    // Together 1310 bytes, that is 3 * 417 = 1251 and a rest of 59. No packet ends on a block
    // border.
    for (uint32_t size : {1000u, 300u, 10u}) {
      SetPacket(p, size, 0x5A, at, 1, 1, 44100);
      ASSERT_TRUE(mux.WritePacket(p, 1));
      at += 1152;
    }
  }
  FileView f(path);
  auto riff = Chunks(f, 12, f.size);
  Chunk const* movi = Find(riff, FCC("LIST"), FCC("movi"));
  ASSERT_TRUE(movi);
  std::vector<uint32_t> sizes;
  for (auto const& c : Chunks(f, movi->pos + 12, movi->pos + 8 + movi->size))
    if (c.id == FCC("01wb")) sizes.push_back(c.size);
  // The bytes left in the block at the end are written too.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{417, 417, 417, 59}));
}

TEST_F(AviMultiplexer, ShortWritesAreRefusedAndNotCounted) {
  uint32_t accepted = 0;
  uint32_t refused = 0;
  {
    LOutputStreamFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    LMultiplexerAVI<LOutputStreamFile> mux(out);
    ASSERT_EQ(mux.AddVideoStream(Bih(64, 48), 25.0), 0);
    ASSERT_TRUE(mux.Init());
    // A file-size limit stands in for a full disk.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of this signal would end the process at the limit; ignored, the write
    // just fails.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old value can be restored below.
    small.rlim_cur = 30000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    LMediaPacket p;
    for (int i = 0; i < 20; i++) {
      // A packet takes 8 + 1001 + 1 = 1010 bytes in the file. Without a time it simply follows the
      // one before, so a refused packet leaves no gap to fill with empty chunks.
      SetPacket(p, 1001, 0x10, LMEDIAPACKET_NOTIME, i == 0 ? 1 : 0);
      if (mux.WritePacket(p, 0))
        accepted++;
      else
        refused++;
    }
    // Lifted before the scope ends, because finishing the file writes the index and the sizes.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(mux.uVideoChunks, accepted);
    // A refusal is not final: once there is room again, the next packet is taken.
    ASSERT_TRUE(mux.WritePacket(p, 0));
    accepted++;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(accepted, 1u);
  FileView f(path);
  auto riff = Chunks(f, 12, f.size);
  // The RIFF size reaches exactly to the end of the file, so no remains of refused packets may
  // follow it.
  EXPECT_EQ(f.U32(4), f.size - 8);
  Chunk const* movi = Find(riff, FCC("LIST"), FCC("movi"));
  Chunk const* idx1 = Find(riff, FCC("idx1"));
  ASSERT_TRUE(movi && idx1);
  size_t chunks = 0;
  for (auto const& c : Chunks(f, movi->pos + 12, movi->pos + 8 + movi->size)) chunks += c.id == FCC("00dc");
  EXPECT_EQ(chunks, accepted);
  CheckLegacyIndex(f, *idx1, accepted);
  EXPECT_EQ(Read(path, false).packets[0], accepted);
}

TEST_F(AviMultiplexer, PastTheLegacyLimitOpenDMLTakesOver) {
  struct statvfs fs {};
  ASSERT_EQ(statvfs(getenv("HOME"), &fs), 0);
  uint64_t freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (freeBytes < 3000000000ull) GTEST_SKIP() << "needs 3 GB free in the temporary folder, has " << freeBytes;
  // 1000 sound packets of 1 MiB make 1048576000 bytes, just enough to pass the limit of 1000000000
  // once and produce a single further part.
  const int frames = 1000;
  const uint32_t soundSize = 1 << 20;
  {
    LOutputStreamFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    LMultiplexerAVI<LOutputStreamFile> mux(out);
    ASSERT_EQ(mux.AddSoundStream(WAVEFORMATEX{1, 2, 44100, 176400, 4, 16, 0}), 1);
    ASSERT_EQ(mux.AddVideoStream(Bih(16, 16), 25.0), 0);
    ASSERT_TRUE(mux.Init());
    LMediaPacket v;
    LMediaPacket a;
    // This one packet is written a thousand times with the same time; sound is appended in arrival
    // order.
    SetPacket(a, soundSize, 0x7F, 0, 1, 1, 44100);
    for (int i = 0; i < frames; i++) {
      // Flags 3 on every 25th frame and 4 on the rest must show up as key and non-key entries in
      // the index.
      SetPacket(v, 101, static_cast<uint8_t>(i), i, i % 25 == 0 ? 3 : 4);
      ASSERT_TRUE(mux.WritePacket(v, 0)) << i;
      ASSERT_TRUE(mux.WritePacket(a, 1)) << i;
    }
  }
  FileView f(path);
  ASSERT_GT(f.size, 1000000000u);
  // RIFF 'AVI ' up to the limit, ended by 'idx1', then one 'AVIX' part.
  auto top = Chunks(f, 0, f.size);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].listType, FCC("AVI "));
  // The switch happens before the packet that would pass the limit.
  EXPECT_GT(top[0].size + 8, 1000000000u - 2 * soundSize);
  EXPECT_LT(top[0].size + 8, 1000000000u + 2 * soundSize);
  EXPECT_EQ(top[1].id, FCC("RIFF"));
  EXPECT_EQ(top[1].listType, FCC("AVIX"));
  auto part2 = Chunks(f, top[1].pos + 12, top[1].pos + 8 + top[1].size);
  ASSERT_EQ(part2.size(), 1u);
  EXPECT_EQ(part2[0].listType, FCC("movi"));
  // The RIFF size also counts the 4-byte list type and the 8-byte header of 'movi'.
  EXPECT_EQ(part2[0].size, top[1].size - 12);
  // Ends where the first RIFF ends, not at the end of the file.
  auto first = Chunks(f, 12, top[0].size + 8);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].id, FCC("idx1"));
  Chunk const* hdrl = Find(first, FCC("LIST"), FCC("hdrl"));
  ASSERT_TRUE(hdrl);
  auto hdr = Chunks(f, hdrl->pos + 12, hdrl->pos + 8 + hdrl->size);
  ASSERT_EQ(hdr.size(), 3u);
  // The super indexes are real now and cover every chunk.
  for (int stream = 0; stream < 2; stream++) {
    auto strl = Chunks(f, hdr[1 + stream].pos + 12, hdr[1 + stream].pos + 8 + hdr[1 + stream].size);
    ASSERT_EQ(strl.size(), 3u);
    ASSERT_EQ(strl[2].id, FCC("indx"));
    uint64_t indx = strl[2].pos + 8;
    // Four 32-bit values to an entry: 64-bit position, size and duration, hence the step of 16
    // bytes.
    EXPECT_EQ(f.U16(indx), 4u);
    uint32_t used = f.U32(indx + 4);
    uint32_t id = stream == 0 ? FCC("00dc") : FCC("01wb");
    EXPECT_EQ(f.U32(indx + 8), id);
    ASSERT_GE(used, 1u);
    uint64_t covered = 0;
    uint64_t entries = 0;
    for (uint32_t k = 0; k < used; k++) {
      uint64_t at = f.U64(indx + 24 + 16 * k);
      EXPECT_EQ(f.U32(at), stream == 0 ? FCC("ix00") : FCC("ix01"));
      // The super index counts the 8-byte header of the index chunk, the chunk's own size field
      // does not.
      EXPECT_EQ(f.U32(indx + 24 + 16 * k + 8), f.U32(at + 4) + 8);
      covered += f.U32(indx + 24 + 16 * k + 12);
      std::vector<bool> keys;
      entries += CheckStandardIndex(f, at, id, nullptr, &keys);
      if (stream == 0 && k == 0) {
        EXPECT_TRUE(keys[0] && !keys[1] && keys[25]);
      }
    }
    EXPECT_EQ(entries, static_cast<uint64_t>(frames));
    if (stream == 0)
      EXPECT_EQ(covered, static_cast<uint64_t>(frames));
    else
      EXPECT_EQ(covered, uint64_t{frames} * soundSize / 4);
  }
  ReadBack r = Read(path, false);
  EXPECT_EQ(r.packets[0], frames);
  EXPECT_EQ(r.bytes[0], int64_t{frames} * 101);
  EXPECT_EQ(r.bytes[1], int64_t{frames} * soundSize);
}

// No packet is written, so the headers alone must be enough for LGetAviFormat.
TEST(AviFormat, ReadsTheMainHeaderAndHandler) {
  std::string path = TempPath("format.avi");
  {
    LOutputStreamFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    LMultiplexerAVI<LOutputStreamFile> mux(out);
    BITMAPINFOHEADER b = Bih(64, 48);
    b.biCompression = FCC("tscc");
    ASSERT_EQ(mux.AddVideoStream(b, 25.0), 0);
    ASSERT_TRUE(mux.Init());
  }
  LAviFormat format;
  ASSERT_TRUE(LGetAviFormat(format, path.c_str()));
  EXPECT_EQ(format.dwMicroSecPerFrame, 40000u);
  EXPECT_EQ(format.dwWidth, 64u);
  EXPECT_EQ(format.dwHeight, 48u);
  // The handler comes back in capitals although 'tscc' was given.
  EXPECT_EQ(format.fccHandler, FCC("TSCC"));
  LAviFormat none;
  EXPECT_FALSE(LGetAviFormat(none, (path + ".missing").c_str()));
  // A failed read leaves this value in the handler, which tells it apart from a real code.
  EXPECT_EQ(none.fccHandler, 0xFFFFFFFFu);
}

}  // namespace

}  // namespace encode_avi_test
