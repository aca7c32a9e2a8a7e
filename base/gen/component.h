#pragma once
// Libraries loaded at run time and the components folder. The project's own
// components are copied at start from the installed resources into
// "QOR Software/Components" of the user's data folder; FFmpeg, LAME and
// OpenSSL are the system's libraries, loaded by soname and never copied.
#include "base/gen/process.h"

// dlopen: the image, or null.
void* LDLLLoadImage(const char* path);
void LDLLFreeImage(void* image);
// The address of the exported symbol name (cut at 259 bytes), or null.
void* LDLLGetSymbolAddress(void* image, const char* name);
// Any loaded image's definition of name, or null.
void* LDLLGetSymbolAddressInMemory(const char* name);

// Binds the function name of the loaded image; T is the function's type.
template <class T>
bool LDLLLoadFunction(void* image, const char* name, T** out) {
  *out = reinterpret_cast<T*>(LDLLGetSymbolAddress(image, name));
  return *out != nullptr;
}

// Binds name as defined anywhere in the process; false and null when nothing
// loaded defines it.
template <class T>
bool LDLLLoadFunctionFromLibraryInMemory(const char* name, T** out) {
  *out = reinterpret_cast<T*>(LDLLGetSymbolAddressInMemory(name));
  return *out != nullptr;
}

// True when the library (a soname or a path) can be loaded now.
bool LDLLCanLoad(const char* name);

// Every out is a 260-byte buffer.
bool LComponentGetFolder(char* out);
void LComponentGetBundlesComponentsFolder(char* out);
// out is what to load: the soname of a system library, or the path in the
// components folder. Only the known names can answer true.
bool LComponentIsComponentInstalled(const char* name, char* out);
bool LComponentGetPath(const char* name, char* out);
// Nothing is ever downloaded: the same answer as LComponentGetPath.
bool LComponentGetPathDownload(const char* name, char* out, void* window);
bool LComponentGetPathDownload(LProcessInterface& process, const char* name, char* out);
// The FFmpeg libraries of the system; the number is not used any more.
bool LComponentIsFFmpegComponentInstalled(char* out, int number);
// Every library of the null-terminated list loads; out is the first one.
bool LComponentIsFFmpegComponentInstalled(char* out, int number, const char* const* libraries);
bool LComponentIsOpenSSLComponentInstalled(char* out);

void LComponentInstallBundledComponentsFromResourcesFolder();
// Installs each component of the folder that is not installed yet, and
// replaces a component file in the components folder that differs from the
// bundled one (size, or time and content). A replacement is a temporary file
// renamed over the old one, so a failed one leaves the old component whole.
void LComponentInstallComponentsFromFolder(const char* folder);
LProcessResult LComponentInstallZipComponentOptionallyDeleteZipFile(const char* name, const char* zipPath,
                                                                    bool deleteZip);
LProcessResult LComponentInstallUnzippedComponent(const char* name, const char* folder);
// 0 when the file was copied (over any older one), 2 when it was not.
LProcessResult LComponentInstallNormalComponent(const char* name, const char* file);
// Files below the folder that lack any of the three execute bits.
int LComponentGetCountOfFilesWithNoExecutePermission(const char* folder);
// Readable and executable for all, writable by the owner only.
void LComponentSetPermissionsForAllComponents();
