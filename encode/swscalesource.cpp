/*
 * Converts the frames of a source to another size and pixel format through FFmpeg's scaler. The
 * constructor settles one of three paths and ReadFrame follows it: a plain copy when the formats
 * match, scaling straight into the output frame when the scaled size is the output size, or
 * scaling into an intermediate picture from which a clip processor makes the output with bars. A
 * failed setup is recorded as an error code, which makes every later read return false.
 */
#include "encode/swscalesource.h"

#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "video/convertformat.h"
#include "image/imageiterator.h"

namespace {

// The picture as FFmpeg's planes; an upside-down picture is handed over from
// its top row with a negative line size.
void MakeView(AVFrame* view, LImageBuffer const& image) {
  // The same two AVFrames serve every picture, so planes the current layout lacks are cleared and
  // not left pointing at something old.
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    view->data[i] = nullptr;
    view->linesize[i] = 0;
  }
  LImageScanlineConstIterator rows(image, 0);
  view->data[0] = const_cast<uint8_t*>(rows.Get());
  int stride = static_cast<int>(image.imf.nWidthBytes);
  view->linesize[0] = image.imf.bUpsideDown ? -stride : stride;
  if (image.imf.pf == PF_YUV420P || image.imf.pf == PF_YUVJ420P) {
    view->data[1] = image.GetFirstScanLineU();
    view->linesize[1] = static_cast<int>(image.imf.nWidthBytesPlanarU);
    view->data[2] = image.GetFirstScanLineV();
    view->linesize[2] = static_cast<int>(image.imf.nWidthBytesPlanarV);
  }
}

}  // namespace

