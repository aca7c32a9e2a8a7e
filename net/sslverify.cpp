#include "net/sslverify.h"

#include <cstring>
#include <string>

#include "net/openssl/sslbinding.h"
#include "net/sslsocket.h"

bool LSSLVerifyCertificateOfHost(const char* host, uint16_t port, const void* der, size_t size) {
  if (!host || !*host || !der || size == 0) return false;
  LProcessInterfaceVoid pi;
  LSSLSocketTCP s;
  if (ProcessConnect<char>(pi, s, host, port, 10000, false) != kLProcessDone) return false;
  if (s.ConvertSocketToSSL(pi, 10000) != kLProcessDone) return false;
  std::string peer;
  const bool same = LSSLForward::GetPeerCertificateDER(s.pSSL, peer) && peer.size() == size &&
                    memcmp(peer.data(), der, size) == 0;
  s.CloseSocketAndContext();
  return same;
}
