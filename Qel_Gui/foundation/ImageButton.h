// CImageButton: the custom-drawn push button of the skinnable main window. It shows a bitmap
// per state with one key colour transparent (or an icon pair), draws itself over the window's
// background or a state colour, lights up while the mouse is over it, carries a tooltip, and
// emits wxEVT_BUTTON when clicked.
//
// Bitmaps are wx's shared bitmaps: the skin that loaded them and the buttons that show them hold
// references to the same images, so nothing is freed twice.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/timer.h>

#include <array>
#include <string>

#include "ImageButtonLogic.h"

// An argument of SetStateBitmaps: a bitmap with its key colour, none, or (for the out bitmap) a
// grey or darkened copy of the in bitmap.
struct ButtonBitmap {
    enum Kind { kNone = 0, kImage = 1, kGreyCopy = -2, kDarkCopy = -3 };
    ButtonBitmap() = default;
    ButtonBitmap(const wxBitmap& b, Colorref k) : kind(b.IsOk() ? kImage : kNone), bitmap(b), key(k) {}
    static ButtonBitmap Grey() { return ButtonBitmap(kGreyCopy); }
    static ButtonBitmap Dark() { return ButtonBitmap(kDarkCopy); }
    Kind kind = kNone;
    wxBitmap bitmap;
    Colorref key = 0xFF00FF;

private:
    explicit ButtonBitmap(Kind k) : kind(k) {}
};

class CImageButton : public wxControl {
public:
    CImageButton() = default;
    CImageButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = 0) {
        Create(parent, id, label, pos, size, style);
    }
    ~CImageButton() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // 0 done; 1 when a bitmap has no size; 2 when a mask cannot be made (the images are then freed).
    int SetStateBitmaps(const ButtonBitmap& in, const ButtonBitmap& out, const ButtonBitmap& down,
                        const ButtonBitmap& disabled);
    // Built-in icons by id; idOut 0 none, -2 a grey copy of the first, -3 a darkened copy.
    // 0 done, 1 when an icon is not built in.
    int SetIcons(int idIn, int idOut);
    void FreeImages(bool destroy);
    void SizeToImage();
    // 0 done; 3 for an index above 5.
    int SetStateColor(unsigned index, Colorref colour, bool repaint);
    void SetTipText(const wxString& text, bool activate);
    void SetTransparent(bool repaint);
    // The default-button look (BS_DEFPUSHBUTTON) and the dialog code that follows from it.
    void SetButtonStyle(bool defaultButton);
    bool IsDefaultButton() const { return default_; }
    // The caption font, not owned; null keeps the DC's font.
    void SetCaptionFont(const wxFont* font) { captionFont_ = font; }

    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override { return true; }

    // Paints the button as it is now into a DC of its client size.
    void DrawItem(wxDC& dc);

    // Flags of the last paint and the mouse.
    bool IsMouseOver() const { return hover_.IsOver(); }
    bool IsPressed() const { return pressed_; }
    const image_button::StateColours& GetStateColours() const { return colours_; }
    bool HasStateBitmap(int state) const { return bitmaps_[static_cast<size_t>(state)].image.IsOk(); }
    bool HasIcon(int index) const { return icons_[static_cast<size_t>(index)].IsOk(); }

    // The margins of the image when the button also has text (3, 3; 0 after SizeToImage) and
    // where the image moves while the button is held down.
    int marginX = 3, marginY = 3;
    int pressedOffsetX = 1, pressedOffsetY = 1;

protected:
    virtual void PreSubclassWindow();
    // A double click counts as a press, so a fast second click acts as a click.
    virtual bool PreTranslateMessage(wxMouseEvent& event);
    virtual void PaintBackground(wxDC& dc, const wxRect& rect);
    virtual void PaintBorder(wxDC& dc, const wxRect& rect);
    virtual void PaintIcon(wxDC& dc, const wxString& caption, bool hasText, const wxRect& item, wxRect& text,
                           bool pressed, bool disabled);
    virtual void PaintBitmap(wxDC& dc, const wxString& caption, bool hasText, const wxRect& item, wxRect& text,
                             bool pressed, bool disabled);
    virtual void PaintText(wxDC& dc, const wxString& caption, bool hasText, const wxRect& item, wxRect& text,
                           bool pressed, bool disabled);
    virtual void PaintTextOwnFont(wxDC& dc, const wxString& caption, bool hasText, const wxRect& item, wxRect& text,
                                  bool pressed, bool disabled);

private:
    struct StateImage {
        wxBitmap image;  // with its key colour masked
        Colorref key = 0xFF00FF;
    };

    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnTopLevelActivate(wxActivateEvent& event);
    void ClearOver();
    void Click();
    image_button::PaintState CurrentState() const;
    static bool MakeStateImage(const ButtonBitmap& source, StateImage* out);
    void DrawDisabledLook(wxDC& dc, const wxBitmap& image, Colorref key, int x, int y);

    image_button::HoverTracker hover_;
    bool pressed_ = false;
    bool captured_ = false;
    bool default_ = false;
    bool transparent_ = false;
    wxBitmap cachedBackground_;
    image_button::StateColours colours_;
    const wxFont* captionFont_ = nullptr;
    std::array<wxBitmap, 2> icons_;
    std::array<StateImage, 4> bitmaps_;
    wxString tipText_;
    wxWindow* topLevel_ = nullptr;
};
