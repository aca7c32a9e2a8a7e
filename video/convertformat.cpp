/*
 * Builds and runs the stages that change a video stream's size, canvas, aspect label or pixel
 * format, and serves a still picture as timed frames. The factories compare what a stream has with
 * what is wanted, return the given handle when nothing differs, and otherwise wrap it in a stage.
 * A source stage pulls a frame from its input and processes it into the caller's frame; a sink
 * stage processes the written frame into its own and passes that to the next sink. Sink chains are
 * therefore built from the far end backwards, the last wrapper being the first to see a frame.
 */
#include "video/convertformat.h"

#include <atomic>
#include <cmath>

#include "image/convert.h"
#include "image/image.h"

namespace {

// Null means no scaler is registered. It is atomic so that registering and opening sources may
// happen on different threads.
std::atomic<LSwscaleSourceFactory> gSwscaleFactory{nullptr};

bool IsPlanar(int pf) { return pf == PF_YUV420P || pf == PF_YUVJ420P; }

// The formats the scaling and canvas stages handle themselves. R8G8B8A8 is not among
// them: the generic processors leave it untouched, so it is converted like the rest.
bool IsWorkingFormat(int pf) { return (pf >= PF_B8G8R8A8 && pf <= PF_B5G5R5X1) || pf == PF_YUV420P; }

// The result may deliver another pixel format than the source did, so callers that need a given
// format have to compare vf.pf again afterwards. A converter that reports an error is dropped and
// an empty handle returned.
LVideoSource WorkingSource(LVideoSource const& source) {
  if (IsWorkingFormat(source->vf.pf)) return source;
  LVideoSource h = LVPConvertPixelFormat::OpenSource(source, PF_B8G8R8A8);
  return h->Error() ? LVideoSource() : h;
}

// Counterpart for sinks: the stage in front writes B8G8R8A8 and the converter turns that into the
// sink's own format.
LVideoSink WorkingSink(LVideoSink const& sink) {
  if (IsWorkingFormat(sink->vf.pf)) return sink;
  LVideoSink h = LVPConvertPixelFormat::OpenSink(PF_B8G8R8A8, sink);
  return h->Error() ? LVideoSink() : h;
}

// The planar processors walk rows in memory order: a bottom-up planar picture is first
// copied top-down (the copy turns the luma rows into display order).
LImageBuffer const& TopDown(LImageBuffer const& in, LImageBuffer& scratch) {
  // The result refers either to the input or to scratch, so both must stay alive and unchanged
  // while it is in use. The stages pass a member as scratch for that reason.
  if (!IsPlanar(in.imf.pf) || !in.imf.bUpsideDown) return in;
  LImageFormat f = in.imf;
  f.bUpsideDown = false;
  f.iBufferEncoding = 0;
  f.SetDefaultAlignment();
  scratch.AllocateNewBuffer(f);
  LImageBufferCopy(scratch, in);
  return scratch;
}

// The format of a new output picture: planar pictures are made top-down.
LImageFormat OutputFormat(LImageFormat f, bool upsideDown) {
  // Other pictures keep the row order the caller asks for. The alignment is set last because pixel
  // format and size must be final by then.
  f.bUpsideDown = IsPlanar(f.pf) ? false : upsideDown;
  f.iBufferEncoding = 0;
  f.SetDefaultAlignment();
  return f;
}

// Picks the scaler by pixel format. Source and destination must share that format, since scaling
// converts nothing; the stages ensure it by copying the input's pf into the output format first.
void Scale(LImageBuffer& dst, LImageBuffer const& src, LImgProScaleBiFast& fast, LImgProScaleBiYUV420P& yuv,
           LImgProScaleBi& generic) {
  if (src.imf.pf != dst.imf.pf) return;
  if (src.imf.pf == PF_B8G8R8A8) fast.ScaleBiB8G8R8A8(dst, src);
  else if (src.imf.pf == PF_YUV420P) yuv.ScaleBiYUVP(dst, src);
  else LApplyImageProcess(dst, src, generic);
}

// The centred clip rectangle in the coordinates of the input picture.
LRectangle CanvasRect(int inW, int inH, int outW, int outH) {
  // Negative edges mean padding, positive ones cropping. A 640x480 input on an 800x600 canvas
  // gives left 320 - 400 = -80, top 240 - 300 = -60, right 720, bottom 540. Cropping 1920x1080 to
  // 1280x720 gives 320, 180, 1600, 900. Right and bottom are derived from left and top, so the
  // rectangle has exactly the output size even when odd sizes are halved with truncation.
  LRectangle r;
  r.left = inW / 2 - outW / 2;
  r.top = inH / 2 - outH / 2;
  r.right = r.left + outW;
  r.bottom = r.top + outH;
  return r;
}

// A stage creates one of the two processors when it is built, and the one that exists decides the
// path here. The planar processor takes precedence and is given planar pictures only.
void RotoClip(LImageBuffer& dst, LImageBuffer const& src, LImgProRotoClip* rgb, LImgProRotoClipYUV420P* yuv,
              LProcessInterface& pi) {
  if (yuv) {
    if (IsPlanar(src.imf.pf)) yuv->ProcessImage(dst, src);
  } else if (rgb && src.IsValid() && dst.IsValid()) {
    LApplyImageProcess(dst, src, *rgb, pi);
  }
}

}  // namespace

