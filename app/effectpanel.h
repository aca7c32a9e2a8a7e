#pragma once
// The area beside the preview in which either the colour effects or the text
// caption are edited while the preview runs; it owns the effect record and
// builds the colour and caption stages of each new chain.
#include <cstdint>

#include "app/videoeffects.h"
#include "gui/embeddedwindow.h"
#include "gui/guiresources.h"
#include "gui/widgets/paintbackground.h"
#include "gui/widgets/picturecontrols.h"
#include "video/textoverlay.h"

// Control ids and commands of the caption panel.
enum : int {
  kCapIdIntro = 12914,
  kCapIdTips = 12915,
  kCapIdFont = 12917,
  kCapIdAlignLeft = 12918,
  kCapIdAlignCenter = 12919,
  kCapIdAlignRight = 12920,
  kCapIdAlignTop = 12921,
  kCapIdAlignMiddle = 12922,
  kCapIdAlignBottom = 12923,
  kCapIdText = 12924,
  kCapIdTextColorLabel = 12925,
  kCapIdTextColor = 12926,
  kCapIdBackground = 12927,
  kCapIdBackColor = 12928,
  kCapIdStroke = 12929,
  kCapIdStrokeColor = 12930,
  kCapIdHeightLabel = 12931,
  kCapIdHeight = 12932,
  kCapIdMarginLabel = 12933,
  kCapIdMargin = 12934,
  kCapIdBold = 12941,
  kCapIdItalic = 12942,
  kCapIdUnderline = 12943,
  kCapIdReset = 12913,
  kCapCmdHeight = 1000,
  kCapCmdMargin = 1001,
  kCapCmdFont = 1002,
  kEffIdIcon = 209,
  kEffIdHeading = 210,
};

extern const char kCaptionTokensText[];
extern const char kCaptionPrompt[];

class LCaptionEffectSettingPanel2 : public LEmbeddedWindow,
                                    public LPaintBackground,
                                    public LColorPickerControlObserver {
 public:
  LColorPickerControl textPicker;
  LColorPickerControl backPicker;
  LColorPickerControl strokePicker;
  LGuiSolidBrush brush;
  LVideoEffectsSettings& settings;
  // The lock shared with the host: guards settings and the overlay handle.
  LLockObject* pLock;
  bool bTips = false;
  LGuiFont dialogFont;
  LCaptionEffectSettingPanel2Notify* pNotify = nullptr;
  LGuiFont fontBold;
  LGuiFont fontItalic;
  LGuiFont fontUnderline;
  int iContentHeight = 0;

  LCaptionEffectSettingPanel2(LVideoEffectsSettings& record, LCaptionEffectSettingPanel2Notify* notify, bool tips);

  void InitDialog() override;
  void DestroyDialog() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;
  void EvColorChanged(OpaqueControlRef* control) override;

  // Called on the recorder's thread.
  LVideoSource OpenSource(LVideoSource const& source);
  void CloseSource();
  bool IsSourceOpen() const;
  void SetCaptionText(const char* text);
  void PauseTime() {}
  void UnpauseTime() {}
  void ResetTime() {}
  void Save() {}
  void EnableLiveSource(bool) {}

 private:
  LLockObject ownLock;
  LVideoSource overlayStage;
  LTextOverlaySource* pOverlay = nullptr;

  // Under the lock, with an open overlay.
  void SetOverlayFont();
  unsigned char RenderMode() const;
  void SetPickers();
};

class EffectPanel : public LEmbeddedWindow, public LPaintBackground {
 public:
  bool bColour = false;
  bool bCaption = false;
  LGuiFont headingFont;
  // Guards the record and both editors' stage handles.
  LLockObject lock;
  LVideoEffectsSettings settings;
  LColorEffectSettingPanel colourPanel;
  LCaptionEffectSettingPanel2 captionPanel;
  LGuiJPG captionIcon;
  LGuiJPG colourIcon;
  LBitmapControlTransparent icon;
  LGuiSolidBrush brush;

  explicit EffectPanel(LCaptionEffectSettingPanel2Notify& notify);

  void InitDialog() override;
  void DestroyDialog() override;
  void EnableControls() override;
  void LayoutControls(int x, int y, int width, int height) override;

  void ToggleCaptionEffect();
  void ToggleColorEffect();
  void ShowControls();
  void _HideEffect();
  void HideEffect();
  LVideoSource OpenSource(LVideoSource const& source);
  void CloseSource();
  void EnableLiveSource(bool on);
};
