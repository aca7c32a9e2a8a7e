/*
 * Decodes and encodes JPEG 2000 in memory through OpenJPEG. A MemoryStream, handed over as user
 * data, stands behind the library's read, write, skip and seek callbacks. Both directions create a
 * codec and a stream, silence the messages, and run the library's steps in a fixed order where the
 * first failure ends the chain. Whatever was created is released at the end, with or without
 * success.
 */
#include <algorithm>
#include <cstring>

#include <openjpeg.h>

#include "image/codecframe.h"
#include "image/codecs/system.h"

namespace {
// Used in one of two ways: pRead with uSize for a fixed block, or pWrite for a growing vector,
// whose own size then counts instead of uSize. The library stream keeps a pointer to this object,
// so it must outlive the stream.
struct MemoryStream {
  const unsigned char* pRead = nullptr;
  std::vector<unsigned char>* pWrite = nullptr;
  uint64_t uSize = 0;
  uint64_t uPosition = 0;
};

uint64_t SizeOf(const MemoryStream& m) { return m.pWrite ? m.pWrite->size() : m.uSize; }

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  uint64_t size = SizeOf(*m);
  // The library expects -1 rather than 0 at the end of the data.
  if (m->uPosition >= size) return static_cast<OPJ_SIZE_T>(-1);
  uint64_t k = std::min<uint64_t>(n, size - m->uPosition);
  memcpy(buffer, (m->pWrite ? m->pWrite->data() : m->pRead) + m->uPosition, k);
  m->uPosition += k;
  return static_cast<OPJ_SIZE_T>(k);
}

OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  uint64_t end = m->uPosition + n;
  if (!m->pWrite || end > 0xFFFFFFF0u) return static_cast<OPJ_SIZE_T>(-1);
  // Writing inside the vector overwrites without shortening it, so a length can be patched after a
  // seek back. Writing beyond its end first fills the gap with zeros.
  if (end > m->pWrite->size()) m->pWrite->resize(end);
  memcpy(m->pWrite->data() + m->uPosition, buffer, n);
  m->uPosition = end;
  return n;
}

// Returns the distance really moved. Reading stops at the end: at position 90 of 100, a skip of 20
// returns 10. Writing may pass the end, and the next WriteFn grows the vector.
OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  int64_t to = static_cast<int64_t>(m->uPosition) + n;
  if (to < 0) return -1;
  if (!m->pWrite && static_cast<uint64_t>(to) > m->uSize) to = static_cast<int64_t>(m->uSize);
  OPJ_OFF_T moved = to - static_cast<int64_t>(m->uPosition);
  m->uPosition = static_cast<uint64_t>(to);
  return moved;
}

OPJ_BOOL SeekFn(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  // Unlike SkipFn, a target past the end of a read block is refused, not shortened.
  if (to < 0 || (!m->pWrite && static_cast<uint64_t>(to) > m->uSize)) return OPJ_FALSE;
  m->uPosition = static_cast<uint64_t>(to);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

opj_stream_t* MakeStream(MemoryStream& m, bool input) {
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  // No free function is given, because the MemoryStream belongs to the caller.
  opj_stream_set_user_data(s, &m, nullptr);
  opj_stream_set_user_data_length(s, SizeOf(m));
  opj_stream_set_read_function(s, ReadFn);
  opj_stream_set_write_function(s, WriteFn);
  opj_stream_set_skip_function(s, SkipFn);
  opj_stream_set_seek_function(s, SeekFn);
  return s;
}

void QuietCodec(opj_codec_t* c) {
  opj_set_info_handler(c, Quiet, nullptr);
  opj_set_warning_handler(c, Quiet, nullptr);
  opj_set_error_handler(c, Quiet, nullptr);
}

// One component's sample as 8 bits.
uint8_t Sample(const opj_image_comp_t& c, uint32_t x, uint32_t y) {
  // A component may be stored at reduced size: with dx = 2, pixels 6 and 7 both read sample 3. The
  // two limits below repeat the last column or row where the picture reaches further than the
  // samples.
  uint32_t cx = x / (c.dx ? c.dx : 1), cy = y / (c.dy ? c.dy : 1);
  if (cx >= c.w) cx = c.w - 1;
  if (cy >= c.h) cy = c.h - 1;
  int64_t v = c.data[static_cast<size_t>(cy) * c.w + cx];
  // Signed samples are centred on 0; adding half the range moves 8-bit -128..127 to 0..255.
  if (c.sgnd) v += int64_t{1} << (c.prec - 1);
  // Deeper samples lose their low bits, 12-bit 4095 becoming 255. Shallower ones are stretched to
  // the full range, so 4-bit 8 gives 8 * 255 / 15 = 136.
  if (c.prec > 8)
    v >>= (c.prec - 8);
  else if (c.prec < 8)
    v = v * 255 / ((int64_t{1} << c.prec) - 1);
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}
}  // namespace

