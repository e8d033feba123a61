// Addresses from lists, pages, redirects and the user: "base\nreference". Whatever comes in,
// an address without its user information has none left.
#include "url.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t eol = input.find('\n');
    const std::string_view base = input.substr(0, eol);
    // Without a newline the whole input is the base and the reference is empty.
    const std::string_view ref = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);

    for (std::string_view url : {base, ref}) {
        (void)qxf::SchemeOf(url);
        (void)qxf::HostOf(url);
        (void)qxf::PathExtension(url);
        (void)qxf::IsLocalFileReference(url);
        // Only addresses recognised as file URLs are passed to the path conversion.
        if (qxf::SchemeOf(url) == qxf::Scheme::kFile) (void)qxf::FileUrlToPath(url);
        (void)qxf::PercentDecode(url);
        (void)qxf::DirectoryOf(url);
        const std::string bare = qxf::WithoutUserInfo(url);
        qxf::UrlParts parts;
        // An address that cannot be split passes; one that can must show empty user information.
        if (qxf::SplitUrl(bare, &parts) && !parts.userinfo.empty()) std::abort();
        // Stripping the user information must not change which host the address names, however
        // malformed the address is.
        if (qxf::HostOf(bare) != qxf::HostOf(url)) std::abort();
    }
    // Here the two halves are used together for the first time; the loop took each alone.
    const std::string resolved = qxf::ResolveReference(base, ref);
    (void)qxf::WithoutUserInfo(resolved);
    (void)qxf::RemoveDotSegments(ref);
    (void)qxf::JoinLocalPath(base, ref);
    return 0;
}
