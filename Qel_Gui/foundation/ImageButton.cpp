/*
 * Draws a button from icons or state bitmaps plus a caption, and turns mouse and key input into a
 * wxEVT_BUTTON event. The input handlers change pressed_, captured_ and the hover tracker and ask
 * for a repaint; CurrentState joins these with focus and the enabled state, and the paint steps
 * choose colours, border and image from it. Painting goes from background to border to image to
 * caption, and the image step hands on the rectangle left for the caption. Mouse release and keys
 * meet in Click.
 */
#include "ImageButton.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include "DCGuards.h"
#include "HyperLinkLogic.h"
#include "WxPaint.h"

using namespace image_button;

bool CImageButton::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                          const wxSize& size, long style) {
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE, wxDefaultValidator, "imagebutton"))
        return false;
    SetLabel(label);
    // Needed by wxAutoBufferedPaintDC in OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    colours_.Reset(SystemColoursFromDesktop());
    Bind(wxEVT_PAINT, &CImageButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CImageButton::OnLeftDown, this);
    // wx reports the second press of a fast pair as a double click, so without this binding that
    // press would be lost.
    Bind(wxEVT_LEFT_DCLICK, &CImageButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CImageButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CImageButton::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CImageButton::OnLeave, this);
    Bind(wxEVT_KILL_FOCUS, &CImageButton::OnKillFocus, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CImageButton::OnCaptureLost, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CImageButton::OnSysColourChanged, this);
    Bind(wxEVT_CHAR, &CImageButton::OnKey, this);
    PreSubclassWindow();
    return true;
}

CImageButton::~CImageButton() {
    // The handler sits on the top-level window, which can outlive the button, so it is taken off
    // with the same arguments that bound it.
    if (topLevel_ != nullptr) topLevel_->Unbind(wxEVT_ACTIVATE, &CImageButton::OnTopLevelActivate, this);
    // wx expects a window to give up the mouse capture before it goes away.
    if (captured_ && HasCapture()) ReleaseMouse();
}

void CImageButton::PreSubclassWindow() {
    // Walks up the parents, so the window must already be created. The activation handler is bound
    // there because the button itself gets no such event.
    topLevel_ = wxGetTopLevelParent(this);
    if (topLevel_ != nullptr) topLevel_->Bind(wxEVT_ACTIVATE, &CImageButton::OnTopLevelActivate, this);
}

bool CImageButton::PreTranslateMessage(wxMouseEvent& event) {
    // A double click is handled as a press of its own.
    return event.GetEventType() == wxEVT_LEFT_DCLICK;
}

bool CImageButton::MakeStateImage(const ButtonBitmap& source, StateImage* out) {
    *out = StateImage{};
    // A source that holds no image is not an error: the slot stays empty and the paint code treats
    // that state as absent.
    if (source.kind != ButtonBitmap::kImage) return true;
    // wxBitmap copies share their data, so a real copy is made here; otherwise the key mask would
    // be set on the caller's bitmap too.
    wxBitmap copy = source.bitmap.GetSubBitmap(wxRect(0, 0, source.bitmap.GetWidth(), source.bitmap.GetHeight()));
    if (!SetKeyMask(copy, source.key)) return false;
    out->image = copy;
    out->key = source.key;
    return true;
}

