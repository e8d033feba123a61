// Web pages: the first line is the page's address, the rest its HTML.
#include "webpage.h"

#include <cstdint>
#include <set>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view page_url = "http://www.example.test/dir/page.html";
    const size_t eol = input.find('\n');
    if (eol != std::string_view::npos && eol < 512) {
        page_url = input.substr(0, eol);
        input.remove_prefix(eol + 1);
    }
    const std::vector<std::string> links = qxf::ExtractPageLinks(input, page_url);
    // The links are distinct.
    if (std::set<std::string>(links.begin(), links.end()).size() != links.size()) std::abort();
    return 0;
}
