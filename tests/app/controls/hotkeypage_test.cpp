// The hot-keys page and its add-or-change dialog on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/options/hotkeypage.h"
#include "base/gen/settings.h"
#include "base/gen/sharedsettings.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include "tests/common/bounded_wait.h"

namespace app_controls_hotkeypage_test {

namespace {

// Called after a dialog or sheet has closed, so that its remaining events and deferred deletes are
// done before the settings are checked or another window opens.
void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The arguments are a key code, the modifier flags and a character. The function keys share one
// character, so only the code tells them apart.
const LKey kCtrlShiftK(0, kLKeyCommand | kLKeyShift, 'K');
const LKey kF10(109, 0, kLKeyCharFunction);
const LKey kF2(120, 0, kLKeyCharFunction);
const LKey kF9(101, 0, kLKeyCharFunction);
const LKey kAltJ(0, kLKeyOption, 'J');
const LKey kF3(99, 0, kLKeyCharFunction);

// Records in id order: (command, key).
void Store(const std::vector<std::pair<int, LKey>>& records) {
  // Starting from an empty section makes the new records count from 0 in the order given, which
  // the tests rely on when they name a record by its index.
  LUserSettingDeleteSection("Hotkey");
  LHotKeyList list;
  for (const auto& [command, key] : records) ASSERT_TRUE(list.Set(list.Add(), command, key));
}

void WhenModalUp(const std::function<void(LWindow*, QWidget*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(20, [step, until] {
    WindowRef front = LApplication::GetFrontMostModalWindow();
    LWindow* w = front ? LWindow::GetThisProperty(front) : nullptr;
    QWidget* widget = front ? LQtAsWindow(front) : nullptr;
    // The window must also be visible, because the steps press its real buttons. Until then the
    // function queues itself again with the same deadline.
    if (!w || !widget || !widget->isVisible()) {
      until.Check("no modal window came up");
      return WhenModalUp(step, until);
    }
    step(w, widget);
  });
}

// Answers the delete question by pressing the button whose text is choose. It must be called
// before the command that asks, because that command does not return until the alert is closed.
void WhenAlertUp(const QString& choose, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(20, [choose, until] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      until.Check("no alert came up");
      return WhenAlertUp(choose, until);
    }
    EXPECT_EQ(box->text().toStdString() + " " + box->informativeText().toStdString(),
              "Delete Hot-Key(s) Delete the selected hot-key(s)?");
    for (QAbstractButton* b : box->buttons())
      if (b->text() == choose) b->click();
  });
}

}  // namespace

