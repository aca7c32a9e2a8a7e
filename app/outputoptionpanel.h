#pragma once
// The strip under the preview in which the user picks the output format and
// reaches the encoder, video, effect and watermark options and the three ways
// of choosing the captured screen area.
#include "app/options/encoderdialog.h"
#include "encode/videooutputsettings.h"
#include "gui/embeddedwindow.h"
#include "gui/guiresources.h"
#include "gui/widgets/paintbackground.h"
#include "gui/paintsurface.h"
#include "image/rotoclip.h"

class EffectPanel;
class MainDialog;

// Control ids of the panel.
enum : int {
  kOutIdLabel = 121,
  kOutIdFormat = 122,
  kOutIdEncoder = 123,
  kOutIdVideo = 124,
  kOutIdColour = 125,
  kOutIdCaption = 126,
  kOutIdRect = 127,
  kOutIdFullScreen = 128,
  kOutIdWatermark = 129,
  kOutIdWindow = 150,
  kOutCmdMonitor1 = 140,
  kOutCmdMonitor2 = 141,
  kOutCmdFormatChanged = 300,
};

// The Video Options dialog of a capture mode over the main window's source.
bool OutputPanelVideoOptions(WindowRef parent, int mode, MainDialog& main, bool resize, bool frameRate);

// Dialogs the panel opens; those without a default answer false ("cancelled") until set.
struct OutputPanelDialogs {
  // Encoder options for the settings of one output type; saves and answers true on OK.
  bool (*encoder)(WindowRef parent, LVideoOutputSettings& settings) = LVideoEncoderDialogOpen;
  // Video options for a capture mode (0/3 screen, 1 network, 2 device); true on OK.
  bool (*videoOptions)(WindowRef parent, int mode, MainDialog& main, bool resize,
                       bool frameRate) = OutputPanelVideoOptions;
  // The watermark dialog; true when the watermark changed.
  bool (*watermark)(WindowRef parent) = nullptr;
  // The window chooser: the chosen window number, 0 or below when cancelled.
  int (*selectWindow)(WindowRef parent, int current) = nullptr;
  // The rectangle chooser: edits the rectangle in place.
  bool (*selectRect)(WindowRef parent, LRectangle& rect) = nullptr;
  // Whether the window is still the front one (waited on before the window chooser).
  bool (*isFront)(WindowRef window) = nullptr;
  // Waits while the event loop turns, in ms.
  void (*wait)(int ms) = nullptr;
};

class OutputOptionPanel : public LEmbeddedWindow, public LPaintBackground {
 public:
  EffectPanel* pEffects = nullptr;
  LGuiSolidBrush brush;
  LGuiFont font;
  // True while a rectangle or window selection started here runs.
  bool bSelecting = false;
  MainDialog* pMain = nullptr;
  // The dialogs opened; unset ones answer "cancelled".
  OutputPanelDialogs dialogs;
  // The longest the window chooser waits for the main window to leave the front.
  int iFrontWaitMs = 2000;

  OutputOptionPanel();
  ~OutputOptionPanel() override;

  bool Init(LWindow& parent, EffectPanel* effects, MainDialog* main);
  void InitDialog() override;
  void LayoutControls(int x, int y, int width, int height) override;
  void Command(int id, int) override;

  void SelectFormat(const char* text);
  void EnableVideoControls(bool on);
  void EnableScreenControls(bool on);
  void CmSelectLastRect();
  void InitCodecList();
  void CmChangeExtension();
  void CmEncoderOptions();
  void CmEditOutput();
  void CmSelectRect(bool whole, int monitor);
  void CmSelectWindow();
  void CmWatermark();

  // The label for a capture mode.
  static char const* LabelForMode(int mode);
};
