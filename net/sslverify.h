#pragma once
// Checks a certificate that another TLS client was shown: the TLS layer
// connects to the same host and port, verifies the server as it always does,
// and the certificate counts only when the verified server shows the same one.
#include <cstddef>
#include <cstdint>

bool LSSLVerifyCertificateOfHost(const char* host, uint16_t port, const void* der, size_t size);