// Calls the check directly, without a dialog. The result is the id of the control to complain at,
// or 0 when the key is accepted. Where several rules apply the order matters: Ctrl+S is both in
// use and reserved, and must be reported as in use.
TEST(AddHotKeyChecks, InTheirOrder) {
  Store({{0, kCtrlShiftK}, {3, kF10}, {5, kAltJ}});
  struct Case {
    const char* name;
    LKey chosen;
    // The key the edited record had before, or an empty key for a new record. It lets a record
    // keep its own key or command: F9 for command 0 is refused as a second key, but accepted when
    // this is Ctrl+Shift+K, the key command 0 already has.
    LKey before;
    int command;
    int control;
    const char* title;
  } const cases[] = {
      {"no key", LKey(), LKey(), 1, 104, "Hot-key Required"},
      {"Ctrl+Q", LKey(12, kLKeyCommand, 'q'), LKey(), 1, 103, "Key Is Reserved"},
      {"space", LKey(49, 0, ' '), LKey(), 1, 103, "Key Is Reserved"},
      {"escape", LKey(53, 0, 0), LKey(), 1, 103, "Key Is Reserved"},
      {"F5 is the program's", LKey(96, 0, kLKeyCharFunction), LKey(), 1, 104, "Key Already In Use"},
      {"Ctrl+S: in use before reserved", LKey(1, kLKeyCommand, 's'), LKey(), 1, 104, "Key Already In Use"},
      {"F10 is a hot key", kF10, LKey(), 1, 104, "Key Already In Use"},
      {"caps lock ignored", LKey(0, kLKeyCommand | kLKeyShift | kLKeyCapsLock, 'k'), LKey(), 1, 104,
       "Key Already In Use"},
      {"F9 fine", kF9, LKey(), 1, 0, nullptr},
      {"F9 with caps lock fine", LKey(101, kLKeyCapsLock, kLKeyCharFunction), LKey(), 1, 0, nullptr},
      {"second key for Record", kF9, LKey(), 0, 106, "Command Already Assigned A Key"},
      {"re-keying Record's record", kF9, kCtrlShiftK, 0, 0, nullptr},
      {"unchanged key of its own record", kAltJ, kAltJ, 5, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a title left by an earlier one cannot satisfy the comparison.
    const char* title = nullptr;
    const char* text = nullptr;
    EXPECT_EQ(LAddHotKeyDialog::Check(c.chosen, c.before, c.command, kHotKeyProgramKeys, &title, &text), c.control)
        << c.name;
    if (c.title) {
      EXPECT_STREQ(title, c.title) << c.name;
      EXPECT_NE(text, nullptr);
    }
  }
  // The unchanged key after the lower records went.
  LHotKeyList list;
  // Removes records 0 and 1, so that Alt+J is left behind a gap at the start. It must still be
  // recognised as the edited record's own key.
  list.Delete(0);
  list.Delete(1);
  const char* title = nullptr;
  const char* text = nullptr;
  EXPECT_EQ(LAddHotKeyDialog::Check(kAltJ, kAltJ, 5, kHotKeyProgramKeys, &title, &text), 0);
  LUserSettingDeleteSection("Hotkey");
}

// Drives the dialog twice: first to add a record, with one refused key on the way, then to change
// that record and cancel. Each result is read from a new LHotKeyList.
TEST(AddHotKeyDialog, AddsAfterARefusalAndCancelStoresNothing) {
  Store({{0, kCtrlShiftK}});
  bool ran = false;
  WhenModalUp([&](LWindow* w, QWidget* widget) {
    ran = true;
    auto* dlg = static_cast<LAddHotKeyDialog*>(w);
    char caption[260] = "";
    dlg->GetCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "Add New Hot-Key");
    char text[260] = "";
    dlg->GetStaticText(103, text, sizeof text);
    EXPECT_STREQ(text, "Click \"Change...\" to assign key");
    // Thirteen commands: 6 is not offered.
    EXPECT_EQ(dlg->PDLGetCount(106), 13);
    EXPECT_EQ(dlg->PDLFindItemData(106, 6), -1);
    EXPECT_EQ(dlg->PDLGetCurSel(106), 0);
    // A reserved key is refused and the dialog stays.
    dlg->key = LKey(12, kLKeyCommand, 'q');
    // Called directly in order to see its return value; a refusal must not close the dialog.
    EXPECT_FALSE(dlg->CmOk());
    EXPECT_TRUE(dlg->IsWindowValid());
    EXPECT_TRUE(dlg->bubbleTip.IsVisible());
    EXPECT_STREQ(dlg->bubbleTip.szTitle, "Key Is Reserved");
    EXPECT_EQ(LHotKeyList().GetCount(), 1);
    // F9 for "Pause".
    dlg->key = kF9;
    // Finds the row through the command number kept as item data, because rows and command numbers
    // need not match: command 6 has no row.
    dlg->PDLSetCurSel(106, dlg->PDLFindItemData(106, 1));
    for (QAbstractButton* b : widget->findChildren<QAbstractButton*>())
      if (b->text() == QStringLiteral("OK")) b->click();
  });
  // An index of -1 asks for a new record. The step was queued earlier because Open blocks until
  // the dialog closes.
  LAddHotKeyDialog add(-1, kHotKeyCommandNames, kHotKeyProgramKeys, LKey());
  EXPECT_TRUE(add.Open(nullptr));
  EXPECT_TRUE(ran);
  Pump();
  LHotKeyList list;
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetCommand(1), 1);
  EXPECT_TRUE(list.GetKey(1) == kF9);

  // Changing record 1: its key and command are shown; Cancel keeps the record.
  WhenModalUp([&](LWindow* w, QWidget* widget) {
    auto* dlg = static_cast<LAddHotKeyDialog*>(w);
    char caption[260] = "";
    dlg->GetCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "Change Hot-Key Command");
    char text[260] = "";
    dlg->GetStaticText(103, text, sizeof text);
    EXPECT_STREQ(text, "F9");
    EXPECT_EQ(dlg->PDLGetItemData(106, dlg->PDLGetCurSel(106)), 1u);
    // Sets a different key, so that the check after Cancel would notice if it had been stored.
    dlg->key = kF10;
    for (QAbstractButton* b : widget->findChildren<QAbstractButton*>())
      if (b->text() == QStringLiteral("Cancel")) b->click();
  });
  LAddHotKeyDialog change(1, kHotKeyCommandNames, kHotKeyProgramKeys, kF9);
  EXPECT_FALSE(change.Open(nullptr));
  Pump();
  EXPECT_TRUE(LHotKeyList().GetKey(1) == kF9);
  LUserSettingDeleteSection("Hotkey");
}

namespace {

// Reads the rows by index through the page's list calls. This order stays ascending even when the
// screen shows the rows the other way round.
std::vector<std::string> Column(LWindow& w, int column) {
  std::vector<std::string> out;
  for (int i = 0; i < w.LVGetCount(LHotKeyPage::kIdList); ++i) {
    char text[260] = "";
    w.LVGetColumnString(LHotKeyPage::kIdList, i, static_cast<unsigned long>(column), text);
    out.push_back(text);
  }
  return out;
}

}  // namespace

