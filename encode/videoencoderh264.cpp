/*
 * Encodes video frames to H.264 through FFmpeg and hands them out as packets, with either length
 * prefixes or start codes between the units. The constructor opens the encoder, builds an avcC
 * record from its parameter sets and parses that record back into start-coded copies. Encode turns
 * a frame's time into time base ticks, converts the picture and sends it; ReceivePackets drains
 * the encoder after each send and queues the results for GetNextPacket. Flush ends the stream,
 * after which Encode refuses frames. One picture and two byte buffers are reused throughout, so
 * the order of conversion, sending and copying matters.
 */
#include "encode/videoencoderh264.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "image/convert.h"

namespace {

// Grows v to at least n bytes; the contents are kept.
void Reserve(LVector<unsigned char>& v, uint32_t n) {
  // Size is the allocated length, not the bytes in use; callers count those themselves. Growing by
  // at least half keeps repeated appends cheap: from 1000 bytes, a request for 1200 gives 1500 and
  // one for 2000 gives 2000.
  if (v.Size >= n) return;
  uint32_t grown = v.Size + v.Size / 2;
  v.SetSize(grown > n ? grown : n);
}

// Finds the next 00 00 01 at or after i; size when none.
uint32_t FindStartCode(unsigned char const* d, uint32_t size, uint32_t i) {
  while (i + 2 < size) {
    // A third byte above 1 can't be part of a start code at i, i + 1 or i + 2, so all three
    // positions are skipped at once.
    if (d[i + 2] > 1) {
      i += 3;
    } else if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      return i;
    } else {
      i++;
    }
  }
  return size;
}

// Calls f(unit, length) for every unit of an Annex B block.
template <class F>
void ForEachAnnexBUnit(unsigned char const* d, uint32_t size, F f) {
  uint32_t at = FindStartCode(d, size, 0);
  while (at < size) {
    uint32_t begin = at + 3;
    uint32_t next = FindStartCode(d, size, begin);
    uint32_t end = next;
    // Zero bytes before a start code belong to it (4-byte start codes, trailing zeros).
    while (end > begin && d[end - 1] == 0) end--;
    // Stripping zeros loses no data, since an H.264 unit never ends in a zero byte. Units left
    // empty are not reported.
    if (end > begin) f(d + begin, end - begin);
    at = next;
  }
}

// Reads unsigned Exp-Golomb codes from the start of an SPS (emulation bytes removed).
class BitReader {
 public:
  BitReader(unsigned char const* d, uint32_t n) {
    for (uint32_t i = 0; i < n && len < sizeof bytes; i++) {
      // In an SPS, 00 00 03 stands for two zero bytes with an inserted 03, so the 03 is dropped:
      // 00 00 03 01 is read as 00 00 01.
      if (i >= 2 && d[i] == 3 && d[i - 1] == 0 && d[i - 2] == 0) continue;
      bytes[len++] = d[i];
    }
  }
  // Reads the highest bit of a byte first. Reading past the end sets bad, which stays set, so a
  // caller can read several fields and check once.
  uint32_t Bit() {
    if (pos >= len * 8u) {
      bad = true;
      return 0;
    }
    uint32_t b = (bytes[pos / 8] >> (7 - pos % 8)) & 1;
    pos++;
    return b;
  }
  // Counts leading zeros, then reads that many bits after the 1. For 00101, zeros is 2 and the
  // remaining bits 01 give v = 1, so the result is 3 + 1 = 4. The limit of 31 keeps the shift
  // within 32 bits.
  uint32_t UE() {
    int zeros = 0;
    while (!bad && Bit() == 0 && zeros < 31) zeros++;
    uint32_t v = 0;
    for (int i = 0; i < zeros; i++) v = (v << 1) | Bit();
    return (1u << zeros) - 1 + v;
  }
  bool bad = false;

 private:
  // Holds just the beginning of a long SPS; the fields read here are near its start.
  unsigned char bytes[64] = {};
  uint32_t len = 0;
  uint32_t pos = 0;
};

}  // namespace

// The configured count is a wish, capped by the usable processors and the fixed maximum; 0 or less
// asks for all usable ones. With 8 configured and 4 usable, the result is at most 4.
int LVideoEncoderH264Threads(int configured, int usable) {
  usable = std::max(1, usable);
  const int wanted = configured > 0 ? configured : usable;
  return std::max(1, std::min({wanted, usable, kLVideoEncoderH264MaxThreads}));
}

