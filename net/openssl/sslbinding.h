#pragma once
// OpenSSL 3, loaded at run time by soname and bound by name on first use.
// The forwarders in LSSLForward are the program's only way to OpenSSL; each
// answers the documented failure value when its library or function is
// missing. Only this folder includes OpenSSL's headers.
#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct ossl_init_settings_st;

class LSSLLib {
 public:
  void* hSSL = nullptr;
  void* hCrypto = nullptr;

  // One pointer per function, bound on first call. Tests may replace them.
  struct Functions {
    int (*OPENSSL_init_ssl)(uint64_t, const ossl_init_settings_st*) = nullptr;
    const ssl_method_st* (*TLS_client_method)() = nullptr;
    ssl_ctx_st* (*SSL_CTX_new)(const ssl_method_st*) = nullptr;
    void (*SSL_CTX_free)(ssl_ctx_st*) = nullptr;
    void (*SSL_CTX_set_verify)(ssl_ctx_st*, int, int (*)(int, void*)) = nullptr;
    int (*SSL_CTX_set_default_verify_paths)(ssl_ctx_st*) = nullptr;
    int (*SSL_CTX_load_verify_locations)(ssl_ctx_st*, const char*, const char*) = nullptr;
    long (*SSL_CTX_ctrl)(ssl_ctx_st*, int, long, void*) = nullptr;
    ssl_st* (*SSL_new)(ssl_ctx_st*) = nullptr;
    void (*SSL_free)(ssl_st*) = nullptr;
    void (*SSL_set_bio)(ssl_st*, void*, void*) = nullptr;
    void (*SSL_set_connect_state)(ssl_st*) = nullptr;
    long (*SSL_ctrl)(ssl_st*, int, long, void*) = nullptr;
    int (*SSL_set1_host)(ssl_st*, const char*) = nullptr;
    void* (*SSL_get0_param)(ssl_st*) = nullptr;
    long (*SSL_get_verify_result)(const ssl_st*) = nullptr;
    int (*SSL_connect)(ssl_st*) = nullptr;
    int (*SSL_read)(ssl_st*, void*, int) = nullptr;
    int (*SSL_peek)(ssl_st*, void*, int) = nullptr;
    int (*SSL_write)(ssl_st*, const void*, int) = nullptr;
    int (*SSL_pending)(const ssl_st*) = nullptr;
    int (*SSL_shutdown)(ssl_st*) = nullptr;
    int (*SSL_get_error)(const ssl_st*, int) = nullptr;
    unsigned long (*ERR_get_error)() = nullptr;
    void (*ERR_clear_error)() = nullptr;
    void (*ERR_error_string_n)(unsigned long, char*, size_t) = nullptr;
    int (*X509_VERIFY_PARAM_set1_ip_asc)(void*, const char*) = nullptr;
    int (*BIO_get_new_index)() = nullptr;
    void* (*BIO_meth_new)(int, const char*) = nullptr;
    int (*BIO_meth_set_write)(void*, int (*)(void*, const char*, int)) = nullptr;
    int (*BIO_meth_set_read)(void*, int (*)(void*, char*, int)) = nullptr;
    int (*BIO_meth_set_ctrl)(void*, long (*)(void*, int, long, void*)) = nullptr;
    void* (*BIO_new)(const void*) = nullptr;
    void (*BIO_set_data)(void*, void*) = nullptr;
    void* (*BIO_get_data)(void*) = nullptr;
    void (*BIO_set_init)(void*, int) = nullptr;
    void (*BIO_set_flags)(void*, int) = nullptr;
    void (*BIO_clear_flags)(void*, int) = nullptr;
    int (*BIO_free)(void*) = nullptr;
    void* (*SSL_get1_peer_certificate)(const ssl_st*) = nullptr;
    int (*i2d_X509)(const void*, unsigned char**) = nullptr;
    void (*X509_free)(void*) = nullptr;
  } f;
  bool bInitialised = false;  // OPENSSL_init_ssl answered
  void* pSocketMethod = nullptr;

  static LSSLLib* pSSLLib;

  // The instance, loading the libraries on the first call that finds the
  // "openssl" component; null until then.
  static LSSLLib* GetSSLLibInstance();
  // For tests: puts another instance in place and answers the old one.
  static LSSLLib* ReplaceInstance(LSSLLib* other);
  // OpenSSL 3 locks itself: nothing to make.
  static void InitSSLLocks() {}
};

template <class T>
bool LSslearyAPIDllLoad(const char* name, T* function);
template <class T>
bool LLibearyAPIDllLoad(const char* name, T* function);

bool LSSLDownloadComponent(void* window, char* path);
bool LSSL_library_init();
bool LSslInit();

// Values of OpenSSL 3's headers the socket needs, checked there.
constexpr int kSSLErrorNone = 0;
constexpr int kSSLErrorWantRead = 2;
constexpr int kSSLErrorWantWrite = 3;
constexpr int kSSLErrorZeroReturn = 6;

namespace LSSLForward {
const ssl_method_st* TLS_client_method();
ssl_ctx_st* SSL_CTX_new(const ssl_method_st* method);
void SSL_CTX_free(ssl_ctx_st* ctx);
// Peer verification on, TLS 1.2 at least, system roots plus the CA file
// (when not empty). False when a step fails.
bool SetUpVerifyingContext(ssl_ctx_st* ctx, const char* caFile);
ssl_st* SSL_new(ssl_ctx_st* ctx);
void SSL_free(ssl_st* ssl);
// A BIO on fd that sends with MSG_NOSIGNAL; false when it cannot be made.
bool AttachSocket(ssl_st* ssl, int fd);
void SSL_set_connect_state(ssl_st* ssl);
// A name gets SNI and a host-name check, an IPv4 literal an address check.
bool SetExpectedHost(ssl_st* ssl, const char* host);
long SSL_get_verify_result(const ssl_st* ssl);
int SSL_connect(ssl_st* ssl);
int SSL_read(ssl_st* ssl, void* buffer, int size);
int SSL_peek(ssl_st* ssl, void* buffer, int size);
int SSL_write(ssl_st* ssl, const void* buffer, int size);
int SSL_pending(const ssl_st* ssl);
int SSL_shutdown(ssl_st* ssl);
int SSL_get_error(const ssl_st* ssl, int ret);
unsigned long ERR_get_error();
void ERR_clear_error();
// The DER form of the peer's certificate; false without one.
bool GetPeerCertificateDER(ssl_st* ssl, std::string& der);
}  // namespace LSSLForward
