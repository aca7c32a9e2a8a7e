#pragma once
// Image processors: the pixel-type dispatch, the per-pixel loops and the colour effects.
// A processor object is used by one thread at a time; the settings of the effects may be
// changed from another thread, and every picture is processed with one snapshot of them.
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "base/gen/array.h"
#include "base/gen/process.h"
#include "image/imagebuffer.h"
#include "image/imageiterator.h"
#include "image/pixelstructs.h"

template <class P>
struct LPixelTypeCode;
template <> struct LPixelTypeCode<LPFB8G8R8A8> { static constexpr int value = PF_B8G8R8A8; };
template <> struct LPixelTypeCode<LPFB8G8R8> { static constexpr int value = PF_B8G8R8; };
template <> struct LPixelTypeCode<LPFB5G6R5> { static constexpr int value = PF_B5G6R5; };
template <> struct LPixelTypeCode<LPFB5G5R5A1> { static constexpr int value = PF_B5G5R5A1; };
template <> struct LPixelTypeCode<LPFB5G5R5X1> { static constexpr int value = PF_B5G5R5X1; };

// True when the picture has pixels and every row holds width pixels of the given size,
// so a processor walking its rows stays inside the picture.
bool LImageRowsHold(LImageBuffer const& image, uint32_t bytesPerPixel);
// Both pictures hold rows of the same size and format.
bool LImageSameShape(LImageBuffer const& a, LImageBuffer const& b, uint32_t bytesPerPixel);

// Calls f with a null pointer of the pixel type of the RGB codes 0 to 4; 2 for other codes.
template <class F>
LProcessResult LDispatchPixelType(int pf, F&& f) {
  switch (pf) {
    case PF_B8G8R8A8: return f(static_cast<LPFB8G8R8A8*>(nullptr));
    case PF_B8G8R8: return f(static_cast<LPFB8G8R8*>(nullptr));
    case PF_B5G6R5: return f(static_cast<LPFB5G6R5*>(nullptr));
    case PF_B5G5R5A1: return f(static_cast<LPFB5G5R5A1*>(nullptr));
    case PF_B5G5R5X1: return f(static_cast<LPFB5G5R5X1*>(nullptr));
    default: return 2;
  }
}

// In place, without progress: formats other than 0 to 4 are left untouched.
template <class T>
void LApplyImageProcess(LImageBuffer& image, T& proc) {
  LProcessInterfaceVoid pi;
  LDispatchPixelType(image.imf.pf, [&](auto* tag) -> LProcessResult {
    using P = std::remove_pointer_t<decltype(tag)>;
    return proc.template ProcessImage<P>(pi, image);
  });
}

// Source into destination, chosen by the source's format; 2 for formats above 4.
template <class T>
LProcessResult LApplyImageProcess(LImageBuffer& dst, LImageBuffer const& src, T& proc, LProcessInterface& pi) {
  return LDispatchPixelType(src.imf.pf, [&](auto* tag) -> LProcessResult {
    using P = std::remove_pointer_t<decltype(tag)>;
    return proc.template ProcessImage<P>(pi, dst, src);
  });
}

// Source into destination without progress: only when both pictures are valid.
template <class T>
void LApplyImageProcess(LImageBuffer& dst, LImageBuffer const& src, T& proc) {
  if (!src.IsValid() || !dst.IsValid()) return;
  LProcessInterfaceVoid pi;
  LApplyImageProcess<T>(dst, src, proc, pi);
}

// A processor may offer a whole-row form (vectorised); otherwise pixels go one by one.
template <class P, class T>
inline void LPixApplyEffectRow(const T& proc, const P* in, P* out, int n) {
  if constexpr (requires { proc.ApplyRow(in, out, n); }) {
    proc.ApplyRow(in, out, n);
  } else {
    for (int i = 0; i < n; ++i) proc.LPixApplyEffect(in[i], out[i]);
  }
}

template <class P, class T>
LProcessResult ProcessImagePixelEffect(const T& proc, LImageBuffer& image, LProcessInterface& pi) {
  pi.SetProgress(0.0);
  if (!LImageRowsHold(image, sizeof(P))) return 0;
  const int height = image.imf.iHeight;
  const int width = image.imf.iWidth;
  const int step = height / 10;
  int next = step;
  int done = 0;
  for (LImageScanlineIterator it(image, 0); it.IsInside(); it.Next()) {
    if (pi.IsToStop()) return 1;
    P* row = reinterpret_cast<P*>(it.Get());
    LPixApplyEffectRow<P>(proc, row, row, width);
    ++done;
    if (done > next) {
      next = step + done;
      pi.SetProgress(static_cast<double>(done) / height);
    }
  }
  return 0;
}