int LVideoEncoderH264UsableProcessors() {
  // The affinity mask counts the processors this process may run on, which can be fewer than the
  // machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Interpolates linearly between the anchors; a lower CRF means better quality. Quality 384 lies
// halfway between 256 and 512, so it gives 29 + 0.5 * (23 - 29) = 26.
double LVideoEncoderH264QualityToCRF(uint32_t quality) {
  // Anchors: least, low, normal (the encoder's own default), high, most.
  static const double kQuality[5] = {0, 256, 512, 768, 1023};
  static const double kCRF[5] = {36, 29, 23, 19, 14};
  if (quality >= 1023) return kCRF[4];
  for (int i = 0; i < 4; i++) {
    if (quality <= kQuality[i + 1]) {
      double f = (quality - kQuality[i]) / (kQuality[i + 1] - kQuality[i]);
      return kCRF[i] + f * (kCRF[i + 1] - kCRF[i]);
    }
  }
  return kCRF[4];
}

// Replaces each start code by a 4-byte big-endian length, so a 5-byte unit is preceded by 00 00 00
// 05. The return value is the number of bytes used; out may be larger. data must not point into
// out, which can move while growing.
uint32_t LH264AnnexBToLengthPrefixed(LVector<unsigned char>& out, unsigned char const* data, uint32_t size) {
  uint32_t used = 0;
  ForEachAnnexBUnit(data, size, [&](unsigned char const* unit, uint32_t n) {
    Reserve(out, used + n + 4);
    out.p[used] = static_cast<unsigned char>(n >> 24);
    out.p[used + 1] = static_cast<unsigned char>(n >> 16);
    out.p[used + 2] = static_cast<unsigned char>(n >> 8);
    out.p[used + 3] = static_cast<unsigned char>(n);
    memcpy(out.p + used + 4, unit, n);
    used += n + 4;
  });
  return used;
}

// Collects the SPS and PPS units, then writes the record in one pass. The units are only pointed
// to, so annexB must stay unchanged until the copies are made. False means that no usable SPS or
// no PPS was found, and out is then untouched.
bool LH264MakeAvcC(LVector<unsigned char>& out, unsigned char const* annexB, uint32_t size) {
  struct Unit {
    unsigned char const* p;
    uint32_t n;
  };
  Unit spsUnits[32];
  Unit ppsUnits[255];
  uint32_t nSPS = 0;
  uint32_t nPPS = 0;
  // Five header bytes plus the SPS count and the PPS count.
  uint32_t total = 7;
  ForEachAnnexBUnit(annexB, size, [&](unsigned char const* unit, uint32_t n) {
    // The record stores unit lengths in 16 bits.
    if (n > 0xFFFF) return;
    int type = unit[0] & 31;
    // The SPS count has five bits in the record, hence at most 31. The minimum of 4 bytes covers
    // the profile and level bytes read below and keeps n - 4 from wrapping.
    if (type == 7 && nSPS < 31 && n >= 4) {
      spsUnits[nSPS++] = {unit, n};
      total += 2 + n;
    } else if (type == 8 && nPPS < 255) {
      ppsUnits[nPPS++] = {unit, n};
      total += 2 + n;
    }
  });
  if (!nSPS || !nPPS) return false;
  unsigned char const* first = spsUnits[0].p;
  uint32_t profile = first[1];
  // For these profiles the record ends with four more bytes: chroma format, two bit depths and a
  // count of SPS extensions.
  bool highProfile = profile == 100 || profile == 110 || profile == 122 || profile == 144;
  uint32_t chroma = 1;
  uint32_t lumaDepth = 0;
  uint32_t chromaDepth = 0;
  if (highProfile) {
    // Skips the unit header and the three profile and level bytes.
    BitReader bits(first + 4, spsUnits[0].n - 4);
    bits.UE();  // seq_parameter_set_id
    chroma = bits.UE();
    // With chroma format 3, a single flag bit comes before the bit depths.
    if (chroma == 3) bits.Bit();
    lumaDepth = bits.UE();
    chromaDepth = bits.UE();
    // Unreadable or out-of-range values fall back to 4:2:0 with 8 bits, as the depths are stored
    // minus 8.
    if (bits.bad || chroma > 3 || lumaDepth > 7 || chromaDepth > 7) {
      chroma = 1;
      lumaDepth = chromaDepth = 0;
    }
    total += 4;
  }
  out.SetSizeNoCopy(total);
  unsigned char* p = out.p;
  *p++ = 1;         // configurationVersion
  *p++ = first[1];  // AVCProfileIndication
  *p++ = first[2];  // profile_compatibility
  *p++ = first[3];  // AVCLevelIndication
  *p++ = 0xFC | 3;  // 4-byte NAL lengths
  *p++ = static_cast<unsigned char>(0xE0 | nSPS);
  for (uint32_t i = 0; i < nSPS; i++) {
    *p++ = static_cast<unsigned char>(spsUnits[i].n >> 8);
    *p++ = static_cast<unsigned char>(spsUnits[i].n);
    memcpy(p, spsUnits[i].p, spsUnits[i].n);
    p += spsUnits[i].n;
  }
  *p++ = static_cast<unsigned char>(nPPS);
  for (uint32_t i = 0; i < nPPS; i++) {
    *p++ = static_cast<unsigned char>(ppsUnits[i].n >> 8);
    *p++ = static_cast<unsigned char>(ppsUnits[i].n);
    memcpy(p, ppsUnits[i].p, ppsUnits[i].n);
    p += ppsUnits[i].n;
  }
  if (highProfile) {
    *p++ = static_cast<unsigned char>(0xFC | chroma);
    *p++ = static_cast<unsigned char>(0xF8 | lumaDepth);
    *p++ = static_cast<unsigned char>(0xF8 | chromaDepth);
    *p++ = 0;  // no SPS extensions
  }
  return true;
}

// Any failure sets bError and leaves early; Encode and Flush then return false.
LVideoEncoderQuickTime::LVideoEncoderQuickTime(LVideoFormat const& format, uint32_t codecType, bool keepLengthPrefix,
                                               uint32_t quality, int averageBitrateKbps, int maxKeyFrameInterval)
    : nCodecType(codecType), bKeepLengthPrefix(keepLengthPrefix), iWidth(format.iWidth), iHeight(format.iHeight) {
  timeBase = LConvertFPStoTimebase(format.fps);
  // The repeat step is 100 ms in ticks, so 3 with a time base of 1/30. When a tick is so long that
  // this rounds to 0, Encode fills no gaps.
  iRepeatStep = LRescaleRational(100, LRational{1, 1000}, timeBase, LROUND_NEAREST);
  // The encoder works on 4:2:0 pictures: even sizes only.
  if (codecType != LFOURCC_AVC1 || iWidth < 2 || iHeight < 2 || (iWidth & 1) || (iHeight & 1)) {
    bError = true;
    return;
  }
  const AVCodec* codec = LFF_avcodec_find_encoder(AV_CODEC_ID_H264);
  pCodec = codec ? LFF_avcodec_alloc_context3(codec) : nullptr;
  pPacket = LFF_av_packet_alloc();
  pPicture = LFF_avcodec_alloc_frame();
  if (!pCodec || !pPacket || !pPicture) {
    bError = true;
    return;
  }
  pCodec->width = iWidth;
  pCodec->height = iHeight;
  pCodec->pix_fmt = AV_PIX_FMT_YUV420P;
  pCodec->time_base = AVRational{timeBase.num, timeBase.den};
  pCodec->framerate = AVRational{timeBase.den, timeBase.num};
  // The parameter sets go into the record, not into every key frame.
  pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  pCodec->max_b_frames = 0;  // no frame reordering
  pCodec->gop_size = maxKeyFrameInterval > 0 ? maxKeyFrameInterval : 250;
  pCodec->thread_count =
      LVideoEncoderH264Threads(LFFMPEGManager::iThreadsCount.load(), LVideoEncoderH264UsableProcessors());
  // Speed for live capture over the last few per cent of size.
  LFF_av_opt_set(pCodec->priv_data, "preset", "veryfast", 0);
  LFF_av_opt_set(pCodec->priv_data, "forced-idr", "1", 0);
  // A positive bitrate takes over and quality is ignored.
  if (averageBitrateKbps > 0) {
    pCodec->bit_rate = static_cast<int64_t>(averageBitrateKbps) * 1000;
  } else {
    char crf[32];
    snprintf(crf, sizeof crf, "%.2f", LVideoEncoderH264QualityToCRF(quality));
    LFF_av_opt_set(pCodec->priv_data, "crf", crf, 0);
  }
  // The parameter sets are available in extradata only once the encoder is open, so the record is
  // built and parsed here. Parsing fills the start-coded copies that ConvertFrameToBSF puts before
  // key frames.
  if (LFF_avcodec_open(pCodec, codec) < 0 || !pCodec->extradata ||
      !LH264MakeAvcC(avcC, pCodec->extradata, static_cast<uint32_t>(pCodec->extradata_size)) ||
      !ParseAVCDecoderConfigurationRecord(this, avcC.p, avcC.Size)) {
    bError = true;
    return;
  }
  pPicture->format = AV_PIX_FMT_YUV420P;
  pPicture->width = iWidth;
  pPicture->height = iHeight;
  if (LFF_av_frame_get_buffer(pPicture, 0) < 0) bError = true;
}

LVideoEncoderQuickTime::~LVideoEncoderQuickTime() {
  LFF_avcodec_free_context(&pCodec);
  LFF_av_packet_free(&pPacket);
  LFF_avcodec_free_frame(&pPicture);
  LFF_sws_freeContext(pScale);
  queue.clear();
}

// Reads an avcC record into sps and pps, each entry preceded by a 4-byte start code. Every length
// is checked against size before use, and a truncated record returns false.
bool LVideoEncoderQuickTime::ParseAVCDecoderConfigurationRecord(LVideoEncoderQuickTime* enc,
                                                                unsigned char const* record, uint32_t size) {
  if (!enc || !record || size < 7) return false;
  // The low two bits hold the length size minus one, so 3 means 4 bytes.
  enc->nNALLengthSize = static_cast<uint8_t>((record[4] & 3) + 1);
  uint32_t at = 5;
  // The SPS entries first, then the PPS entries in the same form.
  for (int pass = 0; pass < 2; pass++) {
    LVector<unsigned char>& dst = pass == 0 ? enc->sps : enc->pps;
    uint16_t& length = pass == 0 ? enc->nSPSLength : enc->nPPSLength;
    length = 0;
    if (at >= size) return false;
    uint32_t count = pass == 0 ? (record[at] & 31) : record[at];
    at++;
    for (uint32_t i = 0; i < count; i++) {
      if (at + 2 > size) return false;
      uint32_t n = (static_cast<uint32_t>(record[at]) << 8) | record[at + 1];
      at += 2;
      if (at + n > size) return false;
      // The total is kept in 16 bits; an entry that would overflow it is skipped, yet at still
      // moves past it.
      if (n && length + 4u + n <= 0xFFFF) {
        static const unsigned char kStart[4] = {0, 0, 0, 1};
        Reserve(dst, length + 4u + n);
        memcpy(dst.p + length, kStart, 4);
        memcpy(dst.p + length + 4, record + at, n);
        length = static_cast<uint16_t>(length + 4 + n);
      }
      at += n;
    }
  }
  return true;
}

// Turns length-prefixed units into start-coded ones and returns the bytes used in out. Key frames
// get the SPS and PPS in front, because the encoder keeps them out of the stream and a decoder
// starting there needs them.
uint32_t LVideoEncoderQuickTime::ConvertFrameToBSF(LVector<unsigned char>& out, LVideoEncoderQuickTime* enc,
                                                   unsigned char const* data, uint32_t size, bool keyFrame) {
  if (!enc) return 0;
  uint32_t used = 0;
  if (keyFrame) {
    Reserve(out, enc->nSPSLength + enc->nPPSLength);
    if (enc->nSPSLength) memcpy(out.p, enc->sps.p, enc->nSPSLength);
    if (enc->nPPSLength) memcpy(out.p + enc->nSPSLength, enc->pps.p, enc->nPPSLength);
    used = enc->nSPSLength + enc->nPPSLength;
  }
  uint32_t lengthSize = enc->nNALLengthSize;
  // 64 bits, so that adding a large n from the data can't wrap round the check against size.
  uint64_t at = 0;
  while (at + lengthSize <= size) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < lengthSize; i++) n = (n << 8) | data[at + i];
    if (at + lengthSize + n > size) break;
    at += lengthSize;
    Reserve(out, used + 3 + n);
    out.p[used] = 0;
    out.p[used + 1] = 0;
    out.p[used + 2] = 1;
    memcpy(out.p + used + 3, data + at, n);
    used += 3 + n;
    at += n;
  }
  return used;
}

