/*
 * Finds, loads and installs the optional components of the program. Some are system libraries,
 * which count as installed when the loader can open them; others are files in a components folder
 * under the user's data. Installing from a folder walks its items, asks whether each is already
 * there, and unzips or copies what is absent or differs. Path buffers here hold 260 characters,
 * and callers must pass output buffers of that size.
 */
#include "base/gen/component.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/gen/file.h"
#include "base/gen/folderiter.h"
#include "base/gen/utf8cut.h"
#include "base/gen/zipfile.h"

namespace {

constexpr uint32_t kPath = 260;

// The null at the end stops the loop that tries each library.
const char* const kFFmpegLibraries[] = {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                                        "libswscale.so.6", "libswresample.so.4", nullptr};

bool ComponentPath(char* out, const char* name) {
  char folder[kPath];
  if (!LComponentGetFolder(folder)) return false;
  LFile::_MakeFilePath(out, folder, name);
  return true;
}

// Whether two regular files hold the same bytes, read in pieces.
bool SameContent(const char* a, const char* b) {
  LReadFile fa(a), fb(b);
  if (!fa.IsOpen() || !fb.IsOpen()) return false;
  static constexpr uint32_t kPiece = 65536;
  std::vector<unsigned char> pa(kPiece), pb(kPiece);
  for (;;) {
    uint32_t na = fa._Read(pa.data(), kPiece);
    uint32_t nb = fb._Read(pb.data(), kPiece);
    // Comparing the counts first keeps memcmp within what both reads filled.
    if (na != nb || memcmp(pa.data(), pb.data(), na) != 0) return false;
    // A short piece is the end of both files. A file of exactly 65536 bytes takes a second round,
    // in which both reads give 0.
    if (na < kPiece) return true;
  }
}

// An installed component file is kept when the bundled one has its size and
// either its modification time (copies keep it) or its bytes.
bool IsSameComponent(const char* bundled, const char* installed) {
  struct stat a, b;
  if (stat(bundled, &a) != 0 || stat(installed, &b) != 0) return false;
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size) return false;
  if (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec) return true;
  return SameContent(bundled, installed);
}

// A component file of the components folder, as opposed to a system library.
bool IsInFolder(const char* path, const char* folder) {
  size_t n = strlen(folder);
  // The slash check keeps a sibling out: /a/Components2/x starts with /a/Components but is not in
  // it.
  return strncmp(path, folder, n) == 0 && path[n] == '/';
}

}  // namespace

// RTLD_NOW makes a library with unresolved functions fail here rather than at a later call;
// RTLD_LOCAL keeps its symbols from serving other libraries.
void* LDLLLoadImage(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void LDLLFreeImage(void* image) {
  if (image) dlclose(image);
}

void* LDLLGetSymbolAddress(void* image, const char* name) {
  // A null handle would search every image.
  if (!image) return nullptr;
  char symbol[kPath];
  LStringCopyCut(symbol, name, sizeof symbol);
  return dlsym(image, symbol);
}

// Searches the program and the libraries loaded with it or made global. Images from LDLLLoadImage
// are local and are not found this way.
void* LDLLGetSymbolAddressInMemory(const char* name) {
  char symbol[kPath];
  LStringCopyCut(symbol, name, sizeof symbol);
  return dlsym(RTLD_DEFAULT, symbol);
}

bool LDLLCanLoad(const char* name) {
  if (!name) return false;
  // A library found once stays loaded, so it can be loaded for the rest of the
  // process: the answer is kept. One not found is looked for again each time.
  static std::mutex lock;
  static std::set<std::string> loaded;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (loaded.count(name)) return true;
  }
  // Kept loaded: the feature that asked loads it next, and libraries such as
  // OpenSSL do not expect to be unloaded once initialised.
  if (!dlopen(name, RTLD_LAZY | RTLD_LOCAL)) return false;
  // The lock is not held during dlopen, which may take long. Two threads may both load the same
  // library, and the second insert then changes nothing.
  std::lock_guard<std::mutex> hold(lock);
  loaded.insert(name);
  return true;
}