void LVideoRegisterSwscaleSourceFactory(LSwscaleSourceFactory factory) { gSwscaleFactory.store(factory); }
LSwscaleSourceFactory LVideoGetSwscaleSourceFactory() { return gSwscaleFactory.load(); }

// ---------------------------------------------------------------------------

LVideoScaleBiSource::LVideoScaleBiSource(LVideoSource const& input, int width, int height)
    : LVideoProcessSourceBase(input) {
  // Output pictures are newly made in the caller's frame, never the input's own pictures handed
  // on.
  bLendsSourceFrames = false;
  vf.iWidth = width;
  vf.iHeight = height;
  vf.SetDefaultAlignment();
}

// The size comes from vf but the pixel format from the frame that actually arrived, after any
// top-down copy, so the two pictures given to Scale always agree in format. Row order follows the
// input for non-planar pictures, and the time stamp is kept.
bool LVideoScaleBiSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (!LVideoProcessSourceBase::ReadFrame(pi, frIn, timeoutMs)) return false;
  LImageBuffer const& in = TopDown(frIn.imb, imbTopDown);
  LImageFormat f = vf;
  f.pf = in.imf.pf;
  frame.SetFrame(OutputFormat(f, in.imf.bUpsideDown), frIn.iTime);
  frame.iExtra = 0;
  if (!frame.IsValid()) return false;
  Scale(frame.imb, in, scaleFast, scaleYUV420P, scale);
  return true;
}

// Here vf describes what the writer has to deliver, while sink->vf keeps the size the scaled
// frames will have.
LVideoScaleBiSink::LVideoScaleBiSink(int width, int height, LVideoSink const& output) : LVideoProcessSinkBase(output) {
  vf.iWidth = width;
  vf.iHeight = height;
  vf.SetDefaultAlignment();
}

// Works towards the format of the next sink: its size and row order, with the pixel format of the
// incoming frame. If no output picture can be made, nothing is written on and the call fails.
bool LVideoScaleBiSink::WriteFrame(LVideoFrame const& frame) {
  LImageBuffer const& in = TopDown(frame.imb, imbTopDown);
  LImageFormat f = sink->vf;
  f.pf = in.imf.pf;
  frOut.SetFrame(OutputFormat(f, sink->vf.bUpsideDown), frame.iTime);
  frOut.iExtra = 0;
  if (!frOut.IsValid()) return false;
  Scale(frOut.imb, in, scaleFast, scaleYUV420P, scale);
  return LVideoProcessSinkBase::WriteFrame(frOut);
}

// ---------------------------------------------------------------------------

LVideoResizeSource::LVideoResizeSource(LVideoSource const& input, int width, int height)
    : LVideoProcessSourceBase(input) {
  bLendsSourceFrames = false;
  // Must be computed while vf still holds the input's size; the lines below overwrite it with the
  // canvas size.
  const LRectangle r = CanvasRect(vf.iWidth, vf.iHeight, width, height);
  // YUV420P is the one planar format that WorkingSource lets through, so testing for it is enough
  // to choose the processor.
  if (vf.pf == PF_YUV420P) pClipYUV420P.reset(new LImgProRotoClipYUV420P(0, r));
  else pClip.reset(new LImgProRotoClip(0, r));
  vf.iWidth = width;
  vf.iHeight = height;
  vf.SetDefaultAlignment();
}

