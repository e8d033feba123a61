// Scoped restorers of device-context settings, each built on the stack for one paint step and
// restoring the setting when it goes out of scope. They are thin guards over wx's changers;
// the text alignment, which wxDC does not keep, is kept by WxPaintSurface's users directly.
#pragma once

#include <wx/dc.h>
#include <wx/font.h>

#include <memory>
#include <optional>

// The common base of the restorers.
class CDCStateGuard {
public:
    virtual ~CDCStateGuard() = default;
};

// A font owned by one guard: deleted with it.
class CScopedFont {
public:
    CScopedFont() = default;
    explicit CScopedFont(const wxFont& font) : font_(font) {}
    const wxFont& Get() const { return font_; }
    bool IsOk() const { return font_.IsOk(); }

private:
    wxFont font_;
};

// Selects a font (a given one, or a font of its own) and selects the previous one back.
class CFontGuard : public CDCStateGuard {
public:
    CFontGuard(wxDC& dc, const wxFont* font) : changer_(dc) {
        if (font != nullptr && font->IsOk()) changer_.Set(*font);
    }
    CFontGuard(wxDC& dc, CScopedFont own) : changer_(dc), own_(std::move(own)) {
        if (own_.IsOk()) changer_.Set(own_.Get());
    }

private:
    wxDCFontChanger changer_;
    CScopedFont own_;  // the DC shares the font while it is selected
};

// Sets the background mode (wxBRUSHSTYLE_TRANSPARENT or wxBRUSHSTYLE_SOLID) and sets the
// previous one back.
class CBkModeGuard : public CDCStateGuard {
public:
    CBkModeGuard(wxDC& dc, int mode) : changer_(dc, mode) {}

private:
    wxDCTextBgModeChanger changer_;
};

// Sets the text colour and sets the previous one back.
class CTextColorGuard : public CDCStateGuard {
public:
    CTextColorGuard(wxDC& dc, const wxColour& colour) : changer_(dc, colour) {}

private:
    wxDCTextColourChanger changer_;
};

// Keeps a text alignment value of the caller's and sets it back (wxDC has none of its own).
class CTextAlignGuard : public CDCStateGuard {
public:
    CTextAlignGuard(int& alignment, int newAlignment) : alignment_(alignment), previous_(alignment) {
        alignment_ = newAlignment;
    }
    ~CTextAlignGuard() override {
        if (previous_ != -1) alignment_ = previous_;
    }

private:
    int& alignment_;
    int previous_;
};
