// Column widths of the window tests kept in memory.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <map>

#include "SortListCtrl.h"

namespace pages_testing {

// Column widths kept in memory.
struct MemoryProfile final : ListProfileStore {
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section, const std::string& entry) override {
        const auto found = values.find(section + "/" + entry);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<std::uint8_t>& value) override {
        values[section + "/" + entry] = value;
        return true;
    }
    std::map<std::string, std::vector<std::uint8_t>> values;
};

}  // namespace pages_testing