// Source into destination of the same size and format; 2 when they differ.
template <class P, class T>
LProcessResult ProcessImagePixelEffect(const T& proc, LImageBuffer& dst, LImageBuffer const& src,
                                       LProcessInterface& pi) {
  if (!LImageSameShape(dst, src, sizeof(P))) return 2;
  const int height = src.imf.iHeight;
  const int width = src.imf.iWidth;
  const int step = height / 10;
  int next = step;
  int done = 0;
  LImageScanlineConstIterator s(src, 0);
  LImageScanlineIterator d(dst, 0);
  for (; s.IsInside() && d.IsInside(); s.Next(), d.Next()) {
    if (pi.IsToStop()) return 1;
    LPixApplyEffectRow<P>(proc, reinterpret_cast<const P*>(s.Get()), reinterpret_cast<P*>(d.Get()), width);
    ++done;
    if (done > next) {
      next = step + done;
      pi.SetProgress(static_cast<double>(done) / height);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Brightness, contrast and gamma.

unsigned char LBCGCalcEffect(unsigned char value, int brightness, const double& contrastFactor, const double& exponent);
LPFB5G6R5 LBCGCalcEffectRGB(const LPFB5G6R5& value, int brightness, const double& contrastFactor,
                            const double& exponent);

// The settings are written by the main thread and read by the thread that processes
// frames: a sequence counter lets the reader take all three as one consistent snapshot.
class LImageProcessBCGBase {
 public:
  struct Values {
    int32_t brightness = 0;
    int32_t contrast = 0;
    double gamma = 1.0;
    bool operator==(const Values&) const = default;
  };

  std::atomic<bool> bChanged{true};

  LImageProcessBCGBase() = default;
  LImageProcessBCGBase(const LImageProcessBCGBase&) = delete;
  LImageProcessBCGBase& operator=(const LImageProcessBCGBase&) = delete;

  // One writer at a time (the thread that owns the settings).
  void SetValues(Values const& v);
  Values GetValues() const;
  // Clamps brightness to -255..255, contrast to -100..100 and gamma to 0.1..5.0, stores
  // what differs from the current values and sets the changed flag for it.
  void UpdateSettings(int brightness, int contrast, double gamma);

 private:
  std::atomic<uint32_t> nSequence{0};
  std::atomic<int32_t> iBrightness{0};
  std::atomic<int32_t> iContrast{0};
  std::atomic<double> dGamma{1.0};
};

class LImgProBCG : public LImageProcessBCGBase {
 public:
  bool bByteTable = true;  // which table is current
  LArray<unsigned char> arByteTable;
  LArray<unsigned short> arWordTable;

  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image);
  void UpdateTables(bool byteTables);

  void LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) const;
  void LPixApplyEffect(const LPFB8G8R8& in, LPFB8G8R8& out) const;
  void LPixApplyEffect(const LPFB5G6R5& in, LPFB5G6R5& out) const;
  void LPixApplyEffect(const LPFB5G5R5A1& in, LPFB5G5R5A1& out) const;
  void LPixApplyEffect(const LPFB5G5R5X1& in, LPFB5G5R5X1& out) const;
  void ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const;

 private:
  bool bTableBuilt = false;
  Values tableValues;
  void UpdateTables(bool byteTables, Values const& v);
};

// ---------------------------------------------------------------------------
// Sepia, black and white, negative.

class LImageProcessSepia {
 public:
  std::atomic<double> dFactor{1.0};  // 0 leaves the picture, 1 full sepia

  // The per-picture form: the factor read once.
  struct Frame {
    double s;
    void LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) const;
    void LPixApplyEffect(const LPFB8G8R8& in, LPFB8G8R8& out) const;
    template <class P>
    void LPixApplyEffect(const P& in, P& out) const {
      LPFB8G8R8 c;
      c.Set(in);
      LPixApplyEffect(c, c);
      out.Set(c);
    }
    void ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const;
  };

  template <class P>
  void LPixApplyEffect(const P& in, P& out) const {
    Frame{dFactor.load(std::memory_order_relaxed)}.LPixApplyEffect(in, out);
  }
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
    return ProcessImagePixelEffect<P>(Frame{dFactor.load(std::memory_order_relaxed)}, image, pi);
  }
};

class LImageProcessBlackAndWhite {
 public:
  static void LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) {
    const uint8_t g = static_cast<uint8_t>((76 * in.red + 155 * in.green + 25 * in.blue) >> 8);
    out.blue = out.green = out.red = g;
    out.alpha = in.alpha;
  }
  static void LPixApplyEffect(const LPFB8G8R8& in, LPFB8G8R8& out) {
    const uint8_t g = static_cast<uint8_t>((76 * in.red + 155 * in.green + 25 * in.blue) >> 8);
    out.blue = out.green = out.red = g;
  }
  template <class P>
  static void LPixApplyEffect(const P& in, P& out) {
    LPFB8G8R8 c;
    c.Set(in);
    LPixApplyEffect(c, c);
    out.Set(c);
  }
  void ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const;

  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
    return ProcessImagePixelEffect<P>(*this, image, pi);
  }
};

