// The user's folders after the XDG base-directory and user-directory rules,
// and the install prefix found from the running program.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gen/file.h"
#include "base/gen/utf8cut.h"

namespace {

// Callers' out buffers must hold at least this many bytes: most functions here get no size and
// pass this limit to LStringCopyCut instead.
constexpr uint32_t kPath = 260;

// Creates the folder and any missing parents, 0777 less the umask.
void MakeFolders(const char* path) {
  char p[kPath];
  LStringCopyCut(p, path, sizeof p);
  // Starting at p + 1 keeps the leading '/' from being cut to an empty path. For "/home/u/.config"
  // the loop makes "/home" and "/home/u"; the call after it makes the whole path.
  for (char* s = p + 1; *s; ++s) {
    if (*s != '/') continue;
    *s = 0;
    // The result is ignored because parents usually exist already and fail with EEXIST. A real
    // failure shows only in the folder still being missing.
    mkdir(p, 0777);
    *s = '/';
  }
  mkdir(p, 0777);
}

// Null covers an unset variable, and an empty string fails as well because its first byte is the
// terminator.
bool IsAbsolute(const char* v) { return v && v[0] == '/'; }

// Value of XDG_<key>_DIR in user-dirs.dirs with $HOME expanded; false when
// the file or the entry is missing or the value is neither absolute nor
// below $HOME.
bool ReadUserDir(const char* key, char* out) {
  char config[kPath], file[kPath], home[kPath];
  // GetUserSpecialFolder calls this function and is called back here. The recursion ends at once,
  // since kLFolderPreferences is looked up in the environment and never in user-dirs.dirs.
  LFile::GetUserSpecialFolder(config, kLFolderPreferences, ".config");
  LFile::_MakeFilePath(file, config, "user-dirs.dirs");
  LFile::GetUserFolder(home);
  FILE* f = fopen(file, "re");
  if (!f) return false;
  char want[64];
  // The "=" is part of the match, so only the complete key fits.
  snprintf(want, sizeof want, "XDG_%s_DIR=", key);
  size_t wantLen = strlen(want);
  char line[1024];
  bool found = false;
  // The first usable entry wins. One with a relative value leaves found false and the search goes
  // on.
  while (!found && fgets(line, sizeof line, f)) {
    char* s = line;
    while (*s == ' ' || *s == '\t') ++s;
    if (strncmp(s, want, wantLen) != 0) continue;
    s += wantLen;
    if (*s != '"') continue;
    ++s;
    // Unquote, honouring backslash escapes.
    char value[1024];
    size_t n = 0;
    // n + 1 leaves room for the terminator. A backslash that is the last character of the line is
    // kept as it is, because skipping it would step onto the terminator.
    for (; *s && *s != '"' && n + 1 < sizeof value; ++s) {
      if (*s == '\\' && s[1]) ++s;
      value[n++] = *s;
    }
    value[n] = 0;
    // The sixth character is checked so that "$HOMEDIR/x" is not taken for $HOME. "$HOME/Music"
    // leaves the rest "Music"; "$HOME" and "$HOME/" leave nothing and give the home folder itself.
    if (strncmp(value, "$HOME", 5) == 0 && (value[5] == '/' || value[5] == 0)) {
      const char* rest = value[5] == '/' ? value + 6 : value + 5;
      if (*rest)
        LFile::_MakeFilePath(out, home, rest);
      else
        LStringCopyCut(out, home, kPath);
      found = true;
    } else if (value[0] == '/') {
      LStringCopyCut(out, value, kPath);
      found = true;
    }
  }
  fclose(f);
  // A trailing '/' would make every joined path carry "//".
  if (found) {
    // Stopping at length 1 keeps the root folder "/" from becoming empty.
    size_t len = strlen(out);
    while (len > 1 && out[len - 1] == '/') out[--len] = 0;
  }
  return found;
}

void ExeFolder(char* out) {
  char exe[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    out[0] = 0;
    return;
  }
  exe[n] = 0;
  LFile::_GetFolderFromPath(out, exe);
}

bool EndsWith(const char* text, const char* end) {
  // The length test must come first, or text + a - b would point before the start of a shorter
  // text.
  size_t a = strlen(text), b = strlen(end);
  return a >= b && strcmp(text + a - b, end) == 0;
}

}  // namespace

