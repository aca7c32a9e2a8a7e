#pragma once
#include <sys/stat.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace tavio_test {

struct ZipEntry {
  std::string name;
  std::string data;      // a folder when the name ends in '/'
  unsigned int mode = 0;  // Unix mode with type bits; 0 for none
};

// Writes an archive with libzip; true on success.
inline bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) return false;
  for (const ZipEntry& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      index = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
      if (index < 0 && src) zip_source_free(src);
    }
    if (index < 0) {
      zip_discard(za);
      return false;
    }
    if (e.mode) zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, e.mode << 16);
  }
  return zip_close(za) == 0;
}

}  // namespace tavio_test