LSwscaleSource::LSwscaleSource(LVideoSource const& input, LVideoFormat const& format, bool stretch)
    : LVideoProcessSourceBase(input) {
  bLendsSourceFrames = false;
  imfIn = source->vf;
  vf = format;
  // A format that has a size and pixel format but is not yet valid gets default alignment here,
  // before IsValid is asked again below.
  if (vf.pf >= 0 && vf.iWidth > 0 && vf.iHeight > 0 && !vf.IsValid()) vf.SetDefaultAlignment();
  LVideoFormat const& in = source->vf;
  // Leaves pContext null without an error, which is how ReadFrame knows that it only has to copy.
  if (vf.pf == in.pf && vf.iWidth == in.iWidth && vf.iHeight == in.iHeight && vf.ar == in.ar) return;

  AVPixelFormat inFormat = LFFMPEGPixelFormatFromImage(in.pf);
  AVPixelFormat outFormat = LFFMPEGPixelFormatFromImage(vf.pf);
  if (inFormat == AV_PIX_FMT_NONE || outFormat == AV_PIX_FMT_NONE || !vf.IsValid() || in.iWidth <= 0 ||
      in.iHeight <= 0) {
    SetError(LVIDEO_ERROR_FAILED);
    return;
  }
  iScaledWidth = vf.iWidth;
  iScaledHeight = vf.iHeight;
  // With stretch the scaled size stays that of the output. Without it, a 640x480 input for a
  // 1280x720 output becomes 960x720.
  if (!stretch) LInscribeRect(in.iWidth, in.iHeight, vf.iWidth, vf.iHeight, iScaledWidth, iScaledHeight);

  pContext = LFF_sws_getContext(in.iWidth, in.iHeight, inFormat, iScaledWidth, iScaledHeight, outFormat,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
  pFrameIn = LFF_avcodec_alloc_frame();
  pFrameOut = LFF_avcodec_alloc_frame();
  // Whatever was created before the failure is released by the destructor, which tests each
  // pointer.
  if (!pContext || !pFrameIn || !pFrameOut) {
    SetError(LVIDEO_ERROR_FAILED);
    return;
  }

  // Only this case allocates imbScaled; ReadFrame later tells the two scaling paths apart by
  // whether that buffer is valid.
  if (iScaledWidth != vf.iWidth || iScaledHeight != vf.iHeight) {
    LImageFormat scaled = vf;
    scaled.iWidth = iScaledWidth;
    scaled.iHeight = iScaledHeight;
    scaled.HorizontalResolution = 0;
    scaled.VerticalResolution = 0;
    scaled.bUpsideDown = false;
    // The row sizes copied from vf belong to the output width, so they are worked out anew for the
    // scaled width.
    scaled.SetDefaultAlignment();
    imbScaled.AllocateNewBuffer(scaled);
    // The rectangle centres the output on the scaled picture; what lies
    // outside the picture is filled, which gives the bars.
    LRectangle rect;
    // For 960x720 in 1280x720, left is 480 - 640 = -160 and right is 1120, so 160 columns on each
    // side lie outside the picture and become bars.
    rect.left = iScaledWidth / 2 - vf.iWidth / 2;
    rect.top = iScaledHeight / 2 - vf.iHeight / 2;
    rect.right = rect.left + vf.iWidth;
    rect.bottom = rect.top + vf.iHeight;
    if (vf.pf == PF_YUV420P || vf.pf == PF_YUVJ420P) {
      pClipYUV420P = std::make_unique<LImgProRotoClipYUV420P>(0, rect);
      // Full-range black for the J format.
      if (vf.pf == PF_YUVJ420P) pClipYUV420P->iBlankY = 0;
    } else if (vf.pf <= PF_B5G5R5X1) {
      pClip = std::make_unique<LImgProRotoClip>(0, rect);
    } else {
      // The clip processors have no form for these layouts.
      SetError(LVIDEO_ERROR_FAILED);
      return;
    }
    // Without this error, ReadFrame would take the invalid buffer for the direct path and scale
    // into the output frame with no bars.
    if (!imbScaled.IsValid()) SetError(LVIDEO_ERROR_FAILED);
  }
}

LSwscaleSource::~LSwscaleSource() {
  if (pFrameIn) LFF_avcodec_free_frame(&pFrameIn);
  if (pFrameOut) LFF_avcodec_free_frame(&pFrameOut);
  if (pContext) LFF_sws_freeContext(pContext);
}

bool LSwscaleSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (nErrorCode != 0) return false;
  if (!LVideoProcessSourceBase::ReadFrame(pi, frIn, timeoutMs)) return false;
  // The output frame takes the target format but keeps the time of the source frame.
  frame.SetFrame(vf, frIn.iTime);
  if (!frame.imb.IsValid()) return false;
  if (!pContext) {
    LImageBufferCopy(frame.imb, frIn.imb);
    return true;
  }
  // The scaler reads the size it was made for; another picture would overrun it.
  LImageFormat const& got = frIn.imb.imf;
  if (got.pf != imfIn.pf || got.iWidth != imfIn.iWidth || got.iHeight != imfIn.iHeight) return false;
  LImageBuffer& target = imbScaled.IsValid() ? imbScaled : frame.imb;
  MakeView(pFrameIn, frIn.imb);
  MakeView(pFrameOut, target);
  // The whole picture goes in as one slice, from row 0 over its full height.
  if (LFF_sws_scale(pContext, pFrameIn->data, pFrameIn->linesize, 0, got.iHeight, pFrameOut->data,
                    pFrameOut->linesize) < 0)
    return false;
  if (imbScaled.IsValid()) {
    if (pClipYUV420P) pClipYUV420P->ProcessImage(frame.imb, imbScaled);
    else if (pClip && pClip->ProcessImage(frame.imb, imbScaled) != 0) return false;
  }
  return true;
}

namespace {
LVideoSourceBase* MakeSwscaleSource(LVideoSource const& source, LVideoFormat const& format, bool stretch) {
  // The object is returned even when its setup failed, so the caller has to look at its error code
  // and not for a null pointer.
  return new LSwscaleSource(source, format, stretch);
}
}  // namespace

void LSwscaleSourceRegister() { LVideoRegisterSwscaleSourceFactory(&MakeSwscaleSource); }
