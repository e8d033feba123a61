// List files and metafiles as they come from a server or a disk: any bytes, any encoding.
#include "playlist_formats.h"
#include "text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = qxf::DecodeToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!qxf::IsValidUtf8(text)) std::abort();  // the decoder promises UTF-8 whatever it was given
    (void)qxf::LooksBinary(text);
    const qxf::ParsedList list = qxf::ParseListText(text);
    if (list.format == qxf::ListFormat::kNone && !list.entries.empty()) std::abort();
    return 0;
}
