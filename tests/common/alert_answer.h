#pragma once
// Alerts answered from the event loop while the code under test waits in an
// alert's own loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "tests/common/bounded_wait.h"

namespace tavio_test {

// The alert showing now, null when none.
inline QMessageBox* ShownAlert() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible()) return box;
  }
  return nullptr;
}

// Answers the next alert with the button of that text (null: its first
// button) and keeps its texts as "text|informative text". An alert that does
// not show within ms, or lacks the button, ends the run naming it; one still
// awaited when the object goes fails the test.
class AlertAnswer {
 public:
  std::vector<std::string> seen;

  void Next(const char* button = nullptr, int ms = kWindowUpMs) {
    ++awaited_;
    Look(button ? button : "", Deadline(ms));
  }
  ~AlertAnswer() {
    if (awaited_ > 0) ADD_FAILURE() << awaited_ << " awaited alert(s) never showed";
  }

 private:
  static std::string Named(const std::string& button) {
    return button.empty() ? std::string("an alert") : "an alert with the button \"" + button + "\"";
  }
  void Look(const std::string& button, const Deadline& until) {
    QTimer::singleShot(5, &context_, [this, button, until] {
      QMessageBox* box = ShownAlert();
      if (!box) {
        until.Check(Named(button).c_str());
        Look(button, until);
        return;
      }
      const std::string texts = box->text().toStdString() + "|" + box->informativeText().toStdString();
      seen.push_back(texts);
      --awaited_;
      for (QAbstractButton* b : box->buttons())
        if (button.empty() || b->text() == QString::fromStdString(button)) {
          b->click();
          return;
        }
      EndRun(Named(button) + " showed without it: " + texts);
    });
  }

  QObject context_;
  int awaited_ = 0;
};

}  // namespace tavio_test
