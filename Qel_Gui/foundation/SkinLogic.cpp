/*
 * Holds the skin rules that need no window: reading the configuration, placing controls, tracing
 * the outline, checking bitmap headers and listing skin folders. Configuration values flow from an
 * INI source into a SkinConfig, and the layout and outline functions take their input as
 * parameters and return plain lists for the caller to apply. File and folder failures come back as
 * false or as a shorter list. Only CSkinList keeps state, and it has no entries until Scan is
 * called.
 */
#include "SkinLogic.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

// Both numbers index the name tables unchecked, so face must be 0 to 7 and state 0 to 3. Example:
// face 3 and state 1 give "Btn_convert_out.bmp".
std::string SkinFaceFileName(int face, int state) {
    return std::string("Btn_") + kSkinFaceNames[static_cast<size_t>(face)] + "_" +
           kSkinStateNames[static_cast<size_t>(state)] + ".bmp";
}

namespace {

Colorref ReadColour(SkinIniSource& ini, const char* section, int r, int g, int b) {
    // Each channel falls back and is clamped by itself: a missing G takes the default g, while 300
    // becomes 255 and -5 becomes 0.
    auto channel = [&](const char* key, int def) { return std::clamp(ini.GetInt(section, key, def), 0, 255); };
    const int cr = channel("R", r);
    const int cg = channel("G", g);
    const int cb = channel("B", b);
    return MakeColorref(cr, cg, cb);
}

// The defaults are passed as left, right, top, bottom, but PxRect is initialised as left, top,
// right, bottom; take care when copying numbers between the two default tables.
PxRect ReadRect(SkinIniSource& ini, const char* section, int left, int right, int top, int bottom) {
    PxRect rect;
    rect.left = ini.GetInt(section, "nLeft", left);
    rect.right = ini.GetInt(section, "nRight", right);
    rect.top = ini.GetInt(section, "nTop", top);
    rect.bottom = ini.GetInt(section, "nBottom", bottom);
    // Edges fall back one by one, so a file can mix its own edge with a default. Example:
    // Button_Min with only nLeft=380 meets the default right edge 370, which is raised to 380 and
    // gives width 0.
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    return rect;
}

}  // namespace

// Assigns every field of the config, so nothing of an earlier skin survives. The defaults here
// serve keys missing from an existing file and differ in places from SetDefaultSkinLayout: the
// minimise button starts at 350, 4 here and at 354, 8 there.
void ReadSkinConfig(SkinIniSource& ini, SkinConfig& c) {
    c.clipLeft = ini.GetInt("skin_clip", "nLeft", 0);
    c.clipRight = ini.GetInt("skin_clip", "nRight", 0);
    c.clipTop = ini.GetInt("skin_clip", "nTop", 0);
    c.clipBottom = ini.GetInt("skin_clip", "nBottom", 0);
    c.progressBackground = ReadColour(ini, "Progress_Background", 215, 215, 215);
    c.progressBar = ReadColour(ini, "Progress", 123, 170, 255);
    c.progressText = ReadColour(ini, "Progress_Text", 255, 255, 255);
    c.loadFocus = ReadColour(ini, "Load_Focus_clr", 123, 170, 255);
    c.loadIn = ReadColour(ini, "Load_In_clr", 123, 170, 255);
    c.loadOut = ReadColour(ini, "Load_Out_clr", 0, 93, 132);
    c.batchFocus = ReadColour(ini, "Batch_Focus_clr", 123, 170, 255);
    c.batchIn = ReadColour(ini, "Batch_In_clr", 123, 170, 255);
    c.batchOut = ReadColour(ini, "Batch_Out_clr", 0, 93, 132);
    c.startFocus = ReadColour(ini, "Start_Focus_clr", 123, 170, 255);
    c.startIn = ReadColour(ini, "Start_In_clr", 123, 170, 255);
    c.startOut = ReadColour(ini, "Start_Out_clr", 0, 93, 132);
    c.keyColour = ReadColour(ini, "background", 255, 0, 255);
    c.fileInfo = ReadColour(ini, "Fileinfo_clr", 0, 0, 0);
    c.tips = ReadColour(ini, "Tips_clr", 0, 0, 0);
    c.fontName = ini.GetString("Text_File_Info", "Font", "Arial");
    c.minButton = ReadRect(ini, "Button_Min", 350, 370, 4, 24);
    c.helpButton = ReadRect(ini, "Button_Help", 372, 392, 4, 24);
    c.closeButton = ReadRect(ini, "Button_Close", 394, 414, 4, 24);
    c.homeButton = ReadRect(ini, "Button_Home", 18, 114, 122, 144);
    c.loadButton = ReadRect(ini, "Button_Load", 190, 246, 122, 144);
    c.batchButton = ReadRect(ini, "Button_Batch", 260, 316, 122, 144);
    c.startButton = ReadRect(ini, "Button_Convert", 320, 376, 122, 144);
    c.statusLine = ReadRect(ini, "Static_DynaInfo", 22, 412, 66, 112);
    c.fileInfoLine = ReadRect(ini, "Static_FileInfo", 24, 332, 38, 52);
    c.progressBarRect = ReadRect(ini, "Static_ProgBar", 20, 380, 96, 110);
    c.list = ReadRect(ini, "List", 18, 300, 50, 300);
    c.listBackground = ReadColour(ini, "List_background", 255, 255, 255);
    c.listText = ReadColour(ini, "List_text", 255, 255, 255);
}

