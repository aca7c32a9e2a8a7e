#pragma once
// The embedded web view: one page that loads an address and tells its final
// address (after redirects, fragment kept) and its title. A page whose
// certificate the engine does not accept is shown only when the registered
// verifier accepts it; other certificate errors refuse the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/qt/types.h"

enum : uint32_t { kControlKindWebView = LFourCC("webv") };

// The engine's sandbox refuses root: as root, without the environment's
// QTWEBENGINE_DISABLE_SANDBOX, no view is made.
bool LQtWebEngineRefusedAsRoot();
// Prepares the engine before the application starts; harmless later.
void LQtWebEngineInit();

// Null when refused or not made.
ControlRef LQtCreateWebView(ControlRef parent, const LQtRect& frame);
bool LQtWebViewLoad(ControlRef view, const char* url);
// Empty when nothing loaded.
bool LQtWebViewGetURL(ControlRef view, std::string& out);
bool LQtWebViewGetTitle(ControlRef view, std::string& out);
// Runs a script in the page (tests).
bool LQtWebViewRunScript(ControlRef view, const char* script);

// Answers whether the page's certificate (DER of the leaf) is accepted for
// host and port.
typedef bool (*LQtWebCertificateVerifier)(const char* host, uint16_t port, const void* der, size_t size);
void LQtWebSetCertificateVerifier(LQtWebCertificateVerifier verifier);
