// INI files as found on disk. Whatever loads, saves (unless it holds text that could not read back,
// which the save refuses) and loads again to the same records.
#include "IniFile.h"
#include "temp_folder.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool Same(const std::vector<IniRecord>& a, const std::vector<IniRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].comment != b[i].comment || a[i].mark != b[i].mark || a[i].section != b[i].section ||
            a[i].key != b[i].key || a[i].value != b[i].value)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const corvasso::testing::TempFolder folder;
    const std::string file = folder.Write("in.ini", std::string(reinterpret_cast<const char*>(data), size));
    std::vector<IniRecord> records;
    if (!LoadIniFile(file, records)) return 0;

    CIniReader reader;
    reader.SetPath(file);
    for (const IniRecord& r : records) {
        (void)reader.GetString(r.section, r.key, "");
        (void)reader.GetInt(r.section, r.key, 0);
    }

    const std::string saved = folder.File("saved.ini");
    if (!SaveIniFile(saved, records)) return 0;
    std::vector<IniRecord> again;
    if (!LoadIniFile(saved, again)) std::abort();
    if (!Same(records, again)) std::abort();
    return 0;
}
