#pragma once
// The strip under the preview in which the user picks the output format and
// reaches the encoder, video, effect and watermark options and the three ways
// of choosing the captured screen area.
#include "gui/embeddedwindow.h"
#include "gui/guiresources.h"
#include "gui/paintsurface.h"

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

// Dialogs the panel opens; each answers false ("cancelled") until set.
struct OutputPanelDialogs {
  // Encoder options for an output type and format section; true on OK.
  bool (*encoder)(WindowRef parent, int type, char const* section, int mp4Avg, int mp4Max, int movAvg,
                  int movMax) = nullptr;
  // Video options for a capture mode (0/3 screen, 1 network, 2 device); true on OK.
  bool (*videoOptions)(WindowRef parent, int mode, MainDialog& main, bool resize, bool frameRate) = nullptr;
  // The watermark dialog; true when the watermark changed.
  bool (*watermark)(WindowRef parent) = nullptr;
  // The window chooser: the chosen window number, 0 or below when cancelled.
  int (*selectWindow)(WindowRef parent, int current) = nullptr;
  // The rectangle chooser: edits the rectangle in place.
  bool (*selectRect)(WindowRef parent, LRectangle& rect) = nullptr;
  // Whether the main window is still the front window (waited on before the window chooser).
  bool (*isFront)(WindowRef window) = nullptr;
  // Sleeps between the hide message and the choosers, in ms.
  void (*sleepMs)(int ms) = nullptr;
};

class OutputOptionPanel : public LEmbeddedWindow {
 public:
  EffectPanel* pEffects = nullptr;
  LGuiSolidBrush brush;
  LGuiFont font;
  // True while a rectangle or window selection started here runs.
  bool bSelecting = false;
  MainDialog* pMain = nullptr;
  // Set by tests; the program's own dialogs otherwise.
  OutputPanelDialogs dialogs;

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
