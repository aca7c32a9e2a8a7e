#pragma once
// The colour, brightness-contrast-gamma, flip and caption settings of the live
// picture ("VideoEffects"), the stages they drive, and the colour effect panel
// in which the user edits them while the preview shows the result.
#include <cstdint>

#include "base/gen/mutex.h"
#include "gui/embeddedwindow.h"
#include "gui/widgets/paintbackground.h"
#include "image/imageprocess.h"
#include "video/imgprosimplesource.h"
#include "video/textoverlay.h"
#include "video/videosource.h"

// Control ids and commands of the colour effect panel.
enum : int {
  kColIdIntro = 12901,
  kColIdBrightness = 12902,
  kColIdBrightnessLabel = 12903,
  kColIdBrightnessValue = 12904,
  kColIdContrast = 12905,
  kColIdContrastLabel = 12906,
  kColIdContrastValue = 12907,
  kColIdGamma = 12908,
  kColIdGammaLabel = 12909,
  kColIdGammaValue = 12910,
  kColIdApplyFilter = 12911,
  kColIdFilter = 12912,
  kColIdReset = 12913,
  kColIdFlipH = 12936,
  kColIdFlipV = 12937,
  kColCmdBrightness = 13800,
  kColCmdContrast = 13801,
  kColCmdGamma = 13802,
};

struct LColorEffectsSettings {
  int32_t effect = 0;  // 0 none, 1 black and white, 2 negative, 3 sepia
  bool enabled = false;
  LColorEffectsSettings();
  void SaveAsDefaultSettings() const;
};

struct LBCGEffectsSettings {
  int32_t brightness = 0;
  int32_t contrast = 0;
  double gamma = 1.0;
  LBCGEffectsSettings();
  void SaveAsDefaultSettings() const;
  // Clamped into the processor; it rebuilds its tables when a value changed.
  void FillEffectObject(LImageProcessBCGBase& processor) const;
};

struct LFlipEffectSettings {
  bool horizontal = false;
  bool vertical = false;
  LFlipEffectSettings();
  void SaveAsDefaultSettings() const;
  // 0 none, 1 horizontal, 2 vertical, 3 both.
  int Mode() const { return (horizontal ? 1 : 0) | (vertical ? 2 : 0); }
};

struct LVideoEffectsSettings {
  LColorEffectsSettings color;
  LBCGEffectsSettings bcg;
  LFlipEffectSettings flip;
  LTextTitleEffectSettings text{"VideoEffects"};
  void SaveAsDefaultSettings() const;
};

// A handle that names no source (the placeholder of an empty handle).
bool LVideoSourceIsEmpty(LVideoSource const& source);

class LColorEffectSettingPanel : public LEmbeddedWindow, public LPaintBackgroundCustom {
 public:
  LVideoEffectsSettings& settings;
  // The lock shared with the host: guards settings and the stage handles.
  LLockObject* pLock;
  bool bLiveSource = true;
  bool bFrame = false;
  LGuiSolidBrush brush;

  LColorEffectSettingPanel(LVideoEffectsSettings& record, bool frame);

  void InitDialog() override;
  void DestroyDialog() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;
  void PaintBackground(LPaintContext& ctx) override;

  // Called on the recorder's thread: builds the five stages on source; empty
  // while a chain of this panel is open.
  LVideoSource OpenSource(LVideoSource const& source);
  void CloseSource();
  void EnableLiveSource(bool on);
  bool IsSourceOpen() const;
  // The content height of the last layout.
  int iContentHeight = 0;

 private:
  LLockObject ownLock;
  // Counted handles to the stages of the open chain (empty when none).
  LVideoSource bw, negative, sepia, bcgStage, flipStage;
  LImgProSimpleSource<LImageProcessBlackAndWhite>* pBW = nullptr;
  LImgProSimpleSource<LImgProNegative>* pNegative = nullptr;
  LImgProSimpleSource<LImageProcessSepia>* pSepia = nullptr;
  LImgProSimpleSource<LImgProBCG>* pBCG = nullptr;
  LImgProSimpleSource<LImgProFlip>* pFlip = nullptr;

  // Both under the lock.
  void SetupColorEffects();
  void SetupFlipEffects();
  void SetValueTexts();
};