// Same path as the scaling source, with the clip processor in place of the scalers. The rectangle
// was fixed at construction from the announced input size, not from each frame.
bool LVideoResizeSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (!LVideoProcessSourceBase::ReadFrame(pi, frIn, timeoutMs)) return false;
  LImageBuffer const& in = TopDown(frIn.imb, imbTopDown);
  LImageFormat f = vf;
  f.pf = in.imf.pf;
  frame.SetFrame(OutputFormat(f, in.imf.bUpsideDown), frIn.iTime);
  frame.iExtra = 0;
  if (!frame.IsValid()) return false;
  RotoClip(frame.imb, in, pClip.get(), pClipYUV420P.get(), pi);
  return true;
}

LVideoResizeSink::LVideoResizeSink(int width, int height, LVideoSink const& output) : LVideoProcessSinkBase(output) {
  // The roles are swapped against the source: the writer's picture has the new size and the canvas
  // is the next sink's, which vf still describes at this point.
  const LRectangle r = CanvasRect(width, height, vf.iWidth, vf.iHeight);
  if (vf.pf == PF_YUV420P) pClipYUV420P.reset(new LImgProRotoClipYUV420P(0, r));
  else pClip.reset(new LImgProRotoClip(0, r));
  vf.iWidth = width;
  vf.iHeight = height;
  vf.SetDefaultAlignment();
}

bool LVideoResizeSink::WriteFrame(LVideoFrame const& frame) {
  LImageBuffer const& in = TopDown(frame.imb, imbTopDown);
  LImageFormat f = sink->vf;
  f.pf = in.imf.pf;
  frOut.SetFrame(OutputFormat(f, sink->vf.bUpsideDown), frame.iTime);
  frOut.iExtra = 0;
  if (!frOut.IsValid()) return false;
  // WriteFrame is given no process interface, so the clip processor gets a void one.
  LProcessInterfaceVoid pi;
  RotoClip(frOut.imb, in, pClip.get(), pClipYUV420P.get(), pi);
  return LVideoProcessSinkBase::WriteFrame(frOut);
}

// ---------------------------------------------------------------------------

LRotoClipSource::LRotoClipSource(LVideoSource const& input, int angle, LRectangle clip)
    : LVideoProcessSourceBase(input) {
  bLendsSourceFrames = false;
  // Without a valid input format no output size can be worked out. The stage is marked as failed,
  // and pClip is still created so that it is not null.
  if (!vf.IsValid()) {
    nErrorCode = LVIDEO_ERROR_FAILED;
    vf.Invalidate();
    pClip.reset(new LImgProRotoClip(angle, clip));
    return;
  }
  // The clip rectangle is in the coordinates of the turned picture. For a 640x480 input, 0 or 180
  // degrees gives right 640 and bottom 480, while 90 or 270 degrees swaps them to 480 and 640.
  if (clip.left == 0 && clip.top == 0 && clip.right == 0 && clip.bottom == 0) {
    const bool straight = LImgProRotoClip::NormalizeAngle(angle) % 180 == 0;
    clip.right = straight ? vf.iWidth : vf.iHeight;
    clip.bottom = straight ? vf.iHeight : vf.iWidth;
  }
  // The processor is asked for the output size instead of working it out here, so vf agrees with
  // what it will draw.
  int w, h;
  if (IsPlanar(vf.pf)) {
    pClipYUV420P.reset(new LImgProRotoClipYUV420P(angle, clip));
    pClipYUV420P->GetOutputDimensions(w, h);
  } else {
    pClip.reset(new LImgProRotoClip(angle, clip));
    pClip->GetOutputDimensions(w, h);
  }
  vf.iWidth = w;
  vf.iHeight = h;
  // A ratio set for the original picture no longer describes one that was turned or clipped, so
  // the label is cleared.
  if (vf.ar.IsSet()) vf.ar = LAspectRatio(0, 0);
  vf.SetDefaultAlignment();
}

// A failed stage delivers no frames even when its input still does. Otherwise the frame takes the
// turned size from vf and its pixel format from the input frame.
bool LRotoClipSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (!LVideoProcessSourceBase::ReadFrame(pi, frIn, timeoutMs)) return false;
  if (nErrorCode != 0) return false;
  LImageBuffer const& in = TopDown(frIn.imb, imbTopDown);
  LImageFormat f = vf;
  f.pf = in.imf.pf;
  frame.SetFrame(OutputFormat(f, in.imf.bUpsideDown), frIn.iTime);
  frame.iExtra = 0;
  if (!frame.IsValid()) return false;
  RotoClip(frame.imb, in, pClip.get(), pClipYUV420P.get(), pi);
  return true;
}

