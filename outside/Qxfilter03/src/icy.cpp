/*
 * Extracts the title from the text of one metadata block, tolerating missing end marks.
 */
#include "icy.h"

#include "text.h"

namespace qxf {

std::optional<std::string> ParseStreamTitle(std::string_view block) {
    size_t zero = block.find('\0');
    if (zero != std::string_view::npos) block = block.substr(0, zero);
    static constexpr std::string_view kKey = "StreamTitle='";
    size_t start = block.find(kKey);
    if (start == std::string_view::npos) return std::nullopt;
    start += kKey.size();
    // Searching for quote and semicolon together keeps an apostrophe inside a title, as in "Don't
    // Stop".
    size_t end = block.find("';", start);
    if (end == std::string_view::npos) end = block.rfind('\'');
    if (end == std::string_view::npos || end < start) end = block.size();
    return AsUtf8(block.substr(start, end - start));
}

}  // namespace qxf