void SetDefaultSkinLayout(SkinConfig& c) {
    // In SkinRegionRuns these insets take the last pixel off each run and leave the two bottom
    // rows out of the outline.
    c.clipLeft = 0, c.clipTop = 0, c.clipRight = 1, c.clipBottom = 2;
    c.progressBackground = 0xD7D7D7;
    // Red is the lowest byte: 0xFFAA7B is red 123, green 170, blue 255, the same colour
    // ReadSkinConfig uses as its default for the bar.
    c.progressBar = 0xFFAA7B;
    c.progressText = 0;
    c.loadFocus = c.loadIn = c.batchFocus = c.batchIn = c.startFocus = c.startIn = 0xFFAA7B;
    c.loadOut = c.batchOut = c.startOut = 0x845D00;
    c.fileInfo = c.tips = 0;
    c.fontName = "Arial";
    c.minButton = {354, 8, 374, 28};
    c.helpButton = {372, 8, 392, 28};
    c.closeButton = {394, 8, 414, 28};
    c.homeButton = {18, 122, 114, 144};
    c.loadButton = {190, 122, 246, 144};
    c.batchButton = {260, 122, 316, 144};
    c.startButton = {320, 122, 376, 144};
    c.statusLine = {22, 66, 412, 112};
    c.fileInfoLine = {24, 38, 400, 52};
    c.progressBarRect = {20, 96, 380, 110};
    c.list = {18, 50, 300, 300};
}

std::vector<SkinPlacement> LayoutSkinControls(const SkinConfig& c, const std::array<SkinFaceInfo, kSkinFaceCount>& faces) {
    struct Button {
        int id;
        int face;
        const PxRect* rect;
    };
    // The start button is measured by the convert face; the stop face has no entry, so its size
    // plays no part in the layout. The rect pointers refer into c and are used only during this
    // call.
    const Button buttons[] = {{kIdHome, kFaceHome, &c.homeButton},      {kIdLoad, kFaceLoad, &c.loadButton},
                              {kIdBatch, kFaceBatch, &c.batchButton},   {kIdStart, kFaceConvert, &c.startButton},
                              {kIdClose, kFaceClose, &c.closeButton},   {kIdMin, kFaceMin, &c.minButton},
                              {kIdHelp, kFaceInfo, &c.helpButton}};
    std::vector<SkinPlacement> out;
    for (const Button& b : buttons) {
        const SkinFaceInfo& face = faces[static_cast<size_t>(b.face)];
        PxRect rect = *b.rect;
        // The bitmap's size replaces the configured right and bottom edges. Example: the home
        // rectangle {18, 122, 114, 144} with a 100 x 30 "in" bitmap becomes {18, 122, 118, 152}.
        if (face.hasIn && face.hasOut && face.inWidth > 0)
            rect = {b.rect->left, b.rect->top, b.rect->left + face.inWidth, b.rect->top + face.inHeight};
        out.push_back({b.id, rect});
    }
    out.push_back({kIdStatus, c.statusLine});
    out.push_back({kIdFileInfo, c.fileInfoLine});
    out.push_back({kIdProgress, c.progressBarRect});
    out.push_back({kIdList, c.list});
    return out;
}

std::vector<PxRect> SkinRegionRuns(const PixelBuffer& image, Colorref key, int insetLeft, int insetTop, int insetRight,
                                   int insetBottom) {
    std::vector<PxRect> runs;
    // Negative top and bottom insets count as 0, which keeps y inside the image. When the two
    // insets meet or overlap, the loop does not run and the outline is empty.
    const int top = std::max(insetTop, 0);
    const int bottom = image.height - std::max(insetBottom, 0);
    for (int y = top; y < bottom; ++y) {
        int x = 0;
        while (x < image.width) {
            while (x < image.width && image.At(x, y) == key) ++x;
            if (x >= image.width) break;
            const int x0 = x;
            while (x < image.width && image.At(x, y) != key) ++x;
            // The insets apply to every run, not just at the image's sides, so they also widen
            // gaps inside a row. Example: visible pixels 2 to 6 give x0 = 2 and x = 7; with a
            // right inset of 1 the run is 2 to 6, right edge exclusive, and a run of one pixel is
            // dropped.
            const PxRect run{x0 + insetLeft, y, x - insetRight, y + 1};
            if (run.left < run.right) runs.push_back(run);
        }
    }
    return runs;
}

