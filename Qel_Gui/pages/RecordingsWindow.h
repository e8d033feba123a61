// The Recordings window: a top-level window with a tree of nine pages, captioned "Recordings",
// hidden (not closed) by its close box and kept for the life of the program.
//
// Pages by role (the index the rest of the program uses, g_RecordingsPageIndex gives its place
// in the tree): 0 "Recording Window", 1 "Captured Links", 2 "File Download", 3 "Saved Links",
// 4 "Scheduler", 5 to 8 "Windows Media", "RealMedia", "Mp3", "Others" under the tree entry
// "Saved Recordings". The window builds pages 0 and 5 to 8 itself; pages 1 to 4 come from their
// own units through SetPage (created with PageParent() as parent), and a plain placeholder
// stands where none was given.
#pragma once

#include <wx/frame.h>
#include <wx/treebook.h>

#include <array>
#include <cstdint>
#include <string>

#include "RecordingsPages.h"

inline constexpr int kRecordingsPageCount = 9;
// The place in the window's tree of each page by its role.
extern int g_RecordingsPageIndex[kRecordingsPageCount];

class CRecordingsWindow final : public wxFrame {
public:
    // `links.window` is set to the new window.
    CRecordingsWindow(wxWindow* owner, RecordingsPageLinks links);
    // Stores the column widths of the pages that were shown.
    ~CRecordingsWindow() override;

    // The parent with which pages given to SetPage are to be created.
    wxWindow* PageParent() const { return book_; }
    // Puts `page` at role `index` (1 to 4) in place of what stands there; false for another
    // index or no page. The window owns the page from then on.
    bool SetPage(int index, wxWindow* page, const std::string& caption);
    wxWindow* GetPage(int index) const;
    // Shows the window at the page of the role (or, for -1, the page it shows).
    void ShowAtPage(int index = -1);
    // Switches to the page of the role; the page reads its rows on its first showing.
    bool SetActivePage(int index);
    // The role of the page shown, -1 for the "Saved Recordings" entry.
    int GetActivePageIndex() const;
    // Queues the message (wParam 0, lParam 0) for the page shown, when it takes messages.
    void ForwardToActivePage(unsigned id);
    // Queues a message for the page of the role, when it takes messages.
    void PostToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Runs the page's handler of the message at once; 0 when the page takes none.
    long SendToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    CRecordingPage* RecordingPage() const { return recordingPage_; }
    wxTreebook& Book() { return *book_; }

private:
    void OnPageChanged();
    void OnClose(wxCloseEvent& event);

    RecordingsPageLinks links_;
    wxTreebook* book_;
    CRecordingPage* recordingPage_;
    std::array<CSavedRecordingsPage*, 4> savedPages_{};
};
