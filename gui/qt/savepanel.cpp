// The file panels of the window system.
#include "gui/qt/savepanel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <algorithm>
#include <cstring>

#include "gui/qt/qtlayer_p.h"

namespace {

// Counted in UTF-8 bytes without the terminator; with it, the longest path exactly fills the
// caller's 260-byte buffer.
constexpr int kPathMax = 259;

// "*.[mM][pP]4": Qt's name filters follow the file system's case.
QString AnyCasePattern(const std::string& ext) {
  QString out = QStringLiteral("*.");
  for (const QChar c : QString::fromUtf8(ext.c_str())) {
    // A letter becomes a two-character set, and a wildcard character becomes a set of its own so
    // that it matches literally: "a*1" gives "*.[aA][*]1".
    if (c.toLower() != c.toUpper())
      out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    else if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('*') || c == QLatin1Char('?'))
      out += QLatin1Char('[') + c + QLatin1Char(']');
    else
      out += c;
  }
  return out;
}

// Folders, and the files that may run.
class ProgramsOnly : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // Runs for every row the file model lists. Folders pass first, so they stay browsable and are
  // spared the file check, which goes to the disk.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QModelIndex i = files->index(row, 0, parent);
    return files->isDir(i) || LQtIsProgramFile(files->filePath(i).toUtf8().constData());
  }
};

class Panel : public QFileDialog {
 public:
  Panel(QWidget* parent, const LQtFilePanelRequest& r)
      : QFileDialog(parent, QString::fromUtf8(r.title), QString::fromUtf8(r.folder)),
        kind_(r.kind),
        extensions_(r.extensions) {}

  // Holds back the dialog's own accept until the choice meets the rules of its kind. A plain
  // return leaves the panel open with the user's input; passing on to QFileDialog::accept lets Qt
  // open a folder, ask about overwriting or close.
  void accept() override {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return QFileDialog::accept();
    QString chosen = files.first();
    const QFileInfo info(chosen);
    // A folder typed or picked in a file panel is opened by the panel.
    if (kind_ != kLQtPanelFolder && info.isDir()) return QFileDialog::accept();
    if (kind_ == kLQtPanelSave) {
      // The completed name is put back into the panel before Qt's accept runs, so the overwrite
      // question concerns the file that will really be written. With "mp4" as default, "/a/film"
      // becomes "/a/film.mp4".
      const std::string named = LQtFilePanelSaveName(chosen.toUtf8().constData(), extensions_);
      if (QString::fromUtf8(named.c_str()) != chosen) {
        chosen = QString::fromUtf8(named.c_str());
        selectFile(chosen);
      }
    }
    // The proxy only hides rows; a name can still be typed, so the choice is checked again here.
    if (kind_ == kLQtPanelProgram && !LQtIsProgramFile(chosen.toUtf8().constData())) return;
    // Measured after the extension was added and in bytes, not characters: an umlaut counts as
    // two.
    if (chosen.toUtf8().size() > kPathMax) {
      QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("The path is too long."),
                      QMessageBox::Ok, this);
      box.setInformativeText(QStringLiteral("Please choose a shorter name or a folder nearer the top."));
      box.setWindowModality(Qt::ApplicationModal);
      box.exec();
      return;
    }
    QFileDialog::accept();
  }

 private:
  const int32_t kind_;
  // A copy, in the caller's order; the first entry is the default extension of a save.
  const std::vector<std::string> extensions_;
};

}  // namespace

std::string LQtFilePanelSaveName(const std::string& name, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return name;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // The dot must lie in the last path component and not be its first character after the slash.
  // With "mp4" as default, "/a.b/film" becomes "/a.b/film.mp4", and "/a/.mp4" counts as a hidden
  // name and becomes "/a/.mp4.mp4".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    const std::string ext = name.substr(dot + 1);
    for (const std::string& e : extensions)
      if (strcasecmp(e.c_str(), ext.c_str()) == 0) return name;
  }
  // A foreign extension is kept and added to, not replaced: "/a/film.avi" becomes
  // "/a/film.avi.mp4".
  return name + "." + extensions.front();
}

