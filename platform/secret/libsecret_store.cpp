/*
 * Keeps each secret as a libsecret password found by one schema and one "item" attribute. Every
 * operation clears the last message, makes a blocking libsecret call and checks the GError first,
 * because only then does an empty answer have its plain meaning. Classify turns an error into a
 * result, saves its text for LastError and frees it.
 */
#include <libsecret/secret.h>

#include <algorithm>

#include "secret_store.h"

namespace corvasso::secret {
namespace {

const SecretSchema* PasswordSchema() {
    static const SecretSchema schema = [] {
        // Zero-initialised, so the entry after "item" has a null name, which is how libsecret
        // finds the end of the attribute list.
        SecretSchema s{};
        s.name = "net.veltrane.Corvasso.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "item";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Errors of the bus or of the connection mean there is no service to talk to; anything else is
// the service's own refusal.
SecretResult Classify(GError* error, std::string* message) {
    *message = error->message ? error->message : "unknown error";
    // A locked collection counts as no service, although the error comes from libsecret's own
    // domain; its other codes give kFailed.
    bool noService = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                     (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
    g_error_free(error);
    return noService ? SecretResult::kUnavailable : SecretResult::kFailed;
}

}  // namespace

SecretResult LibsecretStore::Store(std::string_view item, std::string_view label, std::string_view secret) {
    lastError_.clear();
    // A string_view need not end in a null byte, but the C calls below need one, hence the copies.
    std::string itemText(item), labelText(label), secretText(secret);
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT, labelText.c_str(),
                                             secretText.c_str(), nullptr, &error, "item", itemText.c_str(),
                                             nullptr);
    // Do not leave a copy of the secret behind in freed memory.
    std::fill(secretText.begin(), secretText.end(), '\0');
    if (error) return Classify(error, &lastError_);
    return ok ? SecretResult::kOk : SecretResult::kFailed;
}

SecretResult LibsecretStore::Lookup(std::string_view item, std::string* secret) {
    lastError_.clear();
    std::string itemText(item);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(PasswordSchema(), nullptr, &error, "item", itemText.c_str(), nullptr);
    if (error) return Classify(error, &lastError_);
    // Null without an error means that no item matched. The caller's string has not been touched
    // on this path or the error path.
    if (found == nullptr) return SecretResult::kNotFound;
    secret->assign(found);
    secret_password_free(found);
    return SecretResult::kOk;
}

SecretResult LibsecretStore::Remove(std::string_view item) {
    lastError_.clear();
    std::string itemText(item);
    GError* error = nullptr;
    // The returned flag only tells whether something was removed, so it is ignored: a missing item
    // is still kOk.
    secret_password_clear_sync(PasswordSchema(), nullptr, &error, "item", itemText.c_str(), nullptr);
    if (error) return Classify(error, &lastError_);
    return SecretResult::kOk;
}

}  // namespace corvasso::secret
