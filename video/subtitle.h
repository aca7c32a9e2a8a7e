#pragma once
// Subtitle streams that a file writer may add to the video. Every video sink
// carries a container, which is why it lives beside the sink model and not
// with the writers that consume it.
#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/ptr.h"
#include "base/gen/stringlong.h"

class LImageBuffer;

// One clip of a stream's list; the stream owns its clips and their bitmaps.
struct LSubtitleClip : LListable<LSubtitleClip> {
  int32_t iStart = 0;     // ms from the start of the video
  int32_t iDuration = 0;  // ms; a negative duration ends a writer's walk
  LStringLongTemplate<char> szText;
  // The subtitle rectangle is the frame less these margins, in pixels.
  int32_t iMarginLeft = 0;
  int32_t iMarginRight = 0;
  int32_t iMarginTop = 0;
  int32_t iMarginBottom = 0;
  bool bHasBitmap = false;
  LPtr<LImageBuffer> pBitmap;  // bitmap streams use it instead of the text
  bool bWritten = false;       // set by the writer once encoded

  LSubtitleClip();
  ~LSubtitleClip();
  LSubtitleClip(const LSubtitleClip&) = delete;
  LSubtitleClip& operator=(const LSubtitleClip&) = delete;

  void GetText(LStringLongTemplate<char>& text) const;
};

enum : int32_t {
  LSUBTITLE_TEXT = 2,
  LSUBTITLE_SSA = 3,  // any other kind is bitmap subtitles
};

struct LSubtitleStream {
  int32_t iType = 0;
  LList<LSubtitleClip> clips;  // clips.pFirst is the first clip

  // Appends at the end, keeping the clips in the order they were added.
  void AddClip(LSubtitleClip* clip);
};

class LSubtitleContainer {
 public:
  uint32_t nReserved = 0;  // carried for the writers; not read here
  LDynamicArray<LSubtitleStream> streams;

  LSubtitleContainer() = default;
  LSubtitleContainer(const LSubtitleContainer&) = delete;
  LSubtitleContainer& operator=(const LSubtitleContainer&) = delete;

  int32_t GetCount() const { return streams.GetCount(); }
  // An index past the end gives the first stream, made when there is none.
  LSubtitleStream& GetSubtitleStream(unsigned long n);
  void Clear();
};
