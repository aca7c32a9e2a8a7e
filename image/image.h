#pragma once
// The image facade: new, copy, resize, draw, load and save pictures; the codec
// table, the extension table, the in-memory encodings and the two dispatchers
// that hand a load or a save to the codec an id names.
#include <cstdint>

#include "base/gen/array.h"
#include "base/gen/process.h"
#include "base/gen/stream.h"
#include "image/imagebuffer.h"

// Codec ids are rows of this table.
struct LImageCodecInfo {
  const char* szIdentifier;
  const char* szName;
  const char* szDescription;
  uint8_t bCanLoad;
  uint8_t bCanSave;
  uint8_t bHasSettings;
  uint8_t bFlag4;
  int32_t iReserved;
};
constexpr int kLImageCodecCount = 26;
extern const LImageCodecInfo arImageCodecInfo[kLImageCodecCount];

struct LImageCodecFileExtInfo {
  const char* szExtension;  // with its dot, lower case
  int32_t iCodec;
};
constexpr int kLImageCodecFileExtCount = 36;
extern const LImageCodecFileExtInfo arImageCodecFileExtInfo[kLImageCodecFileExtCount];

// The direction a codec question is about.
enum LImageIOType : int32_t {
  LImageIOTypeLoad = 2,
  LImageIOTypeSave = 3,
};

class LImageCodec {
 public:
  int32_t iCodec = -1;

  LImageCodec() = default;
  explicit LImageCodec(int id) : iCodec(id) {}
  bool InitFromFilePath(const char* path);
  bool IsImplemented(LImageIOType type) const;
};

// Lets a caller forbid codecs; null allows every codec.
class LImageCodecVetoer {
 public:
  virtual bool AllowCodec(int codec, LImageIOType type) = 0;

 protected:
  ~LImageCodecVetoer() = default;
};

class LCODEC_JPEG_EncodeSettings {
 public:
  int32_t iQuality = 100;
  int GetQuality() const { return iQuality; }
  void SetQuality(int q) { iQuality = static_cast<unsigned>(q) < 101u ? q : 100; }
};

class LCODEC_JPEG2000_EncodeSettings {
 public:
  int32_t iMode = 1;  // 0 saves at quality 100
  int32_t iQuality = 90;
  int GetMode() const { return iMode; }
  int GetQuality() const { return iQuality; }
};

class LCODEC_BMP_EncodeSettings {
 public:
  int32_t iPixelFormat = 0;  // 0 writes 24 bits per pixel, 1 writes 32
  LPixelColour background{255, 255, 255, 255};
  int GetPixelFormat() const { return iPixelFormat; }
  LPixelColour GetBackgroundColour() const { return background; }
};

class LCODEC_PNM_EncodeSettings {
 public:
  int32_t iFileType = 5;   // raw PPM
  int32_t iThreshold = 32;  // black and white for PBM
};

struct LImageEncodeSettings {
  LCODEC_JPEG_EncodeSettings jpeg;
  LCODEC_JPEG2000_EncodeSettings jpeg2000;
  LCODEC_BMP_EncodeSettings bmp;
  LCODEC_PNM_EncodeSettings pnm;
};

// A paint surface of the window layer. The facade hands it a picture in
// B8G8R8A8, top row first; opaque means its alpha bytes are to be ignored.
class LImageDrawContext {
 public:
  virtual void DrawImage(const LImageBuffer& image, int x, int y, bool opaque, float alpha) = 0;

 protected:
  ~LImageDrawContext() = default;
};

class LImage {
 public:
  enum Encoding : int32_t {
    JPEG = 0,
    BMP = 1,
    GIF = 2,
    PCX = 3,
    PNG = 4,
    PNM = 5,
    PSD = 6,
    RAS = 7,
    TGA = 8,
    TIFF = 9,
    WBMP = 10,
  };
  enum ResizeFilter : int32_t {
    ResizeNearest = 0,
    ResizeBilinear = 1,
  };

