/*
 * Forwards TLS calls to OpenSSL libraries loaded at run time, so a missing library or function
 * yields a failure value. A forwarder finds the shared instance, binds the function into its table
 * on first use and calls through the table. Connections made by AttachSocket do their socket input
 * and output through callbacks defined here, which use that same table. One mutex guards creating
 * or replacing the instance, its initialisation and the making of the shared socket method. A
 * context should be set up before connections are made from it, because a connection copies the
 * context's settings when it is created.
 */
#include "net/openssl/sslbinding.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "base/gen/component.h"

// The header repeats these values so that its users need no OpenSSL include; a mismatch stops the
// build here.
static_assert(kSSLErrorNone == SSL_ERROR_NONE && kSSLErrorWantRead == SSL_ERROR_WANT_READ &&
              kSSLErrorWantWrite == SSL_ERROR_WANT_WRITE && kSSLErrorZeroReturn == SSL_ERROR_ZERO_RETURN);

// The bound pointers have the types of OpenSSL 3's own declarations.
#define L_SAME_TYPE(name) static_assert(std::is_same_v<decltype(&::name), decltype(LSSLLib::Functions::name)>, #name)
// Functions declared with void* in place of an OpenSSL type, such as BIO_new, cannot pass this
// comparison and are absent from the list.
L_SAME_TYPE(TLS_client_method);
L_SAME_TYPE(SSL_CTX_new);
L_SAME_TYPE(SSL_CTX_free);
L_SAME_TYPE(SSL_CTX_set_default_verify_paths);
L_SAME_TYPE(SSL_CTX_load_verify_locations);
L_SAME_TYPE(SSL_CTX_ctrl);
L_SAME_TYPE(SSL_new);
L_SAME_TYPE(SSL_free);
L_SAME_TYPE(SSL_set_connect_state);
L_SAME_TYPE(SSL_ctrl);
L_SAME_TYPE(SSL_set1_host);
L_SAME_TYPE(SSL_get_verify_result);
L_SAME_TYPE(SSL_connect);
L_SAME_TYPE(SSL_read);
L_SAME_TYPE(SSL_peek);
L_SAME_TYPE(SSL_write);
L_SAME_TYPE(SSL_pending);
L_SAME_TYPE(SSL_shutdown);
L_SAME_TYPE(SSL_get_error);
L_SAME_TYPE(ERR_get_error);
L_SAME_TYPE(ERR_clear_error);
L_SAME_TYPE(ERR_error_string_n);
L_SAME_TYPE(OPENSSL_init_ssl);
L_SAME_TYPE(BIO_get_new_index);
#undef L_SAME_TYPE

LSSLLib* LSSLLib::pSSLLib = nullptr;

namespace {

// Recursive because LSslInit holds it while calling GetSSLLibInstance, which locks it again.
std::recursive_mutex gmtxSslInit;

template <class T>
bool Bind(void* image, const char* name, T*& function) {
  // A pointer already set wins, even without an image, which lets a replacement table work with no
  // library loaded.
  if (function) return true;
  if (!image) return false;
  return LDLLLoadFunction(image, name, &function);
}

// Once made, the instance is only read (tests replace it between uses).
LSSLLib* Lib() {
  LSSLLib* lib = LSSLLib::pSSLLib;
  return lib ? lib : LSSLLib::GetSSLLibInstance();
}

// The name serves both as the exported symbol and as the table member. Once this is true, the
// member can be called.
#define L_SSL(name) (Lib() && Bind(Lib()->hSSL, #name, Lib()->f.name))
#define L_CRYPTO(name) (Lib() && Bind(Lib()->hCrypto, #name, Lib()->f.name))

// The socket BIO: recv and send(MSG_NOSIGNAL), so a closing peer never
// raises SIGPIPE.
int SocketBioWrite(void* bio, const char* data, int size) {
  // The table is used unchecked here: AttachSocket binds these functions before it makes any BIO
  // that could call back.
  LSSLLib::Functions& f = Lib()->f;
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(f.BIO_get_data(bio)));
  // Retry flags left from the previous call would make a hard error look like a wait. Clearing
  // before send also leaves errno as send set it.
  f.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  ssize_t n = send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
  // For example, a full send buffer gives -1 with EAGAIN; the flags set here let SSL_get_error
  // answer 3, want write. Other errors leave them clear.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    f.BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
  return static_cast<int>(n);
}

int SocketBioRead(void* bio, char* data, int size) {
  LSSLLib::Functions& f = Lib()->f;
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(f.BIO_get_data(bio)));
  f.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  ssize_t n = recv(fd, data, static_cast<size_t>(size), 0);
  // A result of 0, the peer's close, sets no retry flag, so it is not taken for a wait.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    f.BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
  return static_cast<int>(n);
}

// OpenSSL flushes the BIO during the handshake and treats 0 as failure. Nothing is buffered here,
// so a flush succeeds at once.
long SocketBioCtrl(void*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

}  // namespace

