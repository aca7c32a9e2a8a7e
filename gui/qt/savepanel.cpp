// The save panel of the window system.
#include "gui/savepanel.h"

#include <QFileDialog>
#include <QStringList>
#include <atomic>
#include <cstring>

#include "gui/qt/qtlayer_p.h"

namespace {

std::atomic<LSavePanel::Handler> gHandler{nullptr};

bool QtBrowse(const LSavePanelRequest& request, char* path) {
  QStringList filters;
  for (int i = 0; i < request.filterCount; ++i)
    filters << QString::fromUtf8(request.filters[i].description) + " (" +
                   QString::fromUtf8(request.filters[i].pattern) + ")";
  QFileDialog panel(LQtAsWindow(request.parent), QString::fromUtf8(request.title),
                    QString::fromUtf8(request.folder));
  panel.setAcceptMode(QFileDialog::AcceptSave);
  panel.setFileMode(QFileDialog::AnyFile);
  panel.setNameFilters(filters);
  panel.setDefaultSuffix(QString::fromUtf8(request.defaultExtension));
  panel.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  // Select the filter of the default extension.
  const QString wanted = QString("*.") + QString::fromUtf8(request.defaultExtension);
  for (const QString& f : filters)
    if (f.contains(wanted, Qt::CaseInsensitive)) panel.selectNameFilter(f);
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return false;
  const QByteArray chosen = panel.selectedFiles().first().toUtf8();
  if (chosen.size() > 259) return false;
  memcpy(path, chosen.constData(), static_cast<size_t>(chosen.size()) + 1);
  return true;
}

}  // namespace

bool LSavePanel::BrowseSaveFilePath(const LSavePanelRequest& request, char* path) {
  path[0] = 0;
  const Handler handler = gHandler.load();
  const bool ok = handler ? handler(request, path) : QtBrowse(request, path);
  if (!ok) path[0] = 0;
  return ok;
}

void LSavePanel::SetHandler(Handler handler) { gHandler.store(handler); }
