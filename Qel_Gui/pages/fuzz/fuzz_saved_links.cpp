// The saved-links list as found in the data folder: any bytes, any encoding. Every row it gives
// holds a network address and texts that fit the link's fields.
#include "SavedLinks.h"
#include "temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const corvasso::testing::TempFolder folder;
    const std::string file = folder.Write("savedlinks.txt", std::string(reinterpret_cast<const char*>(data), size));
    MemoryRows rows;
    LoadSavedLinks(rows, file);
    auto link = std::make_unique<SavedLink>();
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.Cell(row, 0).size() >= sizeof link->url || rows.Cell(row, 1).size() >= sizeof link->fileName ||
            rows.Cell(row, 2).size() >= sizeof link->type || rows.Cell(row, 3).size() >= sizeof link->time)
            std::abort();
        const std::string line = rows.Cell(row, 0) + "$" + rows.Cell(row, 1) + "$" + rows.Cell(row, 2) + "$" +
                                 rows.Cell(row, 3);
        if (ParseSavedLinkLine(line.c_str(), link.get()) != 1 || rows.Cell(row, 0) != link->url) std::abort();
    }
    return 0;
}
