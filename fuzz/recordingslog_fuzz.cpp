// libFuzzer target: the recordings log reader on any file. Every entry found
// is found the same after an entry is appended and the log saved and read
// again, and the appended entry reads back as written.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/recordingslog.h"
#include "base/gen/utf8cut.h"
#include "fuzz/fuzz_seeds.h"

namespace {

std::string gPath;

struct Recording {
  std::string name, time;
};

// The entries with a name and a time, as the log's own reader sees them.
std::vector<Recording> Recordings(const char* path) {
  std::vector<Recording> out;
  LXMLDocument doc;
  char error[260] = "";
  doc.LoadFromFile(path, error);
  if (error[0]) return out;
  for (const LXMLElement* e = doc.children.pFirst; e; e = e->pNext) {
    if (!e->name || strcmp(e->name, "Recording") != 0) continue;
    const LXMLElement* n = e->GetElement("FileName");
    const LXMLElement* t = e->GetElement("FileTime");
    if (!n || !t) continue;
    out.push_back({n->GetElementData() ? n->GetElementData() : "", t->GetElementData() ? t->GetElementData() : ""});
  }
  return out;
}

bool WriteFile(const uint8_t* data, size_t size) {
  int fd = open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) return false;
  const bool whole = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPath = fuzz_seeds::PrivateHome() + "/recordings.xml";
  const std::string folder = fuzz_seeds::Folder();
  if (folder.empty()) return 0;
  // Logs the program writes: empty, one entry, entries with odd texts.
  struct Seed {
    const char* name;
    std::vector<std::vector<const char*>> entries;
  } seeds[] = {
      {"one", {{"/home/user/Videos/Movie 1.mp4", "2026-12-15 10:00:01", "Screen", "00:01:02"}}},
      {"odd",
       {{"/v/a&b<c>\"d'.avi", "t", "Cam \xC3\xA9", "1"}, {"/v/x.mkv", "", "", ""}, {"/v/a&b<c>\"d'.avi", "t", "2", "2"}}},
  };
  for (const Seed& seed : seeds) {
    const uint8_t nothing = 0;
    WriteFile(&nothing, 0);
    LRecordingsLog log(gPath.c_str());
    if (!log.Load()) continue;
    for (const auto& e : seed.entries) log.Append(e[0], e[1], e[2], e[3]);
    if (!log.Save()) continue;
    int fd = open(gPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) continue;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    fuzz_seeds::Write(folder, seed.name, text);
  }
  fuzz_seeds::Done(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteFile(data, size)) return 0;
  LRecordingsLog log(gPath.c_str());
  if (!log.Load()) return 0;
  const std::vector<Recording> before = Recordings(gPath.c_str());
  std::vector<LRecordingsLog::Entry> found;
  for (const Recording& r : before) {
    const LRecordingsLog::Entry* e = log.Find(r.name.c_str(), r.time.c_str());
    if (!e) __builtin_trap();
    found.push_back(*e);
  }
  // An entry whose name is a path of the input's first bytes, cut to whole
  // UTF-8 characters; XML text keeps no carriage return, so line breaks become '_'.
  char name[64];
  LStringCopyCut(name, ("/" + std::string(reinterpret_cast<const char*>(data), size)).c_str(), sizeof name);
  for (char* p = name; *p; ++p)
    if (*p == '\r' || *p == '\n') *p = '_';
  log.Append(name, "fuzz-time", "fuzz-device", "12");
  if (!log.Save()) return 0;

  LRecordingsLog again(gPath.c_str());
  if (!again.Load()) __builtin_trap();
  for (size_t i = 0; i < before.size(); ++i) {
    const LRecordingsLog::Entry* e = again.Find(before[i].name.c_str(), before[i].time.c_str());
    if (!e || e->device != found[i].device || e->duration != found[i].duration) __builtin_trap();
  }
  const LRecordingsLog::Entry* added = again.Find(name, "fuzz-time");
  if (!added) __builtin_trap();
  // An earlier entry of the same name and time wins the look-up.
  const LRecordingsLog::Entry* first = log.Find(name, "fuzz-time");
  if (!first || added->device != first->device || added->duration != first->duration) __builtin_trap();
  return 0;
}