void LFile::GetUserFolder(char* out) {
  const char* home = getenv("HOME");
  if (IsAbsolute(home)) {
    LStringCopyCut(out, home, kPath);
    return;
  }
  passwd pw, *found = nullptr;
  char buf[4096];
  // A user without an entry gives 0 with found still null, so both are tested. The strings of pw
  // lie in buf and have to be copied before returning.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    LStringCopyCut(out, found->pw_dir, kPath);
  else
    out[0] = 0;
}

// The kind selects either an environment variable or a key of user-dirs.dirs; a kind with neither
// goes straight to the fallback below the home folder. False means only that the fallback was
// used: out is filled either way.
bool LFile::GetUserSpecialFolder(char* out, int kind, const char* fallback) {
  const char* env = nullptr;
  const char* userDir = nullptr;
  switch (kind) {
    case kLFolderAppSupport: env = "XDG_DATA_HOME"; break;
    case kLFolderCaches: env = "XDG_CACHE_HOME"; break;
    case kLFolderPreferences: env = "XDG_CONFIG_HOME"; break;
    case kLFolderPictures: userDir = "PICTURES"; break;
    case kLFolderMovies: userDir = "VIDEOS"; break;
    case kLFolderMusic: userDir = "MUSIC"; break;
    case kLFolderDocuments: userDir = "DOCUMENTS"; break;
    case kLFolderDesktop: userDir = "DESKTOP"; break;
    case kLFolderDownloads: userDir = "DOWNLOAD"; break;
    default: break;
  }
  bool found = false;
  if (env) {
    // Relative values are invalid and ignored.
    const char* v = getenv(env);
    if (IsAbsolute(v)) {
      LStringCopyCut(out, v, kPath);
      found = true;
    }
  } else if (userDir) {
    found = ReadUserDir(userDir, out);
  }
  if (!found) {
    char home[kPath];
    GetUserFolder(home);
    _MakeFilePath(out, home, fallback);
  }
  // Asking for a folder also creates it. Whether that worked is not reported, so callers must
  // still expect later file operations to fail.
  if (!IsFolder(out)) MakeFolders(out);
  return found;
}

void LFile::GetUserDataFolder(char* out) {
  GetUserSpecialFolder(out, kLFolderAppSupport, ".local/share");
}
// This kind has no case in the switch, so the answer is the home folder's .local/bin whatever the
// environment says.
void LFile::GetUserApplicationsFolder(char* out) {
  GetUserSpecialFolder(out, kLFolderApplications, ".local/bin");
}
void LFile::GetUserPicturesFolder(char* out) {
  GetUserSpecialFolder(out, kLFolderPictures, "Pictures");
}
void LFile::GetUserVideoFolder(char* out) { GetUserSpecialFolder(out, kLFolderMovies, "Videos"); }
void LFile::GetUserMusicFolder(char* out) { GetUserSpecialFolder(out, kLFolderMusic, "Music"); }
void LFile::GetUserDocumentsFolder(char* out) {
  GetUserSpecialFolder(out, kLFolderDocuments, "Documents");
}
void LFile::GetUserDesktopFolder(char* out) {
  GetUserSpecialFolder(out, kLFolderDesktop, "Desktop");
}
void LFile::GetUserDownloadFolder(char* out) {
  GetUserSpecialFolder(out, kLFolderDownloads, "Downloads");
}
void LFile::GetUserPreferencesFolder(char* out) {
  GetUserSpecialFolder(out, kLFolderPreferences, ".config");
}
// Temporary files share the user's cache folder, for example /home/u/.cache, rather than /tmp.
void LFile::GetTempFolder(char* out) { GetUserSpecialFolder(out, kLFolderCaches, ".cache"); }

void LFile::GetApplicationsFolder(char* out) { strcpy(out, "/usr/bin"); }