bool LQtIsProgramFile(const char* path) {
  struct stat st;
  // stat follows symbolic links, so a link to a program counts. Folders are ruled out here,
  // because their execute bit would pass the access test below.
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (access(path, X_OK) == 0) return true;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[2] = {};
  // A file shorter than two bytes gives a short read and is no script.
  const bool script = read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
  close(fd);
  return script;
}

bool LQtFilePanelRun(const LQtFilePanelRequest& request, char* path) {
  LQT_MAIN_THREAD(false);
  // Cleared early, so that a cancelled panel leaves an empty string.
  path[0] = 0;
  if (!QApplication::instance()) return false;
  Panel panel(LQtAsWindow(request.parent), request);
  // The proxy model and the tree view looked up below exist only in Qt's own dialog, not in a
  // native one.
  panel.setOption(QFileDialog::DontUseNativeDialog, true);
  panel.setWindowModality(Qt::ApplicationModal);
  // The window manager resizes it; Qt's grip would lie over the buttons.
  panel.setSizeGripEnabled(false);
  switch (request.kind) {
    case kLQtPanelSave:
      panel.setAcceptMode(QFileDialog::AcceptSave);
      panel.setFileMode(QFileDialog::AnyFile);
      panel.setOption(QFileDialog::DontConfirmOverwrite, !request.askOverwrite);
      break;
    case kLQtPanelFolder:
      panel.setFileMode(QFileDialog::Directory);
      panel.setOption(QFileDialog::ShowDirsOnly, true);
      panel.setOption(QFileDialog::ReadOnly, !request.mayCreateFolders);
      break;
    default:
      panel.setFileMode(QFileDialog::ExistingFile);
      break;
  }
  if (request.kind == kLQtPanelProgram) {
    // The panel owns the proxy and deletes it when it goes out of scope.
    panel.setProxyModel(new ProgramsOnly(&panel));
  } else if (request.kind != kLQtPanelFolder && !request.extensions.empty()) {
    // Shown as the plain extensions; matched in any case.
    QStringList shown, patterns;
    for (const std::string& e : request.extensions) {
      shown << QStringLiteral("*.") + QString::fromUtf8(e.c_str());
      patterns << AnyCasePattern(e);
    }
    panel.setOption(QFileDialog::HideNameFilterDetails, true);
    // Qt matches the patterns in the parentheses and hides them from the user. For "mp4" and "mov"
    // the filter is "*.mp4 *.mov (*.[mM][pP]4 *.[mM][oO][vV])".
    panel.setNameFilter(shown.join(QLatin1Char(' ')) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                        QLatin1Char(')'));
  }
  // Room for the detail columns, each as wide as its longest text; the name takes the rest.
  panel.resize(std::max(panel.width(), 760), std::max(panel.height(), 460));
  if (auto* tree = panel.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections, which would otherwise reset the name column too.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return false;
  const QByteArray chosen = panel.selectedFiles().first().toUtf8();
  // Guards the copy below, whatever way the dialog was accepted: 259 bytes plus the terminator
  // make 260.
  if (chosen.isEmpty() || chosen.size() > kPathMax) return false;
  memcpy(path, chosen.constData(), static_cast<size_t>(chosen.size()) + 1);
  return true;
}

// Rejecting ends the panel's exec(), so the waiting LQtFilePanelRun returns false. The cast asks
// for QFileDialog because Panel declares no Q_OBJECT; other visible file dialogs of the
// application are therefore rejected and counted too.
int LQtDismissFilePanels() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* panel = qobject_cast<QFileDialog*>(w);
    if (!panel || !panel->isVisible()) continue;
    panel->reject();
    ++n;
  }
  return n;
}