// Replaces all images with up to four state bitmaps. Returns 0 on success, 1 when an image has no
// width or height, and 2 when a key mask cannot be made. On failure the images already stored are
// dropped, so a partial set never remains.
int CImageButton::SetStateBitmaps(const ButtonBitmap& in, const ButtonBitmap& out, const ButtonBitmap& down,
                                  const ButtonBitmap& disabled) {
    // Clears the icons as well, which matters because DrawItem prefers an icon over the bitmaps.
    FreeImages(true);
    const ButtonBitmap* sources[4] = {&in, &out, &down, &disabled};
    // Declared outside the block below because sources keeps a pointer to it until the loop ends.
    ButtonBitmap derived;
    // The out image can be computed from the in image as a grey or dark copy. If in holds no image
    // there is nothing to derive from, and the out slot stays empty.
    if ((out.kind == ButtonBitmap::kGreyCopy || out.kind == ButtonBitmap::kDarkCopy) && in.kind == ButtonBitmap::kImage) {
        const PixelBuffer pixels = PixelsFromImage(in.bitmap.ConvertToImage());
        const PixelBuffer copy =
            DeriveCopy(pixels, out.kind == ButtonBitmap::kGreyCopy ? CopyKind::kGrey : CopyKind::kDark, in.key);
        derived = ButtonBitmap(wxBitmap(ImageFromPixels(copy)), in.key);
        sources[kOut] = &derived;
    }
    for (int i = 0; i < 4; ++i) {
        const ButtonBitmap& s = *sources[i];
        if (s.kind == ButtonBitmap::kImage && (s.bitmap.GetWidth() <= 0 || s.bitmap.GetHeight() <= 0)) {
            FreeImages(true);
            return 1;
        }
        if (!MakeStateImage(s, &bitmaps_[static_cast<size_t>(i)])) {
            FreeImages(true);
            return 2;
        }
    }
    Refresh();
    return 0;
}

// The second id picks the other icon: -2 makes a grey copy of the first, -3 a dark copy, 0 none,
// and other values load a built-in image. Returns 1 when an image is not found, with no icons left
// set.
int CImageButton::SetIcons(int idIn, int idOut) {
    FreeImages(true);
    const PixelBuffer first = BuiltinImagePixels(idIn, false);
    // A width of 0 is how a missing built-in image shows itself.
    if (first.width == 0) return 1;
    auto masked = [](const PixelBuffer& p) {
        wxBitmap b(ImageFromPixels(p));
        // 0xFF00FF is the key colour for icons; DeriveCopy below and the disabled drawing in
        // PaintIcon must use the same value.
        SetKeyMask(b, 0xFF00FF);
        return b;
    };
    icons_[0] = masked(first);
    if (idOut == -2 || idOut == -3) {
        icons_[1] = masked(DeriveCopy(first, idOut == -2 ? CopyKind::kGrey : CopyKind::kDark, 0xFF00FF));
    } else if (idOut != 0) {
        const PixelBuffer second = BuiltinImagePixels(idOut, false);
        if (second.width == 0) {
            FreeImages(true);
            return 1;
        }
        icons_[1] = masked(second);
    }
    Refresh();
    return 0;
}

void CImageButton::FreeImages(bool /*destroy*/) {
    // Shared bitmaps: dropping the references frees what no one else holds.
    for (wxBitmap& icon : icons_) icon = wxBitmap();
    for (StateImage& b : bitmaps_) b = StateImage{};
}

void CImageButton::SizeToImage() {
    // The first icon wins over the in bitmap, the same order DrawItem uses. With neither, the size
    // stays and only the margins are reset.
    const wxBitmap& image = icons_[0].IsOk() ? icons_[0] : bitmaps_[kIn].image;
    if (image.IsOk()) SetSize(image.GetWidth(), image.GetHeight());
    marginX = marginY = 0;
}

int CImageButton::SetStateColor(unsigned index, Colorref colour, bool repaint) {
    // Code 3 means the colour table refused the index; nothing is repainted then.
    if (colours_.Set(index, colour) != 0) return 3;
    if (repaint) Refresh();
    return 0;
}

void CImageButton::SetTipText(const wxString& text, bool activate) {
    tipText_ = text;
    if (activate) SetToolTip(text);
    else UnsetToolTip();
}

void CImageButton::SetTransparent(bool repaint) {
    transparent_ = true;
    // Dropping the picture makes the next paint capture the background afresh.
    cachedBackground_ = wxBitmap();
    if (repaint) Refresh();
}

void CImageButton::SetButtonStyle(bool defaultButton) {
    default_ = defaultButton;
    Refresh();
}

bool CImageButton::Enable(bool enable) {
    // Read before the change, since disabling a window can itself move the focus.
    const bool hadFocus = HasFocus();
    const bool changed = wxControl::Enable(enable);
    if (!enable) {
        if (hadFocus) {
            // Moves on to the next control in tab order; if the focus is still here afterwards,
            // the parent takes it, so keys do not stay with a disabled button.
            Navigate(wxNavigationKeyEvent::IsForward);
            if (HasFocus() && GetParent() != nullptr) GetParent()->SetFocus();
        }
        // Hover and press are cleared so the button does not come back lit or pushed in when
        // enabled again.
        hover_.Clear();
        pressed_ = false;
    }
    Refresh();
    return changed;
}

