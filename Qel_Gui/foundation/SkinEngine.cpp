/*
 * Loads a skin's bitmaps and configuration, then paints, places and shapes the main window from
 * them. Both load methods fill main_, faces_ and config_, with the configuration coming from the
 * folder's INI file or, without one, from the built-in layout. Painting, layout and the region
 * only read that state, so they have to run again after another skin is loaded. A bitmap that
 * cannot be used is kept as an invalid wxBitmap, which the readers test with IsOk.
 */
#include "SkinEngine.h"

#include <wx/dc.h>
#include <wx/log.h>

#include "BuiltinResources.h"
#include "WxPaint.h"

CSkin::CSkin(SkinSettingsView& settings, SkinMessageSink& messages) : settings_(settings), messages_(messages) {
    LoadDefaultSkin();
}

wxImage CSkin::LoadSkinImage(const std::string& path) {
    int width = 0, height = 0;
    // The size is taken from the file header first, so an oversized image is refused before wx
    // decodes it and allocates its pixels.
    if (!ReadBmpDimensions(path, &width, &height) || !IsAcceptableSkinBitmapSize(width, height)) return wxImage();
    const wxLogNull quiet;  // a broken file is a missing face, not a message
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_BMP) || !image.IsOk()) return wxImage();
    // The decoded image is measured too, so the limit holds for the pixels really used and not
    // just for what the header said.
    if (!IsAcceptableSkinBitmapSize(image.GetWidth(), image.GetHeight())) return wxImage();
    return image;
}

