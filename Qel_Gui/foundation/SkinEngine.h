// CSkin: one loaded skin (or the built-in one) for the frameless main window: its main bitmap,
// its outline cut from the pixels that are not the key colour, the places of the window's
// controls, and the four state bitmaps of each button face.
//
// All bitmaps are wx's shared bitmaps: the buttons that show a face hold references to the
// skin's images, so a skin and its buttons never free an image twice.
#pragma once

#include <wx/bitmap.h>
#include <wx/nonownedwnd.h>
#include <wx/region.h>
#include <wx/window.h>

#include <array>
#include <memory>
#include <string>

#include "SkinLogic.h"

class CSkin {
public:
    // Loads the built-in skin, reading settings and reporting through the given interfaces
    // (the program's: GuiSettingsSkinView and AppMessageSink of SkinAdapters.h).
    CSkin(SkinSettingsView& settings, SkinMessageSink& messages);
    ~CSkin() = default;
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    int LoadDefaultSkin();
    int LoadSkin(const std::string& folder);
    void ReadSkinConfig();
    void SetDefaultLayout();
    int ReloadStartStopBitmaps();
    int ReloadHomeFace();
    // Copies the main bitmap to the window's DC at (0, 0).
    int Paint(wxDC& dc);
    // Moves the window to its stored position with the main bitmap's size, and its controls to
    // their places.
    int LayoutControls(wxWindow* window);
    // The window's outline; true when the window took the shape.
    bool ApplyWindowRegion(wxNonOwnedWindow* window);
    // The outline as a region (what ApplyWindowRegion sets).
    wxRegion BuildWindowRegion();

    // The part of the main bitmap under a rectangle (for the transparent controls).
    wxBitmap GetSubBitmap(const wxRect& rect) const;
    const wxBitmap& GetMainBitmap() const { return main_; }
    int GetWidth() const { return main_.IsOk() ? main_.GetWidth() : 0; }
    int GetHeight() const { return main_.IsOk() ? main_.GetHeight() : 0; }
    const SkinConfig& GetConfig() const { return config_; }
    const std::string& GetFolder() const { return folder_; }
    // A face's state bitmap (state 0 in, 1 out, 2 down, 3 disable); invalid when missing.
    const wxBitmap& GetFace(int face, int state) const { return faces_[static_cast<size_t>(face)][static_cast<size_t>(state)]; }
    // A face "exists" when it has its in and out bitmaps.
    bool HasFace(int face) const { return GetFace(face, 0).IsOk() && GetFace(face, 1).IsOk(); }
    SkinFaceInfo GetFaceInfo(int face) const;

    // The loader's test of a skin folder before it is kept (the skin installer's): its main
    // bitmap loads as LoadSkin loads it, and shows pixels that are not the key colour of the
    // folder's configuration (read through `settings`). Empty when it passes, else why not.
    // Needs no window.
    static std::string CheckSkinFolder(const std::string& folder, SkinSettingsView& settings);

private:
    // A bitmap file as an image; invalid when missing, unreadable or above 4096 x 4096.
    static wxImage LoadSkinImage(const std::string& path);
    // The same as a bitmap.
    static wxBitmap LoadSkinBitmap(const std::string& path);
    void LoadFace(int face);
    void DeleteFaces();
    void ReadConfigFrom(const std::string& path);

    SkinSettingsView& settings_;
    SkinMessageSink& messages_;
    wxBitmap main_;
    std::string folder_;
    std::unique_ptr<SkinIniSource> ini_;
    SkinConfig config_;
    std::array<std::array<wxBitmap, 4>, kSkinFaceCount> faces_;
};