// ---------------------------------------------------------------------------

LChangeAspectSource::LChangeAspectSource(LVideoSource const& input, LAspectRatio const& aspect)
    : LVideoProcessSourceBase(input) {
  vf.ar = aspect;
}

// Adds no stage when the label already matches, which keeps chains short when factories call this
// unconditionally.
LVideoSource LChangeAspectSource::OpenSource(LVideoSource const& source, LAspectRatio const& aspect) {
  if (source->vf.ar == aspect) return source;
  return LVideoSource(new LChangeAspectSource(source, aspect));
}

LChangeAspectSink::LChangeAspectSink(LAspectRatio const& aspect, LVideoSink const& output)
    : LVideoProcessSinkBase(output) {
  vf.ar = aspect;
}

// ---------------------------------------------------------------------------

namespace {
// The converter table is 11 by 11, indexed by source row and target column: from 2 to 3 is entry 2
// * 11 + 3 = 25. The range test keeps the index within 0 to 120. Formats outside it count as
// direct and go to LConvertPixelFormat as they are.
bool NeedsTwoStep(int from, int to) {
  if (from < 0 || from > 10 || to < 0 || to > 10) return false;
  return LPFConvertFunc[from * 11 + to] == nullptr;
}

// YUYV422 and planar pictures are always announced top-down; other formats keep the row order vf
// already had.
void SetConverterFormat(LVideoFormat& vf, pixelformat_t pf) {
  vf.pf = pf;
  if (pf == PF_YUYV422 || IsPlanar(pf)) vf.bUpsideDown = false;
  vf.SetDefaultAlignment();
}

// A picture of the size of f in B8G8R8A8 with f's row order.
LImageFormat IntermediateFormat(LImageFormat const& f) {
  LImageFormat t;
  t.pf = PF_B8G8R8A8;
  t.iWidth = f.iWidth;
  t.iHeight = f.iHeight;
  t.bUpsideDown = f.bUpsideDown;
  t.SetDefaultAlignment();
  return t;
}

// A null intermediate selects the direct conversion. Otherwise it must already be allocated with
// the picture's size, as nothing is allocated here.
void Convert(LImageBuffer& dst, LImageBuffer const& src, LImageBuffer* intermediate) {
  if (!intermediate) {
    LConvertPixelFormat(dst, src);
    return;
  }
  LConvertPixelFormat(*intermediate, src);
  LConvertPixelFormat(dst, *intermediate);
}
}  // namespace

LPixelFormatConverterVideoSource::LPixelFormatConverterVideoSource(LVideoSource const& input, pixelformat_t pf)
    : LVideoProcessSourceBase(input) {
  // Frames already in the format are handed on as they are.
  bLendsSourceFrames = vf.pf == pf;
  // Both this test and the one above need the input's pixel format, so they come before
  // SetConverterFormat replaces it in vf.
  bTwoStep = NeedsTwoStep(vf.pf, pf);
  SetConverterFormat(vf, pf);
}

// Decides per frame from the format that really arrived, not from the announced one. A frame
// already in the target format is passed on with its iExtra; a converted frame gets iExtra 0.
bool LPixelFormatConverterVideoSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (!LVideoProcessSourceBase::ReadFrame(pi, frIn, timeoutMs)) return false;
  if (frIn.imb.imf.pf == vf.pf) {
    frame.imb.Assign(frIn.imb);
    frame.iTime = frIn.iTime;
    frame.iExtra = frIn.iExtra;
    return true;
  }
  // The input's own size, so a source whose frames differ from its format still converts.
  LImageFormat f = frIn.imb.imf;
  f.pf = vf.pf;
  // Repeats the rule of SetConverterFormat for this frame, because its row order may differ from
  // the one announced.
  f.bUpsideDown = (vf.pf == PF_YUYV422 || IsPlanar(vf.pf)) ? false : frIn.imb.imf.bUpsideDown;
  f.iBufferEncoding = 0;
  f.SetDefaultAlignment();
  frame.SetFrame(f, frIn.iTime);
  frame.iExtra = 0;
  if (!frame.IsValid()) return false;
  if (NeedsTwoStep(frIn.imb.imf.pf, vf.pf)) {
    // The intermediate lives for this frame only, so its size always fits, whatever the previous
    // frame had.
    LImageBuffer temporary(IntermediateFormat(f));
    if (!temporary.IsValid()) return false;
    Convert(frame.imb, frIn.imb, &temporary);
  } else {
    Convert(frame.imb, frIn.imb, nullptr);
  }
  return true;
}