wxBitmap CSkin::LoadSkinBitmap(const std::string& path) {
    const wxImage image = LoadSkinImage(path);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

std::string CSkin::CheckSkinFolder(const std::string& folder, SkinSettingsView& settings) {
    const wxImage main = LoadSkinImage(folder + "/" + kMainSkinFile);
    if (!main.IsOk()) {
        return std::string("it has no readable \"") + kMainSkinFile + "\" (a BMP image of at most " +
               std::to_string(kMaxSkinBitmapSide) + " x " + std::to_string(kMaxSkinBitmapSide) + " pixels)";
    }
    SkinConfig config;
    // This leaves the key colour at its initial kSkinKeyColour, which the test below then uses
    // unless a readable configuration file replaces it.
    SetDefaultSkinLayout(config);
    const std::string ini = folder + "/" + settings.ConfigFileName();
    if (CanReadFile(ini)) {
        if (std::unique_ptr<SkinIniSource> source = settings.OpenIni(ini)) ::ReadSkinConfig(*source, config);
    }
    if (!HasVisiblePixels(PixelsFromImage(main), config.keyColour))
        return std::string("its \"") + kMainSkinFile + "\" is all key colour: the window would be invisible";
    return {};
}

void CSkin::DeleteFaces() {
    for (auto& face : faces_)
        for (wxBitmap& b : face) b = wxBitmap();
}

// Reads the four state files of one face again from disk. A file that fails to load, or an empty
// folder_, leaves that state invalid, and other faces are not touched.
void CSkin::LoadFace(int face) {
    for (int state = 0; state < 4; ++state) {
        faces_[static_cast<size_t>(face)][static_cast<size_t>(state)] =
            folder_.empty() ? wxBitmap() : LoadSkinBitmap(folder_ + "/" + SkinFaceFileName(face, state));
    }
}

void CSkin::ReadConfigFrom(const std::string& path) {
    // Dropped first, so that a file that cannot be read leaves ini_ null and selects the built-in
    // layout instead of reading the previous skin's source again.
    ini_.reset();
    if (CanReadFile(path)) ini_ = settings_.OpenIni(path);
    if (ini_) ReadSkinConfig();
    else SetDefaultLayout();
}

int CSkin::LoadDefaultSkin() {
    main_ = LoadBuiltinBitmap(kResMainSkin, false);
    folder_.clear();
    // These three are set by hand because SetDefaultLayout does not touch them; without this,
    // values of the skin loaded before would remain when there is no Default configuration file.
    config_.keyColour = kSkinKeyColour;
    config_.listBackground = 0xFFFFFF;
    config_.listText = 0;
    DeleteFaces();
    ReadConfigFrom(settings_.SkinsFolder() + "/Default/" + settings_.ConfigFileName());
    return 1;
}

// Returns 1 even when the main bitmap is replaced by the built-in one; in that case folder_, the
// faces and the configuration still come from the given folder.
int CSkin::LoadSkin(const std::string& folder) {
    folder_ = folder;
    main_ = LoadSkinBitmap(folder + "/" + kMainSkinFile);
    DeleteFaces();
    for (int face = 0; face < kSkinFaceCount; ++face) LoadFace(face);
    // Has to come before the test below, which compares pixels with config_.keyColour, a value
    // this call can change.
    ReadConfigFrom(folder + "/" + settings_.ConfigFileName());
    // A main bitmap that is missing, too large, or all key colour gives the built-in image.
    if (!main_.IsOk() || !HasVisiblePixels(PixelsFromImage(main_.ConvertToImage()), config_.keyColour))
        main_ = LoadBuiltinBitmap(kResMainSkin, false);
    return 1;
}

void CSkin::ReadSkinConfig() {
    if (ini_) ::ReadSkinConfig(*ini_, config_);
}

void CSkin::SetDefaultLayout() { SetDefaultSkinLayout(config_); }

int CSkin::ReloadStartStopBitmaps() {
    if (folder_.empty()) return 1;  // the built-in skin has no faces to reload
    LoadFace(kFaceConvert);
    LoadFace(kFaceStop);
    return 1;
}

int CSkin::ReloadHomeFace() {
    if (folder_.empty()) return 1;
    LoadFace(kFaceHome);
    return 1;
}

int CSkin::Paint(wxDC& dc) {
    if (!dc.IsOk() || !main_.IsOk()) {
        messages_.ShowAppMessage("Failure in creating the paint. Cannot get appropriate DCs!\r\n");
        return 1;
    }
    // Drawn without a mask, so key-coloured pixels are copied as well; it is the window region
    // that leaves them out of the window.
    dc.DrawBitmap(main_, 0, 0, false);
    return 1;
}

// Width and height are those of the "in" bitmap, and 0 when it is invalid, so no size is asked of
// an invalid bitmap.
SkinFaceInfo CSkin::GetFaceInfo(int face) const {
    const wxBitmap& in = GetFace(face, 0);
    return {in.IsOk(), GetFace(face, 1).IsOk(), in.IsOk() ? in.GetWidth() : 0, in.IsOk() ? in.GetHeight() : 0};
}

int CSkin::LayoutControls(wxWindow* window) {
    if (window == nullptr) return 1;
    window->SetSize(settings_.XPosition(), settings_.YPosition(), GetWidth(), GetHeight());
    std::array<SkinFaceInfo, kSkinFaceCount> faces{};
    for (int f = 0; f < kSkinFaceCount; ++f) faces[static_cast<size_t>(f)] = GetFaceInfo(f);
    for (const SkinPlacement& place : LayoutSkinControls(config_, faces)) {
        wxWindow* child = window->FindWindow(place.id);
        // FindWindow also searches deeper levels, but the rectangles are relative to this window,
        // so only its direct children are moved. A control that does not exist is skipped.
        if (child != nullptr && child->GetParent() == window) child->SetSize(ToWxRect(place.rect));
    }
    return 1;
}

// Joins the one-row rectangles of SkinRegionRuns into one region. Without a valid main bitmap it
// reports a message and returns an empty region.
wxRegion CSkin::BuildWindowRegion() {
    wxRegion region;
    if (!main_.IsOk()) {
        messages_.ShowAppMessage("Failure in selecting object when loading skin.\r\n");
        return region;
    }
    const PixelBuffer pixels = PixelsFromImage(main_.ConvertToImage());
    for (const PxRect& run : SkinRegionRuns(pixels, config_.keyColour, config_.clipLeft, config_.clipTop,
                                            config_.clipRight, config_.clipBottom))
        region.Union(ToWxRect(run));
    return region;
}

bool CSkin::ApplyWindowRegion(wxNonOwnedWindow* window) {
    if (window == nullptr) return false;
    const wxRegion region = BuildWindowRegion();
    const bool shaped = window->SetShape(region);
    window->Refresh();
    return shaped;
}

wxBitmap CSkin::GetSubBitmap(const wxRect& rect) const {
    if (!main_.IsOk()) return wxBitmap();
    const wxRect inside = rect.Intersect(wxRect(0, 0, main_.GetWidth(), main_.GetHeight()));
    // A rectangle that lies partly outside gives an invalid bitmap, not a cropped one. Example:
    // with a main bitmap 420 wide, x 400 and width 30 intersect to width 20, which differs from
    // the request.
    if (inside != rect || inside.IsEmpty()) return wxBitmap();
    return main_.GetSubBitmap(inside);
}