PaintState CImageButton::CurrentState() const {
    PaintState s;
    s.pressed = pressed_;
    s.focused = HasFocus();
    s.disabled = !IsEnabled();
    s.over = hover_.IsOver();
    return s;
}

void CImageButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DrawItem(dc);
}

void CImageButton::DrawItem(wxDC& dc) {
    const PaintState state = CurrentState();
    const wxSize size = GetClientSize();
    const wxRect item(0, 0, size.x, size.y);
    const CBkModeGuard bkMode(dc, wxBRUSHSTYLE_TRANSPARENT);
    if (transparent_) {
        // The captured background is kept between paints and taken again when there is none or the
        // client size has changed.
        if (!cachedBackground_.IsOk() || cachedBackground_.GetSize() != size) cachedBackground_ = CaptureBackgroundBehind(this);
        dc.DrawBitmap(cachedBackground_, 0, 0, false);
    } else {
        PaintBackground(dc, item);
    }
    PaintBorder(dc, item);
    const wxString caption = GetLabel();
    const bool hasText = !caption.empty();
    // Starts as the whole client area; an image step may shrink or move it. If no image is drawn,
    // the caption is centred in the full button.
    wxRect text = item;
    if (icons_[0].IsOk()) PaintIcon(dc, caption, hasText, item, text, state.pressed, state.disabled);
    else if (bitmaps_[kIn].image.IsOk() || bitmaps_[kOut].image.IsOk())
        PaintBitmap(dc, caption, hasText, item, text, state.pressed, state.disabled);
    // Must come after the image step, which sets the rectangle used here.
    if (hasText) PaintTextOwnFont(dc, caption, hasText, item, text, state.pressed, state.disabled);
}