LSSLLib* LSSLLib::GetSSLLibInstance() {
  std::lock_guard<std::recursive_mutex> g(gmtxSslInit);
  // Checked under the lock, since another thread may have made the instance after Lib saw null.
  if (pSSLLib) return pSSLLib;
  char path[260];
  LProcessInterfaceVoid never;
  if (!LComponentGetPathDownload(never, "openssl", path)) return nullptr;
  LSSLLib* lib = new LSSLLib;
  lib->hCrypto = LDLLLoadImage("libcrypto.so.3");
  lib->hSSL = LDLLLoadImage("libssl.so.3");
  // Stored even if an image did not load: its handle stays null, Bind then fails for unbound
  // functions, and loading is not tried again.
  pSSLLib = lib;
  return pSSLLib;
}

// Nothing is freed: the caller gets the old instance back. After passing null, the next Lib call
// builds a new one.
LSSLLib* LSSLLib::ReplaceInstance(LSSLLib* other) {
  std::lock_guard<std::recursive_mutex> g(gmtxSslInit);
  LSSLLib* old = pSSLLib;
  pSSLLib = other;
  return old;
}

template <class T>
bool LSslearyAPIDllLoad(const char* name, T* function) {
  LSSLLib* lib = LSSLLib::GetSSLLibInstance();
  return lib && lib->hSSL && LDLLLoadFunction(lib->hSSL, name, function);
}

template <class T>
bool LLibearyAPIDllLoad(const char* name, T* function) {
  LSSLLib* lib = LSSLLib::GetSSLLibInstance();
  return lib && lib->hCrypto && LDLLLoadFunction(lib->hCrypto, name, function);
}

bool LSSLDownloadComponent(void* window, char* path) { return LComponentGetPathDownload("openssl", path, window); }

bool LSSL_library_init() {
  if (!L_SSL(OPENSSL_init_ssl)) return false;
  if (Lib()->f.OPENSSL_init_ssl(0, nullptr) != 1) return false;
  LSSLLib::InitSSLLocks();
  return true;
}

bool LSslInit() {
  std::lock_guard<std::recursive_mutex> g(gmtxSslInit);
  LSSLLib* lib = LSSLLib::GetSSLLibInstance();
  if (!lib) return false;
  // Only success is remembered, so a failed initialisation is tried again on the next call.
  if (!lib->bInitialised) lib->bInitialised = LSSL_library_init();
  return lib->bInitialised;
}

namespace LSSLForward {

const ssl_method_st* TLS_client_method() { return L_SSL(TLS_client_method) ? Lib()->f.TLS_client_method() : nullptr; }

ssl_ctx_st* SSL_CTX_new(const ssl_method_st* method) {
  return method && L_SSL(SSL_CTX_new) ? Lib()->f.SSL_CTX_new(method) : nullptr;
}

void SSL_CTX_free(ssl_ctx_st* ctx) {
  if (ctx && L_SSL(SSL_CTX_free)) Lib()->f.SSL_CTX_free(ctx);
}

// On false the context may be partly configured, for instance verifying but without the protocol
// minimum, so it must not be used.
bool SetUpVerifyingContext(ssl_ctx_st* ctx, const char* caFile) {
  if (!ctx || !L_SSL(SSL_CTX_set_verify) || !L_SSL(SSL_CTX_set_default_verify_paths) ||
      !L_SSL(SSL_CTX_load_verify_locations) || !L_SSL(SSL_CTX_ctrl))
    return false;
  LSSLLib::Functions& f = Lib()->f;
  f.SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (f.SSL_CTX_set_default_verify_paths(ctx) != 1) return false;
  if (caFile && *caFile && f.SSL_CTX_load_verify_locations(ctx, caFile, nullptr) != 1) return false;
  // The minimum-version setter is a macro over SSL_CTX_ctrl in OpenSSL's headers, so there is no
  // symbol of its own to bind.
  if (f.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) != 1) return false;
  return true;
}

ssl_st* SSL_new(ssl_ctx_st* ctx) { return ctx && L_SSL(SSL_new) ? Lib()->f.SSL_new(ctx) : nullptr; }

void SSL_free(ssl_st* ssl) {
  if (ssl && L_SSL(SSL_free)) Lib()->f.SSL_free(ssl);
}

