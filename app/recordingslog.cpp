/*
 * Keeps a list of recordings in an XML log: it checks the file, reads it into a document, answers
 * lookups from a hash index and saves changes. A change is applied to the loaded document,
 * recorded in the list of edits, and followed by a rebuild of the index. Saving does not write the
 * loaded document; it replays the edits on a fresh read of the file. Load has to succeed first,
 * since until then lookups find nothing and changes are dropped. The free functions at the end
 * compare size texts, clean a typed name and recognise video names.
 */
#include "app/recordingslog.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <ctime>

#include "base/gen/charsets.h"
#include "base/gen/file.h"
#include "base/gen/folderiter.h"
#include "base/gen/utf8cut.h"
#include "encode/videooutputsettings.h"

namespace {

constexpr char kRecording[] = "Recording";

// Null means the child element is missing, an empty text that it is there without data. BuildIndex
// relies on the difference: it skips an entry without a "FileName" but indexes one whose name is
// empty.
char const* ChildText(LXMLElement const& e, char const* name) {
  LXMLElement const* c = e.GetElement(name);
  if (!c) return nullptr;
  char const* t = c->GetElementData();
  return t ? t : "";
}

// The zero byte keeps the two parts apart: without it "a" + "bc" and "ab" + "c" would share the
// key "abc". Neither C string can contain one itself.
std::string Key(char const* fileName, char const* fileTime) {
  std::string key(fileName);
  key.push_back('\0');
  key.append(fileTime);
  return key;
}

}  // namespace

bool LRecordingsLogSetAsideIfDamaged(char const* path, char* asidePath) {
  if (asidePath) asidePath[0] = 0;
  if (!path || !path[0] || !LFile::TestFileExists(path)) return false;
  // A log that cannot be opened now is not known to be damaged.
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  // Zeros (a write cut short by a crash) end the text for the reader, which
  // would never see anything appended behind them.
  // (UTF-16 text, which starts with its byte-order mark, has them anyway.)
  bool zeros = false;
  unsigned char block[4096];
  for (size_t n, at = 0; !zeros && (n = fread(block, 1, sizeof block, f)) > 0; at += n) {
    // Leaving here keeps zeros false, so UTF-16 text goes on to the parse test below. The mark
    // counts just at the very start of the file, hence the test of at.
    if (at == 0 && n >= 2 && ((block[0] == 0xFF && block[1] == 0xFE) || (block[0] == 0xFE && block[1] == 0xFF))) break;
    zeros = memchr(block, 0, n) != nullptr;
  }
  fclose(f);
  // A zero byte alone proves damage; otherwise the text has to fail to parse. A text that cannot
  // be loaded proves nothing, and the log stays.
  if (!zeros) {
    LStringLongTemplate<char> text;
    if (!LLoadTextAutoChar(path, text)) return false;
    char error[260] = "";
    LXMLDocument document;
    document.LoadFromBuffer(text.GetText(), error);
    if (!error[0]) return false;
  }
  // The folder keeps its slash: "/a/b.log" gives "/a/". A path without one gives an empty folder,
  // so the new name stays relative too.
  char folder[260];
  LStringCopyCut(folder, path, sizeof folder);
  char* slash = strrchr(folder, '/');
  if (slash)
    slash[1] = 0;
  else
    folder[0] = 0;
  const time_t now = time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  char aside[260];
  // The first try has no suffix, later ones get "-2" to "-99". Taken names are skipped because
  // rename would silently replace the file there.
  for (int n = 1; n < 100; n++) {
    char suffix[16] = "";
    if (n > 1) snprintf(suffix, sizeof suffix, "-%d", n);
    snprintf(aside, sizeof aside, "%srecordings-%.4d-%.2d-%.2d-%.2d%.2d%.2d%s.log", folder, local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, suffix);
    if (LFile::TestFileExists(aside)) continue;
    if (rename(path, aside) != 0) return false;
    if (asidePath) LStringCopyCut(asidePath, aside, 260);
    return true;
  }
  return false;
}

LRecordingsLog::LRecordingsLog(char const* path) { LStringCopyCut(szPath, path ? path : "", sizeof szPath); }

bool LRecordingsLog::Load() {
  char error[260] = "";
  document.LoadFromFile(szPath, error);
  bUsable = error[0] == 0;
  BuildIndex();
  return bUsable;
}

void LRecordingsLog::BuildIndex() {
  index.clear();
  if (!bUsable) return;
  for (LXMLElement const* e = document.children.pFirst; e; e = e->pNext) {
    if (!e->name || strcmp(e->name, kRecording) != 0) continue;
    char const* name = ChildText(*e, "FileName");
    char const* time = ChildText(*e, "FileTime");
    if (!name || !time) continue;
    char const* device = ChildText(*e, "Device");
    char const* duration = ChildText(*e, "Duration");
    // The first entry of a key wins.
    index.emplace(Key(name, time), Entry{device ? device : "", duration ? duration : ""});
  }
}

LRecordingsLog::Entry const* LRecordingsLog::Find(char const* fileName, char const* fileTime) const {
  if (!bUsable || !fileName || !fileTime) return nullptr;
  auto it = index.find(Key(fileName, fileTime));
  return it == index.end() ? nullptr : &it->second;
}

// The list is singly linked, so previous trails e to let the match be unlinked; with no previous
// element the head moves on instead.
bool LRecordingsLog::RemoveFirstIn(LXMLDocument& doc, char const* fileName) {
  LXMLElement* previous = nullptr;
  for (LXMLElement* e = doc.children.pFirst; e; previous = e, e = e->pNext) {
    if (!e->name || strcmp(e->name, kRecording) != 0) continue;
    char const* name = ChildText(*e, "FileName");
    if (!name || strcmp(name, fileName) != 0) continue;
    (previous ? previous->pNext : doc.children.pFirst) = e->pNext;
    e->pNext = nullptr;
    delete e;
    return true;
  }
  return false;
}