void CImageButton::PaintBackground(wxDC& dc, const wxRect& rect) {
    const wxDCBrushChanger brush(dc, wxBrush(ToWxColour(colours_.Get(BackgroundColourIndex(CurrentState())))));
    const wxDCPenChanger pen(dc, *wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
}

void CImageButton::PaintBorder(wxDC& dc, const wxRect& rect) {
    const PaintState state = CurrentState();
    // The button is flat at rest; an edge appears only while it is hovered or pressed.
    if (!state.pressed && !state.over) return;
    const SystemColours sys = SystemColoursFromDesktop();
    const wxColour shadow = ToWxColour(sys.btnShadow), light = ToWxColour(sys.btnHighlight);
    // Light on top and left looks raised; swapping the two colours while pressed makes the button
    // look sunken.
    const wxColour& topLeft = state.pressed ? shadow : light;
    const wxColour& bottomRight = state.pressed ? light : shadow;
    const int r = rect.GetRight(), b = rect.GetBottom();
    dc.SetPen(wxPen(topLeft));
    dc.DrawLine(rect.x, rect.y, r, rect.y);
    dc.DrawLine(rect.x, rect.y, rect.x, b);
    dc.SetPen(wxPen(bottomRight));
    // DrawLine leaves out its end point, hence r + 1: in a button 10 pixels wide r is 9, and the
    // line covers 0 to 9 including the corner.
    dc.DrawLine(rect.x, b, r + 1, b);
    dc.DrawLine(r, rect.y, r, b);
    // A null pen gives the DC back its original pen.
    dc.SetPen(wxNullPen);
}

// The greyed picture is computed at each paint from the current desktop colours, so no stored copy
// can go stale when they change.
void CImageButton::DrawDisabledLook(wxDC& dc, const wxBitmap& image, Colorref key, int x, int y) {
    PixelBuffer pixels = PixelsFromImage(image.ConvertToImage());
    pixels.alpha.clear();
    const std::vector<bool> mask = MakeMask(pixels, key);
    const SystemColours sys = SystemColoursFromDesktop();
    const PixelBuffer look = DisabledLook(pixels, mask, sys.btnHighlight, sys.btnShadow);
    dc.DrawBitmap(wxBitmap(ImageFromPixels(look)), x, y, true);
}

void CImageButton::PaintIcon(wxDC& dc, const wxString&, bool hasText, const wxRect& item, wxRect& text, bool pressed,
                             bool disabled) {
    const int index = ChooseIcon(CurrentState(), icons_[1].IsOk());
    const wxBitmap& icon = icons_[static_cast<size_t>(index)];
    // The false after pressed stands where PaintBitmap says whether a separate down image exists;
    // the icons have none.
    PlacementInput in{FromWxRect(item), icon.GetWidth(), icon.GetHeight(), hasText, marginX, marginY,
                      pressed,          false,           pressedOffsetX,   pressedOffsetY};
    const Placement p = PlaceImage(in);
    text = ToWxRect(p.textRect);
    if (disabled) DrawDisabledLook(dc, icon, 0xFF00FF, p.imageX, p.imageY);
    else dc.DrawBitmap(icon, p.imageX, p.imageY, true);
}

void CImageButton::PaintBitmap(wxDC& dc, const wxString&, bool hasText, const wxRect& item, wxRect& text, bool pressed,
                               bool disabled) {
    std::array<bool, 4> present{};
    // Tells the chooser which states have an image of their own, so that it can settle on another
    // when one is absent.
    for (size_t i = 0; i < 4; ++i) present[i] = bitmaps_[i].image.IsOk();
    const BitmapChoice choice = ChooseBitmap(CurrentState(), present);
    // With nothing to draw, text keeps the full rectangle DrawItem gave it.
    if (choice.index < 0) return;
    const StateImage& image = bitmaps_[static_cast<size_t>(choice.index)];
    PlacementInput in{FromWxRect(item), image.image.GetWidth(), image.image.GetHeight(), hasText,       marginX,
                      marginY,          pressed,                present[kDown],          pressedOffsetX, pressedOffsetY};
    const Placement p = PlaceImage(in);
    text = ToWxRect(p.textRect);
    // The chooser decides whether the greyed look is needed, not the disabled argument.
    if (choice.disabledLook) DrawDisabledLook(dc, image.image, image.key, p.imageX, p.imageY);
    else dc.DrawBitmap(image.image, p.imageX, p.imageY, true);
    (void)disabled;
}

namespace {

// Wraps the caption to the rectangle's width, then centres the block vertically and each line
// horizontally. Widths and heights come from the DC's current font, so that must be selected
// first.
void DrawCentredBlock(wxDC& dc, const wxString& caption, const wxRect& text, const wxColour& colour, int dx, int dy) {
    const std::vector<wxString> lines = WrapText(dc, caption, text.width);
    const int lineHeight = dc.GetCharHeight();
    const int blockHeight = lineHeight * static_cast<int>(lines.size());
    // Two lines of 15 in a height of 40 start 5 pixels down. In a height of 20 the offset is -5,
    // so the block sticks out equally above and below.
    int y = text.y + (text.height - blockHeight) / 2 + dy;
    const wxDCTextColourChanger changer(dc, colour);
    for (const wxString& line : lines) {
        const int w = dc.GetTextExtent(line).x;
        dc.DrawText(line, text.x + (text.width - w) / 2 + dx, y);
        y += lineHeight;
    }
}

}  // namespace

void CImageButton::PaintTextOwnFont(wxDC& dc, const wxString& caption, bool, const wxRect&, wxRect& text, bool pressed,
                                    bool disabled) {
    const CFontGuard font(dc, captionFont_);
    // The caption shifts by the pressed offsets while the button is held down, which adds to the
    // pushed-in look.
    const int dx = pressed ? pressedOffsetX : 0, dy = pressed ? pressedOffsetY : 0;
    const SystemColours sys = SystemColoursFromDesktop();
    const Colorref colour = disabled ? sys.btnShadow : colours_.Get(TextColourIndex(CurrentState()));
    DrawCentredBlock(dc, caption, text, ToWxColour(colour), dx, dy);
}

void CImageButton::PaintText(wxDC& dc, const wxString& caption, bool, const wxRect&, wxRect& text, bool pressed,
                             bool disabled) {
    const int dx = pressed ? pressedOffsetX : 0, dy = pressed ? pressedOffsetY : 0;
    const SystemColours sys = SystemColoursFromDesktop();
    if (disabled) {
        // The light copy goes first, one pixel right and down; the dark copy over it leaves a
        // light rim, so the text looks engraved.
        DrawCentredBlock(dc, caption, text, ToWxColour(sys.btnHighlight), dx + 1, dy + 1);
        DrawCentredBlock(dc, caption, text, ToWxColour(sys.btnShadow), dx, dy);
        return;
    }
    DrawCentredBlock(dc, caption, text, ToWxColour(colours_.Get(TextColourIndex(CurrentState()))), dx, dy);
}

void CImageButton::OnLeftDown(wxMouseEvent& event) {
    PreTranslateMessage(event);
    if (!IsEnabled()) return;
    SetFocus();
    // Capture brings the release here even when the cursor has left the button; without it the
    // button could stay pressed.
    if (!HasCapture()) CaptureMouse();
    captured_ = true;
    pressed_ = true;
    Refresh();
}

void CImageButton::OnLeftUp(wxMouseEvent& event) {
    // A release without a press that began here is not a click and is passed on.
    if (!captured_) {
        event.Skip();
        return;
    }
    captured_ = false;
    if (HasCapture()) ReleaseMouse();
    // Decided before pressed_ is reset below; releasing outside the button cancels the click.
    const bool click = pressed_ && GetClientRect().Contains(event.GetPosition());
    pressed_ = false;
    Refresh();
    // Comes last, so the event's handlers find the press finished and the mouse released.
    if (click) Click();
}

void CImageButton::Click() {
    // The button has the focus before the event goes out, whether the click came from the mouse or
    // a key.
    SetFocus();
    wxCommandEvent clicked(wxEVT_BUTTON, GetId());
    clicked.SetEventObject(this);
    ProcessWindowEvent(clicked);
}

void CImageButton::OnMotion(wxMouseEvent& event) {
    const bool inside = GetClientRect().Contains(event.GetPosition());
    // While the mouse is held, the pressed look follows the cursor: dragging off lifts the button,
    // dragging back pushes it in again.
    if (captured_ && pressed_ != inside) {
        pressed_ = inside;
        Refresh();
    }
    // The first argument is true when the left button is held but the press did not start here,
    // such as a drag passing over.
    const HoverTracker::Action action = hover_.OnMouseMove(event.LeftIsDown() && !captured_, inside);
    if (action.repaint) Refresh();
    event.Skip();
}

void CImageButton::ClearOver() {
    // Repaints only when Clear reports a change, so repeated calls cost nothing.
    if (hover_.Clear()) Refresh();
}

void CImageButton::OnLeave(wxMouseEvent& event) {
    ClearOver();
    event.Skip();
}

void CImageButton::OnKillFocus(wxFocusEvent& event) {
    ClearOver();
    // Focus is part of the paint state, so a repaint is needed even when no hover was cleared.
    Refresh();
    event.Skip();
}

// wx requires this handler in windows that capture the mouse. The capture is already gone, so it
// is not released here, and the press ends without a click.
void CImageButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    captured_ = false;
    pressed_ = false;
    ClearOver();
    Refresh();
}

void CImageButton::OnTopLevelActivate(wxActivateEvent& event) {
    // Losing activation ends the hover, which would otherwise stay lit while another window is in
    // use.
    if (!event.GetActive()) ClearOver();
    event.Skip();
}

void CImageButton::OnSysColourChanged(wxSysColourChangedEvent& event) {
    // The captured background was painted in the old colours, so it has to be taken again.
    cachedBackground_ = wxBitmap();
    colours_.Reset(SystemColoursFromDesktop());
    Refresh();
    event.Skip();
}

void CImageButton::OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE || event.GetKeyCode() == WXK_RETURN) {
        // Space and Return click at once on the key press, with no pressed look. They are not
        // passed on, so the key is handled once.
        Click();
        return;
    }
    event.Skip();
}
