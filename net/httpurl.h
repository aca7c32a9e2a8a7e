#pragma once
// Splitting, checking and resolving of HTTP addresses, and the status line's code.
#include <cstddef>

#include "base/gen/stringlong.h"

// host (260 bytes) is the text behind the last "//" up to the next single '/',
// path the rest from that '/' (cut to pathSize), empty when there is none.
void ProcessHTTPSplitHost(const char* url, char* host, char* path, size_t pathSize);
// Each out is 260 bytes: protocol before "://", host up to ':' or '/', port up
// to the next '/', path behind that '/' (never beginning with '/').
void ProcessHTTPSplitURL(const char* url, char* protocol, char* host, char* path, char* port);
// parent: 260 bytes. False (parent empty) for a URL ending in "//".
bool LHTTPGetURLParent(char* parent, const char* url);
// Appends the address a Location names, seen from the requested address.
bool LHTTPResolveRedirection(LStringLongTemplate<char>& out, const char* requestUrl, const char* location);
// The code of an "HTTP/1.x nnn ..." line, 0 without "HTTP/1.".
int LHTTPGetReturnCode(const char* statusLine);
// out: 260 bytes.
void LURLGetProtocol(char* out, const char* url);
void LURLGetHost(char* out, const char* url);
bool LURLIsValid(const char* url);