void LRecordingsLog::AppendTo(LXMLDocument& doc, Edit const& edit) {
  LXMLElement* recording = doc.AddElement(kRecording);
  recording->AddElement("FileName")->SetElementData(edit.fileName.c_str());
  recording->AddElement("FileTime")->SetElementData(edit.fileTime.c_str());
  recording->AddElement("Device")->SetElementData(edit.device.c_str());
  recording->AddElement("Duration")->SetElementData(edit.duration.c_str());
}

// The edit is recorded just when an entry was really removed, so a miss leaves IsModified as it
// was. The time plays no part in the match.
bool LRecordingsLog::RemoveFirst(char const* fileName) {
  if (!bUsable || !fileName || !RemoveFirstIn(document, fileName)) return false;
  edits.push_back(Edit{false, fileName, "", "", ""});
  BuildIndex();
  return true;
}

void LRecordingsLog::Append(char const* fileName, char const* fileTime, char const* device, char const* duration) {
  if (!bUsable) return;
  Edit edit{true, fileName ? fileName : "", fileTime ? fileTime : "", device ? device : "", duration ? duration : ""};
  // Applied before the move below, which may leave the texts of edit empty.
  AppendTo(document, edit);
  edits.push_back(std::move(edit));
  BuildIndex();
}

bool LRecordingsLog::Save() const {
  if (!bUsable || edits.empty()) return true;
  LXMLDocument now;
  char error[260] = "";
  now.LoadFromFile(szPath, error);
  if (error[0]) return false;
  // The order matters: a removal recorded after an addition of the same name may have to take out
  // that very addition.
  for (Edit const& edit : edits) {
    if (edit.bAdd)
      AppendTo(now, edit);
    else
      RemoveFirstIn(now, edit.fileName.c_str());
  }
  LStringLongTemplate<char> text("");
  for (LXMLElement const* c = now.children.pFirst; c; c = c->pNext) c->SaveToBuffer(text, -1);
  // The reader takes some odd markup that the writer then writes unreadably;
  // such a log is left as it is rather than replaced by one that cannot be read.
  LXMLDocument check;
  check.LoadFromBuffer(text.GetText(), error);
  if (error[0]) return false;
  char temp[260];
  // The temporary file lies beside the log because rename can replace a file only within one file
  // system.
  const int fd = LFileOpenTempBeside(szPath, temp, 0644);
  if (fd < 0) return false;
  const char* p = text.GetText();
  size_t left = text.length;
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on with the rest.
  while (ok && left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the log's name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  // Closes after a failed write too, so the descriptor is not leaked; close can itself report a
  // late write error.
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp, szPath) != 0) ok = false;
  if (!ok) unlink(temp);
  return ok;
}

// Units are powers of 1024: "2 M" is 2097152 and "900 K" is 921600, so the result is 1. An unknown
// unit counts as plain bytes. On false, result is left untouched.
bool LFindCompareSizes(char const* a, char const* b, int& result) {
  unsigned va = 0, vb = 0;
  char ca = 0, cb = 0;
  if (!a || !b || sscanf(a, "%u %c", &va, &ca) != 2 || sscanf(b, "%u %c", &vb, &cb) != 2) return false;
  auto scale = [](unsigned v, char c) -> uint64_t {
    switch (c) {
      case 'K':
        return uint64_t(v) << 10;
      case 'M':
        return uint64_t(v) << 20;
      case 'G':
        return uint64_t(v) << 30;
      case 'T':
        return uint64_t(v) << 40;
      default:
        return v;
    }
  };
  const uint64_t x = scale(va, ca), y = scale(vb, cb);
  result = x < y ? -1 : (x > y ? 1 : 0);
  return true;
}

int LFindCleanNewName(char const* typed, char const* oldName, char const* folder, char const* extension, char* out) {
  out[0] = 0;
  char trimmed[260];
  const char* s = typed ? typed : "";
  while (*s == ' ' || *s == '\t') ++s;
  LStringCopyCut(trimmed, s, sizeof trimmed);
  size_t n = strlen(trimmed);
  while (n > 0 && (trimmed[n - 1] == ' ' || trimmed[n - 1] == '\t')) trimmed[--n] = 0;
  // Compared before cleaning, so an unchanged old name is never taken for a rename, even if
  // cleaning would alter it.
  if (strcasecmp(trimmed, oldName ? oldName : "") == 0) return 1;
  if (!trimmed[0] || !LFile::PreprocessName(trimmed, out) || !out[0]) {
    out[0] = 0;
    return 2;
  }
  const size_t length = strlen(out);
  if (length > 100) {
    // A folder of 200 bytes and ".mp4" leave 255 - 200 - 4 = 51 bytes.
    const long room = 255 - static_cast<long>(strlen(folder ? folder : "")) - static_cast<long>(strlen(extension ? extension : ""));
    // At least the first whole character stays.
    uint32_t keep = room > 0 ? static_cast<uint32_t>(room) : 1;
    keep = LUTF8CutLength(out, static_cast<uint32_t>(length), keep);
    // Zero means that not even the first character fits. Its continuation bytes (10xxxxxx) are
    // then added until it is whole, so a three-byte character gives 3.
    if (keep == 0) {
      keep = 1;
      while (keep < length && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) ++keep;
    }
    out[keep] = 0;
  }
  return 0;
}

bool LFindIsVideoName(char const* name) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, name);
  return LVidSinkIsSupported(ext);
}
