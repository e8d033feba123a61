// Passwords the program keeps, held by a secret store instead of the settings file.
//
// An item is named by a short text ("XMPassword"); the settings file holds only a reference to
// it. The real store is the desktop's Secret Service (LibsecretStore); tests use FakeSecretStore.
#pragma once

#include <string>
#include <string_view>

namespace corvasso::secret {

enum class SecretResult {
    kOk,
    kNotFound,     // no such item
    kUnavailable,  // no Secret Service reachable (no session bus, no service, locked)
    kFailed,       // the service refused the request
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Stores `secret` under `item`, replacing an older one. `label` is what keyring tools show.
    virtual SecretResult Store(std::string_view item, std::string_view label, std::string_view secret) = 0;
    // Reads the secret of `item` into *secret (untouched unless kOk).
    virtual SecretResult Lookup(std::string_view item, std::string* secret) = 0;
    // Removes `item`; kOk also when there was none.
    virtual SecretResult Remove(std::string_view item) = 0;
};

// The desktop's Secret Service through libsecret: items of the schema
// "net.veltrane.Corvasso.Password" with the attribute "item", in the default collection.
class LibsecretStore final : public SecretStore {
public:
    SecretResult Store(std::string_view item, std::string_view label, std::string_view secret) override;
    SecretResult Lookup(std::string_view item, std::string* secret) override;
    SecretResult Remove(std::string_view item) override;
    // The message of the last failure, empty when none.
    const std::string& LastError() const { return lastError_; }

private:
    std::string lastError_;
};

}  // namespace corvasso::secret
