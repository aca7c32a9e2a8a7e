#pragma once
// Helpers the main window stands on: the Help menu's web commands, the
// thank-you page and the rating question; resizable windows; the mouse
// handler's slots; interface loading and the scale factor.
#include <cstdint>

#include "gui/mousehandler.h"
#include "gui/qt/events.h"
#include "gui/qt/types.h"

class LWindow;

class LMainWindowUtilBase {
 public:
  // Loads the usage counters.
  LMainWindowUtilBase();

  void CmHelpSendFeedback(char const* text);
  void CmHelpNewsletterSignup();
  // Open the network's share page for the product's page; nothing when the
  // build has no host for it or the address would not fit.
  void CmShareFacebook();
  void CmShareTwitter();
  void CmShareGooglePlus();
  void CmShareStumbleUpon();
  void CmShareLinkedIn();
  // Appends the tracking query (with its "?") to out, 1024 bytes.
  void TrackingAppendParametersCommon(char* out, uint32_t size);
  bool FirstExitAfterInstallCheck();
  // Asks the rating question on the twelfth run; true when it was asked.
  bool CheckRateIt(WindowRef window);
  void MainWindowCloseProgramSequence(WindowRef window);
  void EvMainWindowUtilBaseDestroy(WindowRef window);

  char szText[260];
  bool bSessionEnding = false;
  char szProductHomePage[260];
  char szProductHomePageEncoded[260];
};

// A resizable window: minimum size, stored size and relayout. Sizes in
// character units are 8 pixels across and 17 down.
class LResizable {
 public:
  LResizable() = default;
  virtual ~LResizable();
  virtual void LayoutControls(int w, int h) = 0;
  virtual void EvBoundsChanged() {}

  void ResizableInitCharUnits(LWindow& window, char const* section, int w, int h, int minW, int minH);
  void ResizableInitCommon(LWindow& window, int minWidth, int minHeight);
  void RelayoutControls(LWindow& window);
  void ResizableDestroy();

  LWindow* pWindow = nullptr;
  int32_t iLastWidth = 0;
  int32_t iLastHeight = 0;
  // Set once the window's controls exist; relayouts wait for it.
  bool bWindowInitialised = false;

 private:
  static bool HandlerProc(LQtEvent& event, void* userData);
  EventHandlerRef hResizeHandler = nullptr;
};

// Windows are described in code; the loader only names the description.
class LNibLoader {
 public:
  explicit LNibLoader(char const* name);
  char const* nib = nullptr;
};

class LHighResolution_10_7_3_AndLaterOnly {
 public:
  static double CallHIWindowGetBackingScaleFactor(WindowRef window);
};