TEST(HotKeyPageAlone, ListsSortsEnablesAndDeletesAfterAsking) {
  // Command 6 has no name: kept, not listed.
  Store({{3, kF10}, {6, kF9}, {0, kF2}, {5, kF3}});
  LPropertySheet sheet;
  LHotKeyPage page(kHotKeyCommandNames, kHotKeyProgramKeys);
  sheet.AddPage(page, LHotKeyPage::kGenData, nullptr);
  bool ran = false;
  // Runs as soon as the sheet's event loop starts inside Open, and closes the sheet at its end.
  QTimer::singleShot(0, [&] {
    ran = true;
    EXPECT_TRUE(page.GetCheck(LHotKeyPage::kIdEnabled));
    ASSERT_EQ(page.LVGetCount(LHotKeyPage::kIdList), 3);
    LListView* view = LListView::GetListView(page, LHotKeyPage::kIdList);
    ASSERT_NE(view, nullptr);
    // Ranks follow the ascending order whatever the direction; the rows on
    // screen turn round for descending.
    auto shown = [&] {
      std::vector<std::string> out;
      for (int row = 0; row < page.LVGetCount(LHotKeyPage::kIdList); ++row) out.push_back(view->ListCellText(row, 0));
      return out;
    };
    view->Sort(0, true);
    // The order is by key and not by text, since plain text sorting would put F10 before F2.
    EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"F2", "F3", "F10"}));
    EXPECT_EQ(Column(page, 1), (std::vector<std::string>{"Record", "Snap-shot", "Stop"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"F2", "F3", "F10"}));
    view->Sort(0, false);
    EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"F2", "F3", "F10"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"F10", "F3", "F2"}));
    view->Sort(0, true);
    EXPECT_EQ(shown(), (std::vector<std::string>{"F2", "F3", "F10"}));

    // Change needs exactly one selected row and Delete at least one. With the page's check box
    // off, the list and all three buttons are disabled whatever is selected.
    struct Enabling {
      bool checked;
      std::vector<int> selected;
      bool list, add, change, remove;
    } const cases[] = {
        {true, {}, true, true, false, false},
        {true, {1}, true, true, true, true},
        {true, {0, 2}, true, true, false, true},
        {false, {1}, false, false, false, false},
    };
    for (const Enabling& c : cases) {
      page.SetCheck(LHotKeyPage::kIdEnabled, c.checked);
      view->SelectNone();
      for (int i : c.selected) view->SetSel(i, true);
      // Sent by hand after the selection is set, so that the buttons are updated before they are
      // compared.
      page.Command(LHotKeyPage::kCmdSelectionChanged, 0);
      EXPECT_EQ(page.IsControlEnabled(LHotKeyPage::kIdList), c.list);
      EXPECT_EQ(page.IsControlEnabled(LHotKeyPage::kIdAdd), c.add);
      EXPECT_EQ(page.IsControlEnabled(LHotKeyPage::kIdChange), c.change);
      EXPECT_EQ(page.IsControlEnabled(LHotKeyPage::kIdDelete), c.remove);
    }
    page.SetCheck(LHotKeyPage::kIdEnabled, true);
    // Deleting F10 ("Stop"): Cancel keeps it, Delete removes its record.
    view->SelectNone();
    // Index 2 is F10 in the ascending order checked above.
    view->SetSel(2, true);
    WhenAlertUp(QStringLiteral("Cancel"));
    page.Command(LHotKeyPage::kIdDelete, 0);
    EXPECT_EQ(page.LVGetCount(LHotKeyPage::kIdList), 3);
    WhenAlertUp(QStringLiteral("Delete"));
    page.Command(LHotKeyPage::kIdDelete, 0);
    EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"F2", "F3"}));
    EXPECT_EQ(LHotKeyList().GetIndexForCommand(3), -1);
    // Deleting record 0 does not move the others: command 6 was stored second and keeps index 1.
    EXPECT_EQ(LHotKeyList().GetIndexForCommand(6), 1);
    // Positions map to the records' commands.
    EXPECT_EQ(LHotKeyPage::MapHotKeyToCommand(0), 6);
    // Positions skip the deleted record. The records left are commands 6, 0 and 5 in that order,
    // so position 1 gives command 0.
    EXPECT_EQ(LHotKeyPage::MapHotKeyToCommand(1), 0);
    // Past the end: none.
    EXPECT_EQ(LHotKeyPage::MapHotKeyToCommand(7), -1);
    page.SetCheck(LHotKeyPage::kIdEnabled, false);
    EXPECT_TRUE(sheet.CmOk());
    sheet.Close(static_cast<int>(kLCommandOk));
  });
  EXPECT_TRUE(sheet.Open(nullptr, "Preferences"));
  EXPECT_TRUE(ran);
  // The default is true, so this passes only if OK really stored the cleared check box.
  EXPECT_FALSE(LUserSettingGet<bool>("Hotkey", "Enabled", true));
  Pump();
  LUserSettingDeleteSection("Hotkey");
}

}  // namespace app_controls_hotkeypage_test