bool AttachSocket(ssl_st* ssl, int fd) {
  if (!ssl || fd < 0) return false;
  // Everything is bound before anything is created, so a missing function leaves the connection
  // untouched.
  if (!L_SSL(SSL_set_bio) || !L_SSL(SSL_ctrl) || !L_CRYPTO(BIO_get_new_index) || !L_CRYPTO(BIO_meth_new) ||
      !L_CRYPTO(BIO_meth_set_write) || !L_CRYPTO(BIO_meth_set_read) || !L_CRYPTO(BIO_meth_set_ctrl) ||
      !L_CRYPTO(BIO_new) || !L_CRYPTO(BIO_set_data) || !L_CRYPTO(BIO_get_data) || !L_CRYPTO(BIO_set_init) ||
      !L_CRYPTO(BIO_set_flags) || !L_CRYPTO(BIO_clear_flags))
    return false;
  LSSLLib* lib = Lib();
  LSSLLib::Functions& f = lib->f;
  {
    // One method table serves all connections of the instance; the lock keeps two threads from
    // each making one.
    std::lock_guard<std::recursive_mutex> g(gmtxSslInit);
    if (!lib->pSocketMethod) {
      void* m = f.BIO_meth_new(f.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tavio socket");
      if (!m) return false;
      f.BIO_meth_set_write(m, SocketBioWrite);
      f.BIO_meth_set_read(m, SocketBioRead);
      f.BIO_meth_set_ctrl(m, SocketBioCtrl);
      lib->pSocketMethod = m;  // kept for the process's life
    }
  }
  void* bio = f.BIO_new(lib->pSocketMethod);
  if (!bio) return false;
  // The descriptor number itself is stored in the pointer, and the callbacks cast it back. No
  // destroy callback is set, so freeing the connection does not close the socket.
  f.BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  // OpenSSL refuses reads and writes on a BIO not marked initialised.
  f.BIO_set_init(bio, 1);
  f.SSL_set_bio(ssl, bio, bio);  // the connection owns it
  // SSL_write may thus accept only part of the data, and a retry may pass the same bytes at
  // another address.
  f.SSL_ctrl(ssl, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
  return true;
}

void SSL_set_connect_state(ssl_st* ssl) {
  if (ssl && L_SSL(SSL_set_connect_state)) Lib()->f.SSL_set_connect_state(ssl);
}

bool SetExpectedHost(ssl_st* ssl, const char* host) {
  if (!ssl || !host || !*host) return false;
  struct in_addr a;
  // Literals take the address check and send no SNI, which carries only DNS names.
  if (inet_pton(AF_INET, host, &a) == 1) {
    if (!L_SSL(SSL_get0_param) || !L_CRYPTO(X509_VERIFY_PARAM_set1_ip_asc)) return false;
    void* param = Lib()->f.SSL_get0_param(ssl);
    return param && Lib()->f.X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
  }
  if (!L_SSL(SSL_ctrl) || !L_SSL(SSL_set1_host)) return false;
  if (Lib()->f.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host)) != 1)
    return false;
  return Lib()->f.SSL_set1_host(ssl, host) == 1;
}

// The fallback -1 differs from X509_V_OK, which is 0, so an unavailable check never reads as a
// verified peer.
long SSL_get_verify_result(const ssl_st* ssl) {
  return ssl && L_SSL(SSL_get_verify_result) ? Lib()->f.SSL_get_verify_result(ssl) : -1;
}

int SSL_connect(ssl_st* ssl) { return ssl && L_SSL(SSL_connect) ? Lib()->f.SSL_connect(ssl) : -1; }
int SSL_read(ssl_st* ssl, void* b, int n) { return ssl && L_SSL(SSL_read) ? Lib()->f.SSL_read(ssl, b, n) : -1; }
int SSL_peek(ssl_st* ssl, void* b, int n) { return ssl && L_SSL(SSL_peek) ? Lib()->f.SSL_peek(ssl, b, n) : -1; }
int SSL_write(ssl_st* ssl, const void* b, int n) {
  return ssl && L_SSL(SSL_write) ? Lib()->f.SSL_write(ssl, b, n) : -1;
}
int SSL_pending(const ssl_st* ssl) { return ssl && L_SSL(SSL_pending) ? Lib()->f.SSL_pending(ssl) : 0; }
int SSL_shutdown(ssl_st* ssl) { return ssl && L_SSL(SSL_shutdown) ? Lib()->f.SSL_shutdown(ssl) : -1; }
int SSL_get_error(const ssl_st* ssl, int ret) {
  return ssl && L_SSL(SSL_get_error) ? Lib()->f.SSL_get_error(ssl, ret) : 0;
}
unsigned long ERR_get_error() { return L_CRYPTO(ERR_get_error) ? Lib()->f.ERR_get_error() : 0; }
// SSL_get_error also inspects the calling thread's error queue, so stale entries should be cleared
// before the TLS call it will judge.
void ERR_clear_error() {
  if (L_CRYPTO(ERR_clear_error)) Lib()->f.ERR_clear_error();
}

bool GetPeerCertificateDER(ssl_st* ssl, std::string& der) {
  der.clear();
  if (!ssl || !L_SSL(SSL_get1_peer_certificate) || !L_CRYPTO(i2d_X509) || !L_CRYPTO(X509_free)) return false;
  void* cert = Lib()->f.SSL_get1_peer_certificate(ssl);
  if (!cert) return false;
  // With a null output, i2d_X509 only reports the encoded length, which sizes the buffer for the
  // second call.
  const int n = Lib()->f.i2d_X509(cert, nullptr);
  if (n > 0) {
    der.resize(static_cast<size_t>(n));
    // The encoder advances the pointer it is given, hence a separate variable.
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    if (Lib()->f.i2d_X509(cert, &p) != n) der.clear();
  }
  // The get1 call returned its own reference, which must be released whether or not encoding
  // worked.
  Lib()->f.X509_free(cert);
  return !der.empty();
}

}  // namespace LSSLForward