  static int Load(LImageBuffer& out, const char* path, unsigned int lockTimeoutMs);
  static bool Save(const LImageBuffer& image, const char* path, const LImageEncodeSettings& settings,
                   unsigned int lockTimeoutMs);
  static int Load(LImageBuffer& out, const void* data, unsigned long size, Encoding encoding);
  static void Save(const LImageBuffer& image, LSizedArray<unsigned char>& out, Encoding encoding,
                   const LImageEncodeSettings& settings);
  static void Save(const LImageBuffer& image, LSizedArray<unsigned char>& out, Encoding encoding);
  static int LoadResource(LImageBuffer& out, int id, Encoding encoding);
  static bool IsLoadableImageName(const char* name);

  static void New(LImageBuffer& buffer, int width, int height, pixelformat_t pf);
  static LProcessResult Copy(LProcessInterface& pi, const LImageBuffer& src, LImageBuffer& dst, int dstX, int dstY,
                             int srcX, int srcY, int width, int height);
  static LProcessResult Copy(const LImageBuffer& src, LImageBuffer& dst, int dstX, int dstY, int srcX, int srcY,
                             int width, int height);
  static LProcessResult Resize(LProcessInterface& pi, const LImageBuffer& src, LImageBuffer& dst, int srcX, int srcY,
                               int srcWidth, int srcHeight, int dstWidth, int dstHeight, bool keepAspect,
                               ResizeFilter filter);
  static LProcessResult Resize(const LImageBuffer& src, LImageBuffer& dst, int srcX, int srcY, int srcWidth,
                               int srcHeight, int dstWidth, int dstHeight, bool keepAspect, ResizeFilter filter);
  static LProcessResult Resize(LProcessInterface& pi, const LImageBuffer& src, LImageBuffer& dst, int dstWidth,
                               int dstHeight, bool keepAspect, ResizeFilter filter);
  static LProcessResult Resize(const LImageBuffer& src, LImageBuffer& dst, int dstWidth, int dstHeight,
                               bool keepAspect, ResizeFilter filter);

  static void Draw(LImageDrawContext* context, const LImageBuffer& image, int x, int y);
  static void AlphaDraw(LImageDrawContext* context, const LImageBuffer& image, int x, int y, double alpha);
};

int LImageGetCodecFromEncoding(LImage::Encoding encoding);

// The picture as the window layer takes it: B8G8R8A8, top row first, rows
// packed. Only B8G8R8A8, B8G8R8 and B5G5R5X1 pictures make one; opaque sets
// every alpha byte to 255. False (out destroyed) for other formats.
bool LImageMakeUprightImage(const LImageBuffer& image, bool opaque, LImageBuffer& out);

// Request objects; the caller owns what they refer to.
struct LProcessImageLoadFile {
  char szPath[260];
  uint32_t uLockTimeoutMs;
  LImageCodecVetoer* pVetoer;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;

  LProcessImageLoadFile(const char* path, uint32_t ms, LImageCodecVetoer* vetoer, LImageBuffer& out);
};

struct LProcessImageSaveFile {
  const LImageBuffer& image;
  char szPath[260];
  const LImageEncodeSettings& settings;
  uint32_t uLockTimeoutMs;
  LImageCodecVetoer* pVetoer;

  LProcessImageSaveFile(const LImageBuffer& img, const char* path, const LImageEncodeSettings& s, uint32_t ms,
                        LImageCodecVetoer* vetoer);
};

template <class S>
struct LProcessImageLoad {
  S& stream;
  int32_t iCodec;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;

  LProcessImageLoad(S& s, int codec, LImageBuffer& out) : stream(s), iCodec(codec), image(out) {}
};

template <class S>
struct LProcessImageSave {
  const LImageBuffer& image;
  int32_t iCodec;
  const LImageEncodeSettings& settings;
  S& stream;

  LProcessImageSave(const LImageBuffer& img, int codec, const LImageEncodeSettings& s, S& out)
      : image(img), iCodec(codec), settings(s), stream(out) {}
};

LProcessResult Process(LProcessInterface& pi, LProcessImageLoadFile& job);
LProcessResult Process(LProcessInterface& pi, LProcessImageSaveFile& job);
// Built for LInputStreamFile and LInputStreamBuffer, LOutputStreamFile and LOutputStreamByteArray.
template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessImageLoad<S>& job);
template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessImageSave<S>& job);
