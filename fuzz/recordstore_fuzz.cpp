// libFuzzer target: the record-store reader, from text and from a record file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/gen/recordstore.h"

namespace {
struct Folder {
  char path[64] = "/tmp/tavio-recordstore-fuzz-XXXXXX";
  Folder() {
    if (!mkdtemp(path)) abort();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  std::string text(reinterpret_cast<const char*>(data), size);

  // Parsing what the writer wrote gives the same fields back.
  LList<LRecordField> fields;
  LFileStoreListBase::ParseFields(text.c_str(), fields);
  LStringLongTemplate<char> written;
  LFileStoreListBase::FormatFields(fields, written);
  LList<LRecordField> again;
  LFileStoreListBase::ParseFields(written.GetText(), again);
  const LRecordField* a = fields.pFirst;
  const LRecordField* b = again.pFirst;
  for (; a && b; a = a->pNext, b = b->pNext)
    if (strcmp(a->name, b->name) || strcmp(a->value.GetText(), b->value.GetText())) __builtin_trap();
  if (a || b) __builtin_trap();

  // The same bytes as a record file, loaded, changed and saved with merging.
  LFileStoreDataStore store(folder.path);
  LDataStoreList<LFileStoreDataStore, LScheduleRecord> list(store, "list");
  char path[260];
  list.MakeRecordPath(path, "r");
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  close(fd);
  LScheduleRecord r;
  if (list.Open(r, "r")) {
    r.SetString("fuzz", "value");
    r.Flush();
  }
  r.Invalidate();
  return 0;
}