class LImgProNegative {
 public:
  void LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) const {
    const LPFB8G8R8A8 c = in;
    out.blue = static_cast<uint8_t>(255 - c.blue);
    out.green = static_cast<uint8_t>(255 - c.green);
    out.red = static_cast<uint8_t>(255 - c.red);
    out.alpha = c.alpha;
  }
  void LPixApplyEffect(const LPFB8G8R8& in, LPFB8G8R8& out) const {
    const LPFB8G8R8 c = in;
    out.blue = static_cast<uint8_t>(255 - c.blue);
    out.green = static_cast<uint8_t>(255 - c.green);
    out.red = static_cast<uint8_t>(255 - c.red);
  }
  void LPixApplyEffect(const LPFB5G6R5& in, LPFB5G6R5& out) const { out.w = static_cast<uint16_t>(in.w ^ 0xFFFF); }
  void LPixApplyEffect(const LPFB5G5R5A1& in, LPFB5G5R5A1& out) const { out.w = static_cast<uint16_t>(in.w ^ 0x7FFF); }
  void LPixApplyEffect(const LPFB5G5R5X1& in, LPFB5G5R5X1& out) const {
    out.w = static_cast<uint16_t>((out.w & 0x8000) | ((in.w ^ 0x7FFF) & 0x7FFF));
  }
  void ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const;
  void ApplyRow(const LPFB8G8R8* in, LPFB8G8R8* out, int n) const;

  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
    return ProcessImagePixelEffect<P>(*this, image, pi);
  }
};

// A copy of a picture whose every pixel is opaque.
class LImgProDisableTransparency {
 public:
  static void LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) { out.SetBGR(in.blue, in.green, in.red); }
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, LImageBuffer const& src) {
    if constexpr (std::is_same_v<P, LPFB8G8R8A8>) {
      return ProcessImagePixelEffect<P>(*this, dst, src, pi);
    } else {
      LImageBufferCopy(dst, src);
      return 0;
    }
  }
};

// Each pixel blended toward a solid colour; the factor is the weight of the picture.
class LImgProSolidOverlay {
 public:
  double dAlpha = 0.5;
  LPFB8G8R8 colour{255, 255, 255};
  LPFB8G8R8 arTable[256];

  LImgProSolidOverlay() { SetAlpha(0.5); }
  void SetAlpha(double a);
  void CalcAlpha(int value, double a, const LPFB8G8R8& c, LPFB8G8R8& out) const;

  void LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) const {
    out.SetBGR(arTable[in.blue].blue, arTable[in.green].green, arTable[in.red].red);
  }
  void LPixApplyEffect(const LPFB8G8R8& in, LPFB8G8R8& out) const {
    const LPFB8G8R8 c = in;
    out.blue = arTable[c.blue].blue;
    out.green = arTable[c.green].green;
    out.red = arTable[c.red].red;
  }
  template <class P>
  void LPixApplyEffect(const P& in, P& out) const {
    LPFB8G8R8 c;
    c.Set(in);
    LPixApplyEffect(c, c);
    out.Set(c);
  }
};

// In place, no stop test, no progress.
template <class P>
void ProcessImagePixelEffect(const LImgProSolidOverlay& proc, LImageBuffer& image) {
  if (!LImageRowsHold(image, sizeof(P))) return;
  const int width = image.imf.iWidth;
  for (LImageScanlineIterator it(image, 0); it.IsInside(); it.Next()) {
    P* row = reinterpret_cast<P*>(it.Get());
    for (int i = 0; i < width; ++i) proc.LPixApplyEffect(row[i], row[i]);
  }
}

template <>
inline void LApplyImageProcess<LImgProSolidOverlay>(LImageBuffer& image, LImgProSolidOverlay& proc) {
  LDispatchPixelType(image.imf.pf, [&](auto* tag) -> LProcessResult {
    ProcessImagePixelEffect<std::remove_pointer_t<decltype(tag)>>(proc, image);
    return 0;
  });
}

template <class P>
LProcessResult LImgProBCG::ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
  const Values v = GetValues();
  if (v.brightness == 0 && v.contrast == 0 && v.gamma == 1.0) return 0;
  UpdateTables(LPixelTypeCode<P>::value != PF_B5G6R5, v);
  return ProcessImagePixelEffect<P>(*this, image, pi);
}
