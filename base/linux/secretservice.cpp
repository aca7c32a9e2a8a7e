// Password settings in the session's Secret Service (libsecret). Nothing here
// is required: without a service on the bus every call answers
// kLSecretUnavailable and the settings fall back to the secrets file.
#include <libsecret/secret.h>
#include <strings.h>

#include <ctime>
#include <mutex>

#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"

namespace {

// Items are found by the two attributes domain and key. Changing their names or the schema name
// would leave stored passwords unfound.
const SecretSchema* Schema() {
  static const SecretSchema schema = {
      kLSettingApplicationID ".Setting",
      SECRET_SCHEMA_NONE,
      {{"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// After a failure to reach the service it is not asked again for a while, so
// a missing service costs one round trip, not one per setting.
constexpr time_t kRetrySeconds = 30;

// Each call holds the mutex, asks Reachable first and passes its outcome through Result, which
// starts or ends the pause after a failure. The calls to the service block, so other threads wait
// for the one in progress.
class LSecretServiceStore : public LSecretStore {
 public:
  int Store(const char* key, const char* secret) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Reachable()) return kLSecretUnavailable;
    GError* error = nullptr;
    // The label is only for display. A long key may be cut here without harm, since the full key
    // is stored as an attribute.
    char label[600];
    snprintf(label, sizeof label, "Tavio setting %s", key);
    // Storing under the same attributes replaces the earlier secret instead of adding a second
    // one.
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label, secret,
                                             nullptr, &error, "domain", kLSettingApplicationID,
                                             "key", key, nullptr);
    return Result(ok ? kLSecretOK : kLSecretUnavailable, error);
  }

  int Lookup(const char* key, LStringLongTemplate<char>& out) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Reachable()) return kLSecretUnavailable;
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(Schema(), nullptr, &error, "domain",
                                               kLSettingApplicationID, "key", key, nullptr);
    if (value) {
      out = value;
      secret_password_free(value);
      return Result(kLSecretOK, error);
    }
    // No value and no error means that there is no such item; with an error Result answers
    // kLSecretUnavailable instead.
    return Result(kLSecretNotFound, error);
  }

  int Clear(const char* key) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Reachable()) return kLSecretUnavailable;
    GError* error = nullptr;
    gboolean ok = secret_password_clear_sync(Schema(), nullptr, &error, "domain",
                                             kLSettingApplicationID, "key", key, nullptr);
    // False without an error means that nothing matched.
    return Result(ok ? kLSecretOK : kLSecretNotFound, error);
  }

  int ClearPrefix(const char* prefix) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Reachable()) return kLSecretUnavailable;
    GError* error = nullptr;
    // The service matches whole attribute values only, so all items of the domain are fetched and
    // the prefix is compared here, without regard to case.
    GList* items = secret_password_search_sync(Schema(), SECRET_SEARCH_ALL, nullptr, &error,
                                               "domain", kLSettingApplicationID, nullptr);
    if (error) return Result(kLSecretUnavailable, error);
    size_t n = strlen(prefix);
    int result = kLSecretNotFound;
    for (GList* l = items; l; l = l->next) {
      GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
      const char* key =
          attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "key")) : nullptr;
      if (key && strncasecmp(key, prefix, n) == 0) {
        // Each item has its own error, so one that cannot be removed does not stop the rest. One
        // removal is enough for kLSecretOK.
        GError* e = nullptr;
        if (secret_password_clear_sync(Schema(), nullptr, &e, "domain", kLSettingApplicationID,
                                       "key", key, nullptr))
          result = kLSecretOK;
        if (e) g_error_free(e);
      }
      if (attributes) g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return result;
  }

 private:
  // After a failure at second 1000 calls are turned away up to 1029, and the one at 1030 asks the
  // service again. Zero means no failure is remembered.
  bool Reachable() const { return tFailed == 0 || time(nullptr) - tFailed >= kRetrySeconds; }

  // Takes over the error and frees it. Call it with the mutex held, as it writes tFailed.
  int Result(int result, GError* error) {
    if (error) {
      // Any error means the service did not do the work: not found is no error.
      g_error_free(error);
      tFailed = time(nullptr);
      return kLSecretUnavailable;
    }
    tFailed = 0;
    return result;
  }

  std::mutex mutex;
  time_t tFailed = 0;
};

}  // namespace

// The single store is made at the first call, which C++ keeps to one thread; sharing it also
// shares the memory of a failure.
LSecretStore& LGetSystemSecretStore() {
  static LSecretServiceStore store;
  return store;
}
