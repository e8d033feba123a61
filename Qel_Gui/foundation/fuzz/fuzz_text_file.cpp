// Line text files in any encoding, with or without a byte-order mark. Every line reads as UTF-8,
// and the lines written in each encoding read back the same.
#include "TextFile.h"
#include "temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    CTextFileReader reader(path.c_str());
    if (!reader.IsOpen()) std::abort();
    std::vector<std::string> lines;
    for (std::string line; lines.size() < 100000 && reader.ReadLine(line);) lines.push_back(line);
    return lines;
}

bool IsUtf8(const std::string& text) {
    std::u16string wide;
    return text.empty() || MultiByteToWString(text, wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const corvasso::testing::TempFolder folder;
    const std::string file = folder.Write("in.txt", std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<std::string> lines = ReadLines(file);
    bool writable = true;
    for (const std::string& line : lines) {
        if (!IsUtf8(line)) std::abort();
        if (line.find('\0') != std::string::npos) writable = false;  // the writer takes C strings
    }
    if (!writable) return 0;

    for (TextEncoding encoding : {UTF_8, UNI16_LE, UNI16_BE}) {
        const std::string out = folder.File("out.txt");
        {
            CTextFileWriter writer(out.c_str(), encoding);
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i) writer.WriteEndl();
                writer << lines[i];
            }
            writer.Close();
            if (writer.Failed()) std::abort();
        }
        if (ReadLines(out) != lines) std::abort();
    }
    return 0;
}
