// An in-memory secret store for tests: it can be switched to "no service", and it counts calls.
#pragma once

#include <map>
#include <string>

#include "secret_store.h"

namespace corvasso::secret {

// Keeps secrets in a plain map. Its members are public, so a test can seed items, inspect what was
// stored and read the counters directly.
class FakeSecretStore final : public SecretStore {
public:
    SecretResult Store(std::string_view item, std::string_view, std::string_view secret) override {
        // Counted before the availability check, so refused calls count too; Lookup and Remove do
        // the same.
        ++stores;
        if (!available) return SecretResult::kUnavailable;
        items[std::string(item)] = std::string(secret);
        return SecretResult::kOk;
    }
    SecretResult Lookup(std::string_view item, std::string* secret) override {
        ++lookups;
        if (!available) return SecretResult::kUnavailable;
        auto it = items.find(std::string(item));
        if (it == items.end()) return SecretResult::kNotFound;
        *secret = it->second;
        return SecretResult::kOk;
    }
    SecretResult Remove(std::string_view item) override {
        ++removes;
        if (!available) return SecretResult::kUnavailable;
        // Erasing an absent key does nothing, so a second removal also gives kOk.
        items.erase(std::string(item));
        return SecretResult::kOk;
    }

    // Setting this to false keeps the items; they can be looked up again once it is true.
    bool available = true;
    std::map<std::string, std::string> items;
    int stores = 0;
    int lookups = 0;
    int removes = 0;
};

}  // namespace corvasso::secret