// Makes the folder when it does not exist, so even a mere question about a component can create
// it. False means that it could not be made.
bool LComponentGetFolder(char* out) {
  LFile::GetUserDataFolder(out);
  LFile::_MakeFilePath(out, out, "QOR Software");
  LFile::_MakeFilePath(out, out, "Components");
  if (!LFile::IsFolder(out)) LFile::CreateFolderTree(out);
  return LFile::IsFolder(out);
}

void LComponentGetBundlesComponentsFolder(char* out) {
  LGetInstalledApplicationLXAResourcesFolder(out);
  LFile::_MakeFilePath(out, out, "components");
  LFile::_MakeFilePath(out, out, "x86_64");
}

// All the libraries must load, since the parts of FFmpeg depend on each other. out then gets the
// name of the first, and stays empty on failure; number has no influence.
bool LComponentIsFFmpegComponentInstalled(char* out, int number, const char* const* libraries) {
  (void)number;
  out[0] = 0;
  if (!libraries || !libraries[0]) return false;
  for (const char* const* l = libraries; *l; ++l)
    if (!LDLLCanLoad(*l)) return false;
  LStringCopyCut(out, libraries[0], kPath);
  return true;
}

bool LComponentIsFFmpegComponentInstalled(char* out, int number) {
  return LComponentIsFFmpegComponentInstalled(out, number, kFFmpegLibraries);
}

// Both libraries are needed; out gets a bare name for the loader to search, not a path.
bool LComponentIsOpenSSLComponentInstalled(char* out) {
  out[0] = 0;
  if (!LDLLCanLoad("libcrypto.so.3") || !LDLLCanLoad("libssl.so.3")) return false;
  strcpy(out, "libssl.so.3");
  return true;
}

// Answers by the kind of component: system libraries by loading them, capwrap6 and msglink by
// their file in the components folder. out can be filled although the answer is false, so go by
// the answer.
bool LComponentIsComponentInstalled(const char* name, char* out) {
  out[0] = 0;
  // Stands before the folder check, so OpenSSL is found even when the components folder cannot be
  // made.
  if (strcmp(name, "openssl") == 0) return LComponentIsOpenSSLComponentInstalled(out);
  char folder[kPath];
  if (!LComponentGetFolder(folder)) {
    out[0] = 0;
    return false;
  }
  if (strcmp(name, "mp3el_dylib") == 0) {
    strcpy(out, "libmp3lame.so.0");
    return LDLLCanLoad(out);
  }
  if (strcmp(name, "zlib1") == 0) {
    strcpy(out, "libz.so.1");
    return LDLLCanLoad(out);
  }
  if (strncasecmp(name, "ffmpeg", 6) == 0) {
    // Reads the first number in the name: ffmpeg59 gives 59, and a name without digits gives 0.
    const char* digit = name;
    while (*digit && (*digit < '0' || *digit > '9')) ++digit;
    return LComponentIsFFmpegComponentInstalled(out, atoi(digit), kFFmpegLibraries);
  }
  LFile::_MakeFilePath(out, folder, name);
  // Only these two names can count as installed by their file; any other gets false, with the path
  // left in out.
  if (strcmp(name, "capwrap6") != 0 && strcmp(name, "msglink") != 0) return false;
  return LFile::TestFileExists(out);
}

bool LComponentGetPath(const char* name, char* out) { return LComponentIsComponentInstalled(name, out); }

// Nothing is fetched here: the answer is the same as that of LComponentGetPath.
bool LComponentGetPathDownload(const char* name, char* out, void*) { return LComponentGetPath(name, out); }

bool LComponentGetPathDownload(LProcessInterface&, const char* name, char* out) {
  return LComponentGetPath(name, out);
}