bool LJPEG2000Decode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel) {
  static const unsigned char jp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
  OPJ_CODEC_FORMAT format;
  // The codec must be told the wrapping: a JP2 file opens with a signature box, a bare codestream
  // with its start marker.
  if (size >= 12 && memcmp(data, jp2, 12) == 0)
    format = OPJ_CODEC_JP2;
  else if (size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51)
    format = OPJ_CODEC_J2K;
  else
    return false;
  MemoryStream m;
  m.pRead = data;
  m.uSize = size;
  opj_stream_t* stream = MakeStream(m, true);
  opj_codec_t* codec = opj_create_decompress(format);
  opj_image_t* image = nullptr;
  bool ok = false;
  if (stream && codec) {
    QuietCodec(codec);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &image) && image) {
      // The header gives the picture's corners as unsigned 32-bit values, so the differences are
      // taken in 64 bits and a reversed pair shows as negative. With four components, the default
      // limit allows 8192 x 8192 pixels.
      const int64_t w = static_cast<int64_t>(image->x1) - image->x0, h = static_cast<int64_t>(image->y1) - image->y0;
      // The library decodes every component at 32 bits a sample: bound that too.
      bool sane = image->numcomps >= 1 && image->numcomps <= 4 && w >= 1 && h >= 1 &&
                  w <= kLImageMaxDimension && h <= kLImageMaxDimension &&
                  static_cast<uint64_t>(w * h) * 4 * image->numcomps <= gLImageDecodeMaxBytes;
      if (sane && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)) {
        bool complete = true;
        uint32_t bits = 0;
        for (uint32_t i = 0; i < image->numcomps; ++i) {
          const opj_image_comp_t& c = image->comps[i];
          // These conditions are what Sample relies on: a size of 0 would wrap its edge limits,
          // and the precision range keeps its shifts and its division valid.
          if (!c.data || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31) complete = false;
          bits += c.prec;
        }
        if (complete && LImageCodecNewBuffer(out, w, h, PF_B8G8R8A8)) {
          const uint32_t n = image->numcomps;
          // The channel meaning follows from the count alone: 1 grey, 2 grey and alpha, 3 colour,
          // 4 colour and alpha.
          const bool grey = n < 3;
          const bool alpha = n == 2 || n == 4;
          for (int64_t y = 0; y < h; ++y) {
            unsigned char* p = out.GetData() + static_cast<size_t>(y) * out.imf.nWidthBytes;
            for (int64_t x = 0; x < w; ++x, p += 4) {
              uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
              uint8_t r = Sample(image->comps[0], ux, uy);
              p[2] = r;
              p[1] = grey ? r : Sample(image->comps[1], ux, uy);
              p[0] = grey ? r : Sample(image->comps[2], ux, uy);
              p[3] = alpha ? Sample(image->comps[n - 1], ux, uy) : 255;
            }
          }
          // The sum of the source precisions, so three 8-bit components report 24.
          bitsPerPixel = static_cast<int32_t>(bits);
          ok = true;
        }
      }
    }
  }
  if (image) opj_image_destroy(image);
  if (codec) opj_destroy_codec(codec);
  if (stream) opj_stream_destroy(stream);
  return ok;
}

bool LJPEG2000Encode(const LSystemImageRows& rows, int quality, std::vector<unsigned char>& out) {
  // WriteFn starts at position 0 and never shortens the vector, so old bytes could remain behind a
  // shorter result.
  out.clear();
  const uint32_t n = rows.bAlpha ? 4 : 3;
  opj_image_cmptparm_t parms[4];
  memset(parms, 0, sizeof parms);
  for (uint32_t i = 0; i < n; ++i) {
    parms[i].dx = parms[i].dy = 1;
    parms[i].w = static_cast<OPJ_UINT32>(rows.iWidth);
    parms[i].h = static_cast<OPJ_UINT32>(rows.iHeight);
    parms[i].prec = 8;
    parms[i].sgnd = 0;
  }
  opj_image_t* image = opj_image_create(n, parms, OPJ_CLRSPC_SRGB);
  if (!image) return false;
  // The picture's extent is separate from the component sizes and has to be set as well; x0 and y0
  // stay 0.
  image->x1 = static_cast<OPJ_UINT32>(rows.iWidth);
  image->y1 = static_cast<OPJ_UINT32>(rows.iHeight);
  if (rows.bAlpha) image->comps[3].alpha = 1;
  for (int32_t y = 0; y < rows.iHeight; ++y) {
    const unsigned char* p = rows.pData + static_cast<size_t>(y) * rows.nStride;
    for (int32_t x = 0; x < rows.iWidth; ++x, p += n)
      for (uint32_t i = 0; i < n; ++i) image->comps[i].data[static_cast<size_t>(y) * rows.iWidth + x] = p[i];
  }

  // The library starts with six resolutions; the loop after the rate settings lowers that for
  // small pictures. A shorter side of 5 ends at 3, since 5 >> 2 is 1 but 5 >> 3 is 0.
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.cp_disto_alloc = 1;
  if (quality >= 100 || quality < 0) {
    params.irreversible = 0;
    params.tcp_rates[0] = 0;  // lossless
  } else {
    // Quality 90 keeps about a sixth of the bytes, quality 0 a fiftieth.
    params.irreversible = 1;
    // The rate is a compression ratio: quality 50 gives 1 + 50 * 0.5 = 26.
    params.tcp_rates[0] = 1.0f + (100 - quality) * 0.5f;
  }
  // Each resolution level halves the picture; small pictures have fewer.
  const int32_t smaller = std::min(rows.iWidth, rows.iHeight);
  while (params.numresolution > 1 && (smaller >> (params.numresolution - 1)) == 0) --params.numresolution;

  MemoryStream m;
  m.pWrite = &out;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* stream = MakeStream(m, false);
  bool ok = codec && stream;
  if (ok) {
    QuietCodec(codec);
    ok = opj_setup_encoder(codec, &params, image) && opj_start_compress(codec, image, stream) &&
         opj_encode(codec, stream) && opj_end_compress(codec, stream);
  }
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok;
}
