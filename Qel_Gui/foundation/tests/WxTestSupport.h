// Helpers of the window tests: a parent that hands its children a known background, pixel
// probes, and an event loop run bounded by a deadline.
#pragma once

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>

#include "PaintTypes.h"
#include "WxPaint.h"

// A panel whose background is a known bitmap: left half kLeft, right half kRight.
class BackdropPanel : public wxPanel, public BackgroundProvider {
public:
    static constexpr Colorref kLeft = 0x30A050;
    static constexpr Colorref kRight = 0x5050C0;
    BackdropPanel(wxWindow* parent, int width, int height) : wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(width, height)) {
        wxImage image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Colorref c = x < width / 2 ? kLeft : kRight;
                image.SetRGB(x, y, static_cast<unsigned char>(ColorRed(c)), static_cast<unsigned char>(ColorGreen(c)),
                             static_cast<unsigned char>(ColorBlue(c)));
            }
        backdrop_ = wxBitmap(image);
    }
    bool GetBackgroundBehind(const wxRect& rect, wxBitmap* out) override {
        const wxRect inside = rect.Intersect(wxRect(0, 0, backdrop_.GetWidth(), backdrop_.GetHeight()));
        if (inside != rect) return false;
        *out = backdrop_.GetSubBitmap(rect);
        return true;
    }

private:
    wxBitmap backdrop_;
};

// A shown frame holding a BackdropPanel, destroyed with the fixture.
class WindowFixture {
public:
    explicit WindowFixture(int width = 400, int height = 200) {
        frame = new wxFrame(nullptr, wxID_ANY, "test", wxPoint(0, 0), wxSize(width, height));  // wx owns its windows
        panel = new BackdropPanel(frame, width, height);
        frame->Show();
    }
    ~WindowFixture() { frame->Destroy(); wxTheApp->ProcessIdle(); }
    wxFrame* frame;
    BackdropPanel* panel;
};

// Renders `draw` into a bitmap of the given size (24 bits) and returns it.
inline wxBitmap Render(int width, int height, const std::function<void(wxDC&)>& draw, Colorref fill = 0x010203) {
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(ToWxColour(fill)));
    dc.Clear();
    draw(dc);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

inline Colorref Probe(const wxBitmap& bitmap, int x, int y) {
    const wxImage image = bitmap.ConvertToImage();
    return MakeColorref(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Runs the event loop until `done` is true or the time is up; true when done.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}
