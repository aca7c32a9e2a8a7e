#include "gui/qt/alert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "base/gen/utf8cut.h"
#include "gui/qt/qtlayer_p.h"

namespace {
QString Label(const char* text) {
  char cut[260];
  LStringCopyCut(cut, text ? text : "", sizeof cut);
  // A "&" is shown, not taken as a mnemonic mark.
  return QString::fromUtf8(cut).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
}  // namespace

bool LQtAlertYesNo(WindowRef parent, const char* message, const char* title, const char* yesText,
                   const char* noText) {
  LQT_MAIN_THREAD(false);
  if (!QApplication::instance()) return false;
  QMessageBox box(LQtAsWindow(parent));
  box.setIcon(QMessageBox::Question);
  box.setWindowTitle(QString::fromUtf8(title ? title : ""));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(message ? message : ""));
  QPushButton* yes = box.addButton(Label(yesText), QMessageBox::YesRole);
  QPushButton* no = box.addButton(Label(noText), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}