void LFile::GetUserDataFolderApp(char* out, const char* name) {
  GetUserDataFolder(out);
  _MakeFilePath(out, out, name);
  // One level is enough, as GetUserDataFolder has already tried to make the parents. An existing
  // folder makes this fail harmlessly.
  mkdir(out, 0777);
}

void LFile::GetUserDataFolderApp(char* out) { GetUserDataFolderApp(out, "Tavio"); }

void LFile::GetUserDataFolderAppSubFolder(const char* sub, char* out) {
  GetUserDataFolderApp(out);
  _MakeFilePath(out, out, sub);
  mkdir(out, 0777);
}

void LFile::GetSharedDataFolderApp(char* out) { GetUserDataFolderAppSubFolder("Shared", out); }

void LFile::GetHelpFolder(char* out) {
  LGetBundleFolder(out, kPath);
  _MakeFilePath(out, out, "share/tavio/help");
}

// The user's own folder is tried first, so a personal installation hides one in /usr/bin. On
// false, out still holds the last path tried.
bool LFile::GetInstalledApplicationExePath(char* out, const char* appName) {
  char folder[kPath];
  GetUserApplicationsFolder(folder);
  _MakeFilePath(out, folder, appName);
  if (TestFileExists(out)) return true;
  GetApplicationsFolder(folder);
  _MakeFilePath(out, folder, appName);
  return TestFileExists(out);
}

void LFile::GetUserFolderNonSandboxed(char* out) { GetUserFolder(out); }
void LFile::GetUserMusicFolderNonSandboxed(char* out) { GetUserMusicFolder(out); }
void LFile::GetUserVideoFolderNonSandboxed(char* out) { GetUserVideoFolder(out); }
void LFile::GetUserPicturesFolderNonSandboxed(char* out) { GetUserPicturesFolder(out); }
void LFile::GetUserDownloadFolderNonSandboxed(char* out) { GetUserDownloadFolder(out); }

bool LFile::IsPathInSandbox(const char*) { return false; }

bool LFile::MakeNonSandboxedFilePath(char* out, const char* path) {
  // No container: an existing path is its own real path, fully resolved.
  char resolved[PATH_MAX];
  // The length is checked before strcpy because realpath may give up to PATH_MAX bytes, far more
  // than the kPath bytes callers provide.
  if (TestFileExists(path) && realpath(path, resolved) && strlen(resolved) < kPath) {
    strcpy(out, resolved);
    return true;
  }
  out[0] = 0;
  return false;
}

void LGetBundleFolder(char* out, uint32_t size) {
  // bin/ holds the program, lib/tavio/ the helpers; the prefix is above them.
  char dir[kPath];
  ExeFolder(dir);
  char prefix[kPath];
  LFile::_GetFolderFromPath(prefix, dir);
  // A program in /opt/x/bin has its prefix /opt/x one level up. A helper in /opt/x/lib/tavio has
  // only reached /opt/x/lib by then and needs one more step.
  if (EndsWith(dir, "/lib/tavio")) {
    char up[kPath];
    LFile::_GetFolderFromPath(up, prefix);
    strcpy(prefix, up);
  }
  // With size 0 nothing is written, not even a terminator.
  if (size) LStringCopyCut(out, prefix, size);
}

void LGetBundleResourcesFolder(char* out, uint32_t size) {
  char path[kPath];
  LGetBundleFolder(path, kPath);
  LFile::_MakeFilePath(path, path, "share/tavio");
  if (size) LStringCopyCut(out, path, size);
}

void LGetBundleExeFile(char* out, uint32_t size) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // A failed readlink gives an empty path.
  exe[n > 0 ? n : 0] = 0;
  if (size) LStringCopyCut(out, exe, size);
}

void LGetInstalledApplicationResourcesFolder(char* out, uint32_t size) {
  LGetBundleResourcesFolder(out, size);
}

void LGetInstalledApplicationLXAResourcesFolder(char* out) {
  // There is no size parameter, so out needs kPath bytes.
  LGetBundleResourcesFolder(out, kPath);
  LFile::_MakeFilePath(out, out, "resources");
}
