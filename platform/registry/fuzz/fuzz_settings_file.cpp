// The settings-store file as found on disk (damaged, edited by hand, cut off). What parses
// formats to a text that parses again and formats to the same text.
#include "registry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    corvasso::registry::Hive hive;
    std::string reason;
    if (!corvasso::registry::ParseHive(text, &hive, &reason)) return 0;
    const std::string formatted = corvasso::registry::FormatHive(hive);
    corvasso::registry::Hive again;
    if (!corvasso::registry::ParseHive(formatted, &again, &reason)) std::abort();
    if (corvasso::registry::FormatHive(again) != formatted) std::abort();
    return 0;
}