bool LVideoEncoderConvertBGRAToYUV420P(LImageBuffer const& src, uint8_t* const planes[3], int const strides[3]) {
  if (!planes[0] || !planes[1] || !planes[2] || strides[0] <= 0 || strides[1] <= 0 || strides[2] <= 0) return false;
  // The planes are lent to a picture of their own for the converter.
  unsigned char* lent[3] = {planes[0], planes[1], planes[2]};
  LImageFormat f;
  f.pf = PF_YUV420P;
  f.iWidth = src.imf.iWidth;
  f.iHeight = src.imf.iHeight;
  f.nWidthBytes = static_cast<uint32_t>(strides[0]);
  f.nWidthBytesPlanarU = static_cast<uint32_t>(strides[1]);
  f.nWidthBytesPlanarV = static_cast<uint32_t>(strides[2]);
  f.iBufferEncoding = 1;
  auto* store = new LImageBufferStore;
  // pData points to the local table of plane pointers, not to pixels, so dst must not outlive this
  // call.
  store->pData = reinterpret_cast<unsigned char*>(lent);
  LImageBuffer dst;
  dst.AllocateNewStore(f, store);
  if (src.imf.iBufferEncoding != 0 || !LConvertCheck(dst, PF_YUV420P, src, PF_B8G8R8A8)) return false;
  LConvertB8G8R8A8ToYUV420P<LConvertRGBToYUV420PBase>(dst, src);
  return true;
}

