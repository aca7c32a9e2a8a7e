#pragma once
// A caption drawn onto every frame: text with date and time tokens, an optional
// outline, a box behind the text or a filled frame. The text is drawn by a
// painter that the window framework registers at start-up; without one frames
// pass without a caption.
//
// The caption panel calls the setters on the main thread while frames are read
// on the capture thread: each frame draws with the font, colours, text and
// placement it took under the source's lock when it started.
#include <cstdint>
#include <ctime>
#include <memory>

#include "base/gen/guitypes.h"
#include "base/gen/mutex.h"
#include "base/gen/stringlong.h"
#include "video/textpainter.h"
#include "video/videosource.h"

// Expands the tokens of text with the current local date and time; timeMs is
// the stream time for %time% and %timenoms%. Returns the length of out.
uint32_t LTextOverlayParseText(LStringLongTemplate<char>& out, const char* text, unsigned int timeMs);
// The same with a given local date and time.
uint32_t LTextOverlayParseTextAt(LStringLongTemplate<char>& out, const char* text, unsigned int timeMs,
                                 struct tm const& local);

// The caption record of the settings: what the caption source reads of it.
struct LTextTitleEffectSettings {
  LTextTitleEffectSettings() = default;
  // Loaded from the section's "Text..." keys; a null section gives their defaults.
  explicit LTextTitleEffectSettings(const char* section);
  // Every field to its stored default but the wrap flag.
  void Reset();
  void SaveAsDefaultSettings(const char* section) const;

  LStringLongTemplate<char> slText;
  LGuiColor crColor{};
  int32_t iHeightPercent = 5;
  int32_t iMarginPercent = 10;
  int32_t Weight = 400;
  int32_t Family = 0;
  bool bUnderline = false;
  bool bItalic = false;
  char szFace[260] = {};
  bool bStrikeOut = false;
  int32_t iCharSet = 0;
  bool bWrapToNextLine = false;
  bool bBackground = false;
  bool bFullBackground = false;
  LGuiColor crBack{};
  bool bBorder = false;
  LGuiColor crBorder{};
  int32_t vAlign = 1;
  int32_t hAlign = 1;
};

class LCaptionEffectSettingPanel2Notify {
 public:
  virtual void EvCaptionEffectAutoText(LStringLongTemplate<char>& out, const char* text) = 0;

 protected:
  ~LCaptionEffectSettingPanel2Notify() = default;
};

// Puts back into a YUV420P frame, at an even left and top, only the 2 x 2
// blocks of part (YUV420P) whose pixels differ between drawn and before
// (B8G8R8A8, the size of part); the rest of the frame keeps its bytes.
void LTextOverlayPutBackDrawnBlocks(LImageBuffer& image, int left, int top, LImageBuffer const& part,
                                    LImageBuffer const& drawn, LImageBuffer const& before);

// ---- The caption source

class LTextOverlaySource : public LVideoProcessSourceBase {
 public:
  enum VerticalAlign : int32_t { VATop = 0, VACenter = 1, VABottom = 2 };
  enum HorizontalAlign : int32_t { HALeft = 0, HACenter = 1, HARight = 2 };
  enum ScrollingDirection : int32_t { ScrollNone = 0, ScrollUp = 1, ScrollDown = 2, ScrollLeft = 3, ScrollRight = 4 };
  enum : uint8_t { RenderBorder = 1, RenderBackground = 2, RenderFullBackground = 4 };

  explicit LTextOverlaySource(LVideoSource const& input);

  // The caller takes a reference.
  static LTextOverlaySource* OpenSource(LVideoSource const& source, LTextTitleEffectSettings const& settings,
                                        LCaptionEffectSettingPanel2Notify* notify, bool applyOpacity,
                                        bool singleFrame, ScrollingDirection scroll);

  void SetText(const char* text);
  void SetMargin(int horizontalPercent, int verticalPercent);
  void SetPosition(VerticalAlign v, HorizontalAlign h);
  void SetRenderMode(unsigned char mode);
  void SetColorText(LGuiColor c);
  void SetColorBackground(LGuiColor c);
  void SetColorBorder(LGuiColor c);
  void SetFont(int height, int weight, int family, bool underline, bool italic, const char* face, bool strikeOut);

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;
  virtual float GetOpacity() const { return fOpacity; }

  // Draws the caption on a B8G8R8A8 picture, top row first.
  void ProcessBGRAImage(LImageBuffer& image, int timeMs, int durationMs);

  // Set before frames flow.
  bool bWrap = false;
  bool bApplyOpacity = true;
  float fOpacity = 1.0f;
  LCaptionEffectSettingPanel2Notify* pNotify = nullptr;
  bool bSingleFrame = false;
  ScrollingDirection scrolling = ScrollNone;

 private:
  struct Snapshot;
  struct Placement;
  void TakeSnapshot(Snapshot& s);
  bool Prepare(Snapshot& s, LStringLongTemplate<char>& expanded);
  bool Place(LTextOverlayCanvas& canvas, Snapshot const& s, const char* text, int width, int height, int timeMs,
             int durationMs, Placement& p);
  // Draws on the caption's rectangle only; false when the whole frame must be converted.
  bool ProcessYUV420PImage(LImageBuffer& image, int timeMs, int durationMs);
  bool WillDraw() const;

  mutable LLockObject lock;
  std::shared_ptr<LTextOverlayFont> font;
  LTextOverlayFontSpec fontSpec;
  LTextOverlayStyle style;
  uint8_t nRenderMode = 0;
  int32_t vAlign = VACenter;
  int32_t hAlign = HACenter;
  LStringLongTemplate<char> slText;
  int32_t iMarginH = 0;
  int32_t iMarginV = 10;

  bool bDelivered = false;
  bool bEnded = false;
  LImageBuffer imbDraw;  // B8G8R8A8 copy for the other formats and upside-down frames
  LImageBuffer imbPartYuv;  // the caption's rectangle of a YUV420P frame
  LImageBuffer imbMeasure;
  LImageBuffer imbBefore;  // the rectangle before the caption was drawn
};
