#pragma once
// Tabbed dialogs: a tab view over control 80, and the property sheet whose
// pages lie in panes 81 upwards and which fits its window to the page shown.
#include <cstdint>

#include "gui/window.h"

class LTabView : public LDialog {
 public:
  ~LTabView() override;
  virtual void _SwitchFromTab() {}
  virtual void _SwitchToTab(unsigned long tab) { (void)tab; }
  void InitTabView(unsigned long tab);
  void SwitchToTab(unsigned long tab);

  uint32_t iCurrentTab = 1;
  ControlRef hTabControl = nullptr;
  EventHandlerRef hTabHandler = nullptr;

 private:
  static bool TabHandler(LQtEvent& event, void* userData);
};

class LPropertyPage : public LDialog {
 public:
  virtual void Activate() {}
  virtual void Deactivate() {}
  virtual void GetClientRect(RECT& rect) const;
  void GetClientSize(int& w, int& h) override;

  int32_t iClientWidth = 0;
  int32_t iClientHeight = 0;
  ControlRef hPane = nullptr;
  bool bInitialised = false;
};

class LPropertySheet : public LTabView {
 public:
  static constexpr int kMaxPages = 32;
  static constexpr int kTabControlId = 80;

  ~LPropertySheet() override;
  void AddPage(LPropertyPage& page, LDialog::OpenGenData const& data, char const* title);
  bool Open(WindowRef parent, char const* caption);

  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int code) override;
  void _SwitchFromTab() override;
  void _SwitchToTab(unsigned long tab) override;
  void _AddTabToPropertySheet(unsigned long index, char const* title);

  struct Page {
    LPropertyPage* page = nullptr;
    char const* title = nullptr;
    LDialog::OpenGenData const* data = nullptr;
  };
  ControlRef hTabs = nullptr;
  LQtRect pageRect;
  Page pages[kMaxPages];
  int32_t iPageCount = 0;
  int32_t iInitialPage = 0;
  int32_t iWidestPage = 0;

 private:
  LPropertyPage* _CurrentPage();
  void _ShareWindow(LPropertyPage& page);
};