// Fills pPicture by one of two routes: the direct converter for BGRA of the encoder's size, or the
// scaler for other supported formats and sizes. False also covers pictures without data.
bool LVideoEncoderQuickTime::ConvertPicture(LVideoFrame const& frame) {
  LImageFormat const& imf = frame.imb.imf;
  // Screen pictures of the encoder's own size: the own converter, several
  // times cheaper than the scaler's and of the same video-range result.
  if (imf.pf == PF_B8G8R8A8 && imf.iWidth == iWidth && imf.iHeight == iHeight && imf.iBufferEncoding == 0 &&
      frame.imb.GetData()) {
    // The encoder may still hold the last picture: never write into it.
    if (LFF_av_frame_make_writable(pPicture) < 0) return false;
    return LVideoEncoderConvertBGRAToYUV420P(frame.imb, pPicture->data, pPicture->linesize);
  }
  AVPixelFormat src = LFFMPEGPixelFormatFromImage(imf.pf);
  if (src == AV_PIX_FMT_NONE || imf.iBufferEncoding != 0 || !frame.imb.GetData()) return false;
  // The scaler is kept between frames and rebuilt only when the source's pixel format or size
  // changes.
  if (!pScale || iScaleSource[0] != imf.pf || iScaleSource[1] != imf.iWidth || iScaleSource[2] != imf.iHeight) {
    LFF_sws_freeContext(pScale);
    pScale = LFF_sws_getContext(imf.iWidth, imf.iHeight, src, iWidth, iHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    iScaleSource[0] = pScale ? imf.pf : -1;
    iScaleSource[1] = imf.iWidth;
    iScaleSource[2] = imf.iHeight;
    if (!pScale) return false;
  }
  // The encoder may still hold the last picture: never write into it.
  if (LFF_av_frame_make_writable(pPicture) < 0) return false;
  const uint8_t* planes[3] = {};
  int strides[3] = {};
  if (imf.pf == PF_YUV420P) {
    planes[0] = frame.imb.GetData();
    planes[1] = frame.imb.GetFirstScanLineU();
    planes[2] = frame.imb.GetFirstScanLineV();
    strides[0] = static_cast<int>(imf.nWidthBytes);
    strides[1] = static_cast<int>(imf.nWidthBytesPlanarU);
    strides[2] = static_cast<int>(imf.nWidthBytesPlanarV);
  } else if (imf.bUpsideDown) {
    // Starting at the last line with a negative stride makes the scaler read the picture the other
    // way up.
    planes[0] = frame.imb.GetLastScanLine();
    strides[0] = -static_cast<int>(imf.nWidthBytes);
  } else {
    planes[0] = frame.imb.GetData();
    strides[0] = static_cast<int>(imf.nWidthBytes);
  }
  return LFF_sws_scale(pScale, planes, strides, 0, imf.iHeight, pPicture->data, pPicture->linesize) > 0;
}

bool LVideoEncoderQuickTime::SendPicture(int64_t pts, bool forceKeyFrame) {
  pPicture->pts = pts;
  // Set on every send because pPicture is reused; otherwise one forced key frame would force all
  // that follow.
  pPicture->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (LFF_avcodec_send_frame(pCodec, pPicture) < 0) return false;
  return ReceivePackets();
}

// Takes packets until the encoder wants more input (EAGAIN) or has ended (EOF), which both count
// as success. Each picture may yield no packet or several.
bool LVideoEncoderQuickTime::ReceivePackets() {
  for (;;) {
    int r = LFF_avcodec_receive_packet(pCodec, pPacket);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    bool key = (pPacket->flags & AV_PKT_FLAG_KEY) != 0;
    // The length-prefixed form is made in both cases, since ConvertFrameToBSF starts from it.
    uint32_t n = LH264AnnexBToLengthPrefixed(lengthPrefixed, pPacket->data, static_cast<uint32_t>(pPacket->size));
    auto out = std::make_unique<LMediaPacket>();
    out->iPTS = pPacket->pts;
    out->iDTS = pPacket->dts;
    out->iTimeBaseNum = timeBase.num;
    out->iTimeBaseDen = timeBase.den;
    out->nFlags = key ? LVIDEOENCODER_FLAGS_I : LVIDEOENCODER_FLAGS_P;
    unsigned char const* bytes = lengthPrefixed.p;
    if (!bKeepLengthPrefix) {
      n = ConvertFrameToBSF(startCoded, this, lengthPrefixed.p, n, key);
      bytes = startCoded.p;
    }
    if (n) {
      // The packet needs its own copy because the conversion buffers are overwritten by the next
      // one.
      uint8_t* data = new uint8_t[n];
      memcpy(data, bytes, n);
      out->SetData(data, n);
    }
    LFF_av_packet_unref(pPacket);
    Queue(std::move(out));
  }
}

void LVideoEncoderQuickTime::Queue(std::unique_ptr<LMediaPacket> packet) { queue.push_back(std::move(packet)); }

bool LVideoEncoderQuickTime::Encode(LVideoFrame const& frame, bool forceKeyFrame) {
  if (bError || bFlushed || !frame.IsValid()) return false;
  // With a time base of 1/30, frames at 100 ms and 110 ms both round to tick 3, so the second is
  // dropped and still reported as success.
  int64_t t = LRescaleRational(frame.iTime, LRational{1, 1000}, timeBase, LROUND_NEAREST);
  // Two frames in one time slot: the first stays.
  if (t <= iLastDisplayTime) return true;
  // A gap longer than the repeat step is filled with the last picture.
  if (iLastDisplayTime >= 0 && iRepeatStep > 0 && t > iLastDisplayTime + iRepeatStep) {
    // This must run before ConvertPicture, while pPicture still holds the last picture. With the
    // last frame at tick 10, a step of 3 and a new one at 20, repeats go out at 13, 16 and 19.
    for (int64_t r = iLastDisplayTime + iRepeatStep; r < t; r += iRepeatStep)
      if (!SendPicture(r, false)) return false;
  }
  if (!ConvertPicture(frame)) return false;
  if (!SendPicture(t, forceKeyFrame)) return false;
  // Moved on only after a successful send, so the next frame is measured from the last real one.
  iLastDisplayTime = t;
  return true;
}

bool LVideoEncoderQuickTime::Flush() {
  if (bError) return false;
  if (bFlushed) return true;
  bFlushed = true;
  // A null frame tells the encoder that no more input comes, and it then gives out what it still
  // holds.
  if (LFF_avcodec_send_frame(pCodec, nullptr) < 0) return false;
  return ReceivePackets();
}

// Hands out packets in encoding order, one per call. The bytes move to the caller's packet rather
// than being copied, so the pointer in p is cleared afterwards.
bool LVideoEncoderQuickTime::GetNextPacket(LMediaPacket& packet) {
  if (queue.empty()) return false;
  std::unique_ptr<LMediaPacket> p = std::move(queue.front());
  queue.pop_front();
  bool ok = false;
  if (p->pData) {
    packet.iPTS = p->iPTS;
    packet.iDTS = p->iDTS;
    packet.nFlags = p->nFlags;
    packet.iTimeBaseNum = timeBase.num;
    packet.iTimeBaseDen = timeBase.den;
    packet.SetData(p->pData, p->nSize);
    p->pData = nullptr;
    ok = packet.nSize > 0;
  }
  return ok;
}
