// The window-free part of the skin engine (CSkin, SkinEngine.h): the folder layout of a skin,
// its configuration with the defaults, where the main window's controls go, the window outline
// as runs of pixels, and the list of installed skins (CSkinList).
//
// The skin engine reads through three small interfaces: an INI source for "skin_config.ini",
// a view of the settings it needs, and a sink for its messages. The program wires them to the
// INI reader, GuiSettings and ShowAppMessage (SkinAdapters.h); tests give their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PaintTypes.h"

inline constexpr Colorref kSkinKeyColour = 0xFF00FF;
inline constexpr int kBuiltinMainBitmap = 125;
inline constexpr int kMaxSkinBitmapSide = 4096;
inline constexpr const char* kMainSkinFile = "main_skin.bmp";

// Control ids of the main window that the skin places.
enum SkinControlId : int {
    kIdHome = 1000,
    kIdLoad = 1001,
    kIdBatch = 1002,
    kIdStart = 1003,
    kIdStatus = 1004,
    kIdClose = 1005,
    kIdFileInfo = 1006,
    kIdMin = 1007,
    kIdHelp = 1010,
    kIdProgress = 1101,
    kIdList = 1228,
};

// The button faces, in their file order, and their four states.
enum SkinFace : int { kFaceHome, kFaceLoad, kFaceBatch, kFaceConvert, kFaceStop, kFaceMin, kFaceInfo, kFaceClose };
inline constexpr int kSkinFaceCount = 8;
inline constexpr std::array<const char*, kSkinFaceCount> kSkinFaceNames = {"home", "load",  "batch", "convert",
                                                                          "stop", "min",   "info",  "close"};
inline constexpr std::array<const char*, 4> kSkinStateNames = {"in", "out", "down", "disable"};
// "Btn_" + face + "_" + state + ".bmp".
std::string SkinFaceFileName(int face, int state);

class SkinIniSource {
public:
    virtual ~SkinIniSource() = default;
    virtual int GetInt(const std::string& section, const std::string& key, int def) = 0;
    virtual std::string GetString(const std::string& section, const std::string& key, const std::string& def) = 0;
};

class SkinSettingsView {
public:
    virtual ~SkinSettingsView() = default;
    virtual std::string SkinsFolder() = 0;
    // The file-name part of the configured skin configuration file ("skin_config.ini").
    virtual std::string ConfigFileName() = 0;
    virtual int XPosition() = 0;
    virtual int YPosition() = 0;
    // An INI source on a file that can be read.
    virtual std::unique_ptr<SkinIniSource> OpenIni(const std::string& path) = 0;
};

class SkinMessageSink {
public:
    virtual ~SkinMessageSink() = default;
    virtual void ShowAppMessage(const std::string& text) = 0;
};

// Everything a skin's configuration sets.
struct SkinConfig {
    // Outline insets.
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    Colorref keyColour = kSkinKeyColour;
    Colorref progressBackground = 0, progressBar = 0, progressText = 0;
    Colorref loadFocus = 0, loadIn = 0, loadOut = 0;
    Colorref batchFocus = 0, batchIn = 0, batchOut = 0;
    Colorref startFocus = 0, startIn = 0, startOut = 0;
    Colorref fileInfo = 0, tips = 0;
    Colorref listBackground = 0xFFFFFF, listText = 0;
    std::string fontName = "Arial";
    PxRect minButton, helpButton, closeButton, homeButton, loadButton, batchButton, startButton;
    PxRect statusLine, fileInfoLine, progressBarRect, list;
};

// Reads every key of "skin_config.ini"; a missing key takes its default. Channels are clamped
// to 0..255; a right edge left of the left edge (or a bottom above the top) gives an empty
// rectangle at the left (top) edge.
void ReadSkinConfig(SkinIniSource& ini, SkinConfig& config);
// The built-in layout, for a skin without a configuration file (the key colour and the list
// colours keep their values).
void SetDefaultSkinLayout(SkinConfig& config);

// The size of a face's "in" bitmap and whether it has its "in" and "out" bitmaps.
struct SkinFaceInfo {
    bool hasIn = false, hasOut = false;
    int inWidth = 0, inHeight = 0;
};
struct SkinPlacement {
    int id = 0;
    PxRect rect;
    friend bool operator==(const SkinPlacement&, const SkinPlacement&) = default;
};
// Where each control of the main window goes: a button whose face has its "in" and "out"
// bitmaps (and an "in" bitmap wider than 0) at the left and top of its rectangle with the size
// of the "in" bitmap, every other control at its rectangle.
std::vector<SkinPlacement> LayoutSkinControls(const SkinConfig& config, const std::array<SkinFaceInfo, kSkinFaceCount>& faces);

// The window outline: for each row between the insets, the runs of pixels that are not the key
// colour, each moved in by the left and right insets; runs left empty by the insets are dropped.
std::vector<PxRect> SkinRegionRuns(const PixelBuffer& image, Colorref key, int insetLeft, int insetTop, int insetRight,
                                   int insetBottom);
// True when the image has at least one pixel that is not the key colour.
bool HasVisiblePixels(const PixelBuffer& image, Colorref key);
// True when a bitmap of that size may be used as a skin bitmap.
inline bool IsAcceptableSkinBitmapSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSkinBitmapSide && height <= kMaxSkinBitmapSide;
}
// The width and height in the header of a BMP file; false when it is no BMP file.
bool ReadBmpDimensions(const std::string& path, int* width, int* height);
// True when the file can be opened for reading.
bool CanReadFile(const std::string& path);

// One installed skin: the folder's full path and its last component.
struct SkinFolderEntry {
    std::string path;
    std::string name;
};

// The per-user skins folder, where the skin installer puts the skins it installs:
// $XDG_DATA_HOME (default ~/.local/share) + "/Veltrane/Corvasso/skins".
std::string UserSkinsFolder();

// The installed skin folders: those under the skins folder in sorted order of their names, then
// those of the per-user skins folder (when one is given) in the same order; a per-user skin with
// the name of one of the program folder is left out.
class CSkinList {
public:
    explicit CSkinList(std::string root, std::string userRoot = {})
        : root_(std::move(root)), userRoot_(std::move(userRoot)) {}
    void Scan();
    int GetCount() const { return static_cast<int>(entries_.size()); }
    // Null when n is negative or not below the count.
    const SkinFolderEntry* GetAt(int n) const;
    void RemoveAll() { entries_.clear(); }
    const std::string& GetRoot() const { return root_; }

private:
    std::string root_;
    std::string userRoot_;
    std::vector<SkinFolderEntry> entries_;
};