// An image without pixels gives false, the same as one that is all key colour.
bool HasVisiblePixels(const PixelBuffer& image, Colorref key) {
    return std::any_of(image.pixels.begin(), image.pixels.end(), [key](Colorref c) { return c != key; });
}

bool ReadBmpDimensions(const std::string& path, int* width, int* height) {
    std::ifstream in(path, std::ios::binary);
    // 26 bytes are the 14-byte file header and the first 12 bytes of the info header, enough for
    // the sizes in both header forms. A shorter file is refused. The outputs are written only when
    // the result is true.
    unsigned char header[26] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    if (header[0] != 'B' || header[1] != 'M') return false;
    // Values are put together byte by byte, low byte first as BMP stores them, so neither the
    // host's byte order nor alignment matters.
    auto u16 = [&](int at) { return static_cast<std::uint32_t>(header[at] | (header[at + 1] << 8)); };
    auto u32 = [&](int at) { return u16(at) | (u16(at + 2) << 16); };
    const std::uint32_t infoSize = u32(14);
    if (infoSize == 12) {  // the old core header: 16-bit sizes
        *width = static_cast<int>(u16(18));
        *height = static_cast<int>(u16(20));
        return true;
    }
    if (infoSize < 40) return false;
    const std::int32_t w = static_cast<std::int32_t>(u32(18));
    const std::int32_t h = static_cast<std::int32_t>(u32(22));
    // INT32_MIN is refused because negating it below would overflow. A height of 0 passes here and
    // is refused by IsAcceptableSkinBitmapSize.
    if (w <= 0 || h == INT32_MIN) return false;
    *width = w;
    *height = h < 0 ? -h : h;  // a negative height is a top-down bitmap
    return true;
}

bool CanReadFile(const std::string& path) {
    std::error_code ec;
    // Checked first because on Linux a stream can open a folder for reading. With the error code,
    // a missing path gives false instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

namespace {

// The names of the folders directly under `root`, sorted; none when it cannot be read.
std::vector<std::string> SkinFolderNames(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec), end;
    if (ec) return names;
    // Stepping with increment(ec) does not throw; an error part way ends the loop and the names
    // found so far are kept.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        // An entry whose type cannot be read is skipped and the scan goes on. A symbolic link to a
        // folder counts as a folder.
        if (!it->is_directory(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (name == "." || name == ".." || name.front() == '.') continue;  // hidden: an installer's work folder
        names.push_back(name);
    }
    // Directory order is unspecified, so sorting keeps the list positions stable. The comparison
    // is by character code, which puts "Zebra" before "apple".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string UserSkinsFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // Only an absolute path is accepted; an empty or relative value is ignored and the folder
    // under HOME is used.
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Trailing slashes are gone by now, so "/data//" and "/data" give the same folder.
    return base + "/Veltrane/Corvasso/skins";
}

void CSkinList::Scan() {
    entries_.clear();
    // With this root the list stays empty, and the per-user folder is not scanned either.
    if (root_ == "Default") return;
    for (const std::string& name : SkinFolderNames(root_)) entries_.push_back({root_ + "/" + name, name});
    if (userRoot_.empty() || userRoot_ == root_) return;
    // Taken before per-user skins are added, so names are compared only with the program's.
    // Example: program Blue and Red with user Green and Red give Blue, Red, Green.
    const std::size_t programSkins = entries_.size();
    for (const std::string& name : SkinFolderNames(userRoot_)) {
        // Made anew for each name, because push_back below can move the entries and invalidate
        // older iterators.
        const auto first = entries_.begin(), last = entries_.begin() + static_cast<std::ptrdiff_t>(programSkins);
        if (std::any_of(first, last, [&](const SkinFolderEntry& e) { return e.name == name; })) continue;
        entries_.push_back({userRoot_ + "/" + name, name});
    }
}

// The pointer refers into entries_, so it must not be used after the next Scan or RemoveAll.
const SkinFolderEntry* CSkinList::GetAt(int n) const {
    if (n < 0 || n >= GetCount()) return nullptr;
    return &entries_[static_cast<size_t>(n)];
}
