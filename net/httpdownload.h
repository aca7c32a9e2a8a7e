#pragma once
// A file fetched over plain HTTP/1.0, following redirections when asked.
#include "base/gen/process.h"
#include "net/ipsocket.h"

// Redirections one download follows before it fails.
constexpr int kLHTTPMaxRedirections = 10;

// Connects to the URL's host (port 80 unless the host names one) and fetches
// the URL into filePath. Only http addresses are fetched. The file is removed
// on every failure and stop.
[[nodiscard]] LProcessResult ProcessHTTPDownloadFile(LProcessInterface& pi, const char* url, const char* filePath,
                                                     bool followRedirects);
// The same on a connected socket; redirections open connections of their own.
template <class S>
[[nodiscard]] LProcessResult ProcessHTTPDownloadFile(LProcessInterface& pi, S& socket, const char* url,
                                                     const char* filePath, bool followRedirects);
template <>
[[nodiscard]] LProcessResult ProcessHTTPDownloadFile<LIPSocketTCP>(LProcessInterface& pi, LIPSocketTCP& socket,
                                                                   const char* url, const char* filePath,
                                                                   bool followRedirects);
