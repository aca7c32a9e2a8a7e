#pragma once
// Addresses and credentials of the sharing services, all settings of the
// section "SharingServices": base addresses (https://host[:port]) default to
// the services' own; identifiers and keys are plain settings, secrets are
// password-type settings; none has a built-in value.
#include <string>

#include "base/gen/process.h"

constexpr const char* kLSharingSection = "SharingServices";

// The base address (no trailing '/'); def when the setting is absent.
std::string LSharingGetURL(const char* name, const char* def);
// A plain identifier or key; empty when absent.
std::string LSharingGetValue(const char* name);
// A secret from the password store; empty when absent.
std::string LSharingGetSecret(const char* name);

// True for "https://host[:port]" with nothing after the host part.
bool LSharingIsHttpsBase(const std::string& url);

// The message of a service that is not usable: "Uploading to %s is not
// configured (see Sharing in the README)."
std::string LSharingNotConfiguredText(const char* service);
// Sets the message on pi and answers 2.
[[nodiscard]] LProcessResult LSharingNotConfigured(LProcessInterface& pi, const char* service);

// Percent-encodes a value for a query or form.
std::string LSharingEncode(const char* text);