LPixelFormatConverterVideoSink::LPixelFormatConverterVideoSink(pixelformat_t pf, LVideoSink const& output)
    : LVideoProcessSinkBase(output) {
  // At this point vf.pf is still the next sink's format, the target of the conversion; the next
  // line replaces it with the format writers must deliver.
  bTwoStep = NeedsTwoStep(pf, vf.pf);
  SetConverterFormat(vf, pf);
  if (bTwoStep) imbIntermediate.AllocateNewBuffer(IntermediateFormat(vf));
}

// Takes the pixel format and row order from the next sink but the size from the frame, since this
// stage converts without scaling.
bool LPixelFormatConverterVideoSink::WriteFrame(LVideoFrame const& frame) {
  LImageFormat f = sink->vf;
  f.iWidth = frame.imb.imf.iWidth;
  f.iHeight = frame.imb.imf.iHeight;
  f.iBufferEncoding = 0;
  f.SetDefaultAlignment();
  frOut.SetFrame(f, frame.iTime);
  frOut.iExtra = 0;
  if (!frOut.IsValid()) return false;
  if (NeedsTwoStep(frame.imb.imf.pf, f.pf)) {
    // Frames of another size than the stage's need their own intermediate picture.
    const LImageFormat& t = imbIntermediate.imf;
    // The intermediate is kept between calls and replaced only when it is missing or its size no
    // longer fits, so a steady stream allocates nothing here.
    if (!imbIntermediate.IsValid() || t.iWidth != f.iWidth || t.iHeight != f.iHeight)
      imbIntermediate.AllocateNewBuffer(IntermediateFormat(frame.imb.imf));
    if (!imbIntermediate.IsValid()) return false;
    Convert(frOut.imb, frame.imb, &imbIntermediate);
  } else {
    Convert(frOut.imb, frame.imb, nullptr);
  }
  return LVideoProcessSinkBase::WriteFrame(frOut);
}

// ---------------------------------------------------------------------------

LImageVideoSourceBase::LImageVideoSourceBase(const char* path, double fps, int durationMs) {
  // A null path or a failed load leaves the picture empty, which Init then turns into the error
  // state.
  if (!path || LImage::Load(imbPicture, path, 3000) == 0) imbPicture.Destroy();
  Init(fps, durationMs);
}

LImageVideoSourceBase::LImageVideoSourceBase(const LImageBuffer& picture, double fps, int durationMs) {
  // Makes an own copy of the pixels, so the caller's picture need not outlive this source.
  if (picture.IsValid()) {
    LImageFormat f = picture.imf;
    f.iBufferEncoding = 0;
    f.SetDefaultAlignment();
    imbPicture.AllocateNewBuffer(f);
    LImageBufferCopy(imbPicture, picture);
  }
  Init(fps, durationMs);
}

// Shared end of both constructors. A valid imbPicture is the sole condition for a working source;
// without one the rate, duration and format keep their defaults.
void LImageVideoSourceBase::Init(double fps, int durationMs) {
  if (!imbPicture.IsValid()) {
    imbPicture.Destroy();
    SetError(LVIDEO_ERROR_FAILED);
    return;
  }
  // A rate of 0 or below would give no frame times at all.
  dFps = fps > 0 ? fps : 30.0;
  iDuration = durationMs;
  iEnd = durationMs;
  vf = LVideoFormat(imbPicture.imf, dFps, LAspectRatio(0, 0));
}

// Times are computed from the frame number rather than added up, so rounding does not accumulate.
// At 30 fps the frames fall at 0, 33, 67 and 100 ms. A frame exactly at the duration is still
// served: 100 ms gives those four, and the fifth, at 133 ms, ends the stream.
bool LImageVideoSourceBase::ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) {
  if (Error()) return false;
  const double t = std::floor(1000.0 * static_cast<double>(iNextFrame) / dFps + 0.5);
  if (t > iDuration) {
    // Moves the position to the end so that IsEnd becomes true even when no frame falls exactly on
    // the duration.
    iPosition = iDuration;
    return false;
  }
  iPosition = static_cast<int32_t>(t);
  frame.SetFrame(vf, iPosition);
  frame.iExtra = 0;
  if (!frame.IsValid()) return false;
  LImageBufferCopy(frame.imb, imbPicture);
  // Advanced only after a frame was delivered, so a failed allocation does not skip one.
  ++iNextFrame;
  return true;
}

