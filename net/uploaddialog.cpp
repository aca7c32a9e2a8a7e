#include "net/uploaddialog.h"

#include <cstdio>
#include <string>

#include "base/gen/file.h"
#include "base/gen/utf8cut.h"
#include "gui/webpages.h"

int LUploadTypeOfIndex(int index) {
  return index == 1 ? kLExportFacebook : index == 2 ? kLExportFlickr : kLExportYouTube;
}

// ---- the upload panel

LVideoExportPanelUpload::LVideoExportPanelUpload(int type, const LVideoExportSettings::tagUpload& settings)
    : LEmbeddedWindow(false, false, false),
      iType(type),
      upload(settings),
      panelYoutube(upload.youtube),
      panelFacebook(upload.facebook),
      panelFlickr(upload.flickr) {}

void LVideoExportPanelUpload::InitDialog() {
  CoolButtonContainerInit(*this);
  const char* const labels[] = {"YouTube", "Facebook", "Flickr"};
  for (int i = 0; i < 3; ++i) {
    AddCoolButtonIconText(kYouTube + i, labels[i]);
    icons[i].LoadIcon(std::to_string(1023 + i).c_str());
    _SetControlIcon(kYouTube + i, icons[i]);
    CoolButtonInit(kYouTube + i);
  }
  panelYoutube.Init(*this);
  panelFacebook.Init(*this);
  panelFlickr.Init(*this);
  Command(iType == kLExportYouTube ? kYouTube : iType == kLExportFacebook ? kFacebook : kFlickr, 0);
}

void LVideoExportPanelUpload::DestroyDialog() {
  panelYoutube.Destroy();
  panelFacebook.Destroy();
  panelFlickr.Destroy();
}

void LVideoExportPanelUpload::EnableControls() {
  for (int id = kYouTube; id <= kFlickr; ++id) ShowControl(id, true);
}

void LVideoExportPanelUpload::Command(int id, int) {
  if (id < kYouTube || id > kFlickr) return;
  for (int b = kYouTube; b <= kFlickr; ++b) SetCoolButtonDown(b, b == id);
  panelYoutube.ShowWindow(id == kYouTube);
  panelFacebook.ShowWindow(id == kFacebook);
  panelFlickr.ShowWindow(id == kFlickr);
}

void LVideoExportPanelUpload::LayoutControls(int x, int y, int width, int height) {
  const int bw = (width - 40) / 3;
  for (int i = 0; i < 3; ++i) MoveControlPixels(kYouTube + i, x + 16 + i * (bw + 10), y + 16, bw, 40);
  const int panelHeight = height - (y + 76);
  panelYoutube.MovePixels(10, y + 66, width - 20, panelHeight);
  panelFacebook.MovePixels(10, y + 66, width - 20, panelHeight);
  panelFlickr.MovePixels(10, y + 66, width - 20, panelHeight);
}

void LVideoExportPanelUpload::EvShow(LWindow& parent) { panelYoutube.EvShow(parent); }

int LVideoExportPanelUpload::GetSelectedType() const {
  for (int i = 0; i < 3; ++i)
    if (IsCoolButtonDown(kYouTube + i)) return i;
  return 0;
}

bool LVideoExportPanelUpload::SaveSettings(LVideoExportSettings::tagUpload& out) {
  const int index = GetSelectedType();
  char path[260];
  bool ok = false;
  switch (index) {
    case 0:
      if (!LFile::GetTempFilePathWithExt(path, ".flv")) return false;
      ok = panelYoutube.SaveSettings(out.youtube);
      break;
    case 1:
      if (!LFile::GetTempFilePathWithExt(path, ".flv")) return false;
      ok = panelFacebook.SaveSettings(out.facebook);
      break;
    default:
      if (!LFile::GetTempFilePathWithExt(path, ".avi")) return false;
      ok = panelFlickr.SaveSettings(out.flickr);
      break;
  }
  if (ok) LStringCopyCut(out.szFilePath, path, sizeof out.szFilePath);
  return ok;
}

// ---- the dialog

void DlgGendlgUPLOADDIALOG(LDialog& d, int x, int y, bool buttons) {
  d.AddStatic(LUploadDialog::kPrompt, "Please, select a type of upload:", x + 18, y + 14, 639, 18);
  d.AddHLine(LUploadDialog::kLine, x + 18, y + 40, 639);
  d.AddHLine(-1, x + 18, y + 492, 639);
  if (!buttons) return;
  d.AddHelpButton(x + 18, y + 502);
  d.AddOkButton("Upload", x + 557, y + 502, 100);
  d.AddCancelButton(x + 443, y + 502, 100);
}

LUploadDialog::~LUploadDialog() { delete pPanel; }

bool LUploadDialog::Open(WindowRef parent, const char* fileName) {
  LStringCopyCut(szFileName, fileName ? fileName : "", sizeof szFileName);
  static const OpenGenData data{675, 538, "Upload files", false, DlgGendlgUPLOADDIALOG};
  return LDialog::Open(parent, data);
}

void LUploadDialog::InitDialog() {
  CenterToParent();
  char caption[300];
  snprintf(caption, sizeof caption, "Upload  %s", szFileName);
  SetCaption(caption);
  SetButtonText(static_cast<int>(kLCommandOk), "Upload");
  pPanel = new LVideoExportPanelUpload(settings.iType, settings.upload);
  pPanel->Init(*this);
  RECT line, ok;
  GetControlRectPixels(kLine, line);
  GetControlRectPixels(static_cast<int>(kLCommandOk), ok);
  pPanel->MovePixels(line.left, line.top + 16, line.right - line.left, ok.top - line.top - 48);
  pPanel->ShowWindow(true);
  pPanel->EvShow(*this);
}

void LUploadDialog::DestroyDialog() {
  if (pPanel) pPanel->Destroy();
}

bool LUploadDialog::CmOk() {
  if (!pPanel || !pPanel->SaveSettings(settings.upload)) return false;
  settings.iType = LUploadTypeOfIndex(pPanel->GetSelectedType());
  return true;
}

void LUploadDialog::CmHelp() { LOpenKBWebPage(10242); }