// Answers 0 when the expected item is in place after unpacking and 2 on any failure.
LProcessResult LComponentInstallZipComponentOptionallyDeleteZipFile(const char* name, const char* zipPath,
                                                                    bool deleteZip) {
  char folder[kPath];
  if (!LComponentGetFolder(folder)) return 2;
  if (!LZipFileExtractAllFiles(zipPath, folder)) return 2;
  if (deleteZip) unlink(zipPath);
  // For these two names the file in the archive is called differently from the component.
  const char* item = name;
  if (strcmp(name, "unrar") == 0) item = "libunrar.so";
  else if (strcmp(name, "mp3el_dylib") == 0) item = "mp3el.so";
  char path[kPath];
  LFile::_MakeFilePath(path, folder, item);
  if (!LFile::TestFileExists(path)) return 2;
  LFile::SetFolderSecurityAllAccess(path);
  // A component that is a folder may bring its own installer, which is not needed once unpacked.
  if (LFile::IsFolder(path)) {
    char app[kPath];
    LFile::_MakeFilePath(app, path, "InstallComponent.app");
    LFile::DeleteFolderTree(app);
  }
  return 0;
}

// The component keeps its name as a subfolder of the components folder.
LProcessResult LComponentInstallUnzippedComponent(const char* name, const char* folder) {
  char dst[kPath];
  if (!ComponentPath(dst, name)) return 2;
  return LFile::CopyFolderFiles(folder, dst) ? 0 : 2;
}

LProcessResult LComponentInstallNormalComponent(const char* name, const char* file) {
  char dst[kPath];
  if (!ComponentPath(dst, name)) return 2;
  return LFile::CopyFile(file, dst) ? 0 : 2;
}

void LComponentInstallBundledComponentsFromResourcesFolder() {
  char folder[kPath];
  LComponentGetBundlesComponentsFolder(folder);
  LComponentInstallComponentsFromFolder(folder);
}

// Safe to repeat in the sense that system libraries found by the loader are left alone and equal
// files are not copied again; a failed item does not stop the others.
void LComponentInstallComponentsFromFolder(const char* folder) {
  if (!LFile::IsFolder(folder)) return;
  LFile::FolderIterator it;
  for (it.Open(folder, "*"); it.IsOpen(); it.Next()) {
    char path[kPath];
    if (!it.GetFilePath(path)) continue;
    char name[kPath];
    LFile::_GetFileNameFromPath(name, path);
    size_t n = strlen(name);
    if (n && name[n - 1] == 'i') name[n - 1] = 0;
    char ext[kPath];
    LFile::_GetFileExtensionFromPath(ext, path);
    // Accepts the extension with or without its dot.
    bool zip = strcasecmp(ext, ".zip") == 0 || strcasecmp(ext, "zip") == 0;
    char installed[kPath];
    if (LComponentIsComponentInstalled(name, installed)) {
      // Only a plain file in the components folder is compared and replaced.
      char own[kPath];
      // System libraries come back as bare names such as libssl.so.3, which fail the folder test
      // and so are never replaced by a bundled copy.
      if (zip || LFile::IsFolder(path) || !LComponentGetFolder(own) || !IsInFolder(installed, own) ||
          IsSameComponent(path, installed))
        continue;
    }
    if (LFile::IsFolder(path)) {
      // An empty folder has nothing to install and would only leave an empty component behind.
      if (LFolderIsEmpty(path)) continue;
      LComponentInstallUnzippedComponent(name, path);
      continue;
    }
    // The archive is kept, as it belongs to the source folder and not to a download.
    if (zip)
      LComponentInstallZipComponentOptionallyDeleteZipFile(name, path, false);
    else
      LComponentInstallNormalComponent(name, path);
  }
}

// Goes through subfolders too, but counts only what is not a folder. lstat does not follow links,
// so a link to a parent folder cannot cause endless recursion.
int LComponentGetCountOfFilesWithNoExecutePermission(const char* folder) {
  int count = 0;
  LFile::FolderIterator it;
  for (it.Open(folder, "*"); it.IsOpen(); it.Next()) {
    char path[kPath];
    if (!it.GetFilePath(path)) continue;
    struct stat st;
    if (lstat(path, &st) != 0) continue;
    // All three execute bits are required: mode 0755 passes, 0744 is counted.
    if (S_ISDIR(st.st_mode)) count += LComponentGetCountOfFilesWithNoExecutePermission(path);
    else if ((st.st_mode & 0111) != 0111) ++count;
  }
  return count;
}

void LComponentSetPermissionsForAllComponents() {
  char folder[kPath];
  if (!LComponentGetFolder(folder)) return;
  LFile::SetFolderSecurityAllAccess(folder);
}