// Rounds down to a frame number: 50 ms at 30 fps is 1.5, so frame 1, stamped 33 ms, comes next.
// The number is clamped to 0 and INT32_MAX before the cast, as converting a double outside the
// integer range is undefined.
bool LImageVideoSourceBase::Seek(int ms) {
  if (Error()) return false;
  const double n = std::trunc(static_cast<double>(ms) * dFps / 1000.0);
  iNextFrame = n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  return true;
}

bool LImageVideoSourceBase::IsEnd() const { return Error() || iPosition >= iDuration; }

// ---------------------------------------------------------------------------

LVideoSource LVPScaleBi::OpenSource(LVideoSource const& source, int width, int height, bool trySwscale) {
  if (source->Error()) return LVideoSource();
  if (source->vf.iWidth == width && source->vf.iHeight == height) return source;
  if (trySwscale) {
    if (LSwscaleSourceFactory make = LVideoGetSwscaleSourceFactory()) {
      LVideoFormat f = source->vf;
      f.iWidth = width;
      f.iHeight = height;
      f.SetDefaultAlignment();
      // The handle takes over the stage just made. If that stage reports an error it is dropped at
      // the end of this block and the own scaler is used.
      LVideoSource h(make(source, f, true));
      if (!h->Error()) return h;
    }
  }
  LVideoSource w = WorkingSource(source);
  if (w->Error()) return LVideoSource();
  return LVideoSource(new LVideoScaleBiSource(w, width, height));
}

// Frames are scaled in a working format first and then, if the sink needs another one, converted
// by the stage behind.
LVideoSink LVPScaleBi::OpenSink(int width, int height, LVideoSink const& sink) {
  if (sink->Error()) return LVideoSink();
  if (sink->vf.iWidth == width && sink->vf.iHeight == height) return sink;
  LVideoSink w = WorkingSink(sink);
  if (w->Error()) return LVideoSink();
  return LVideoSink(new LVideoScaleBiSink(width, height, w));
}

LVideoSource LVPResizeCanvas::OpenSource(LVideoSource const& source, int width, int height) {
  if (source->Error()) return LVideoSource();
  if (source->vf.iWidth == width && source->vf.iHeight == height) return source;
  LVideoSource w = WorkingSource(source);
  if (w->Error()) return LVideoSource();
  return LVideoSource(new LVideoResizeSource(w, width, height));
}

// Width and height are those the writer delivers; the canvas is cropped or padded to the sink's
// size.
LVideoSink LVPResizeCanvas::OpenSink(int width, int height, LVideoSink const& sink) {
  if (sink->Error()) return LVideoSink();
  if (sink->vf.iWidth == width && sink->vf.iHeight == height) return sink;
  LVideoSink w = WorkingSink(sink);
  if (w->Error()) return LVideoSink();
  return LVideoSink(new LVideoResizeSink(width, height, w));
}

// A 1920x1080 source for 1280x1024 is scaled to 1280x720 and then padded, with 152 rows above and
// below. When the proportions already match, the canvas step finds equal sizes and adds no stage.
LVideoSource LVPLetterBox::OpenSource(LVideoSource const& source, int width, int height, bool trySwscale) {
  if (source->vf.iWidth == width && source->vf.iHeight == height) return source;
  int iw, ih;
  LInscribeRect(source->vf.iWidth, source->vf.iHeight, width, height, iw, ih);
  return LVPResizeCanvas::OpenSource(LVPScaleBi::OpenSource(source, iw, ih, trySwscale), width, height);
}

LVideoSink LVPLetterBox::OpenSink(int width, int height, LVideoSink const& sink) {
  if (sink->vf.iWidth == width && sink->vf.iHeight == height) return sink;
  int iw, ih;
  // Fits the writer's size into the sink's, the same direction as for sources. The canvas stage is
  // created first because it sits next to the sink; frames reach the scaler before it.
  LInscribeRect(width, height, sink->vf.iWidth, sink->vf.iHeight, iw, ih);
  return LVPScaleBi::OpenSink(width, height, LVPResizeCanvas::OpenSink(iw, ih, sink));
}

// An unset ratio falls back on the source's own label. Only the width is adjusted, the height
// stays.
LVideoSource LVPFixAspect::OpenSource(LVideoSource const& source, LAspectRatio aspect, bool trySwscale) {
  if (source->Error()) return LVideoSource();
  if (!aspect.IsSet()) aspect = source->vf.ar;
  const int w = LApplyAspectRatio(source->vf.iWidth, source->vf.iHeight, aspect);
  // The width is already right, so at most the label has to be removed.
  if (w == source->vf.iWidth)
    return aspect.IsSet() ? LChangeAspectSource::OpenSource(source, LAspectRatio(0, 0)) : source;
  // The label is cleared below the scaler, so the scaling stage inherits an unset ratio and its
  // output needs no further relabelling.
  return LVPScaleBi::OpenSource(LChangeAspectSource::OpenSource(source, LAspectRatio(0, 0)), w, source->vf.iHeight,
                                trySwscale);
}

// Works out from the sink's height how wide the square-pixel picture has to be and lets the writer
// deliver that width; the scaler squeezes or stretches it back to the sink's. With no ratio in the
// format the sink is returned unchanged.
LVideoSink LVPFixAspect::OpenSink(LVideoFormat const& format, LVideoSink const& sink) {
  if (sink->Error()) return LVideoSink();
  if (!format.ar.IsSet()) return sink;
  LVideoSink h = sink;
  const int w = LApplyAspectRatio(sink->vf.iWidth, sink->vf.iHeight, format.ar);
  if (w != sink->vf.iWidth) h = LVPScaleBi::OpenSink(w, sink->vf.iHeight, sink);
  return LVideoSink(new LChangeAspectSink(LAspectRatio(0, 0), h));
}

LVideoSource LVPConvertPixelFormat::OpenSource(LVideoSource const& source, pixelformat_t pf) {
  if (source->vf.pf == pf) return source;
  return LVideoSource(new LPixelFormatConverterVideoSource(source, pf));
}

LVideoSink LVPConvertPixelFormat::OpenSink(pixelformat_t pf, LVideoSink const& sink) {
  if (sink->vf.pf == pf) return sink;
  return LVideoSink(new LPixelFormatConverterVideoSink(pf, sink));
}

// Steps that find nothing to change add no stage, so equal formats return the source itself.
LVideoSource LConvertVideoFormat(LVideoSource const& source, LVideoFormat const& format, bool trySwscale) {
  if (source->Error()) return LVideoSource();
  LVideoSource h = source;
  if (!(h->vf.ar == format.ar)) h = LVPFixAspect::OpenSource(h, format.ar, trySwscale);
  if (h->vf.iWidth != format.iWidth || h->vf.iHeight != format.iHeight) {
    int iw, ih;
    LInscribeRect(h->vf.iWidth, h->vf.iHeight, format.iWidth, format.iHeight, iw, ih);
    h = LVPScaleBi::OpenSource(h, iw, ih, trySwscale);
  }
  // Compared only after scaling, because the own scaler may have switched the stream: an R8G8B8A8
  // source is scaled as B8G8R8A8 and has to be turned back here if R8G8B8A8 is wanted.
  if (h->vf.pf != format.pf) h = LVPConvertPixelFormat::OpenSource(h, format.pf);
  // The fitted size equals the wanted one when the proportions match; otherwise the remaining
  // border is added here.
  if (h->vf.iWidth != format.iWidth || h->vf.iHeight != format.iHeight)
    h = LVPResizeCanvas::OpenSource(h, format.iWidth, format.iHeight);
  return h;
}

// Wraps from the sink outwards, so the pixel format stage added last is the first to receive a
// written frame. That test also has to come last because the scaling and canvas stages may have
// changed the format that writers must deliver.
LVideoSink LConvertVideoFormat(LVideoFormat const& format, LVideoSink const& sink) {
  if (sink->Error()) return LVideoSink();
  LVideoSink h = sink;
  if (!(h->vf.ar == format.ar)) h = LVPFixAspect::OpenSink(format, h);
  if (h->vf.iWidth != format.iWidth || h->vf.iHeight != format.iHeight)
    h = LVPLetterBox::OpenSink(format.iWidth, format.iHeight, h);
  if (h->vf.pf != format.pf) h = LVPConvertPixelFormat::OpenSink(format.pf, h);
  return h;
}
