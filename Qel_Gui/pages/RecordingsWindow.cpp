/*
 * Builds a tree of pages inside a frame and lets the rest of the program address them by role.
 * Calls by role pass through g_RecordingsPageIndex to a place in the tree, and GetActivePageIndex
 * goes the other way. Messages reach a page by way of GetPage and a cast to
 * RecordingsPageMessages, so plain panels are passed over. Showing the window, switching by role
 * and a click in the tree all end in OnPageChanged, which has a list page load itself once the
 * window is visible.
 */
#include "RecordingsWindow.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include "DialogSupport.h"

// Roles 0 to 4 stand first; the "Saved Recordings" entry takes place 5, its pages follow.
int g_RecordingsPageIndex[kRecordingsPageCount] = {0, 1, 2, 3, 4, 6, 7, 8, 9};

namespace {

constexpr const char* kPlaceholderCaptions[] = {"Captured Links", "File Download", "Saved Links", "Scheduler"};
constexpr const char* kSavedCaptions[] = {"Windows Media", "RealMedia", "Mp3", "Others"};

wxPanel* TextPanel(wxWindow* parent, const char* text) {
    auto* panel = new wxPanel(parent, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, text), 0, wxALL, 8);
    panel->SetSizer(sizer);
    return panel;
}

}  // namespace

CRecordingsWindow::CRecordingsWindow(wxWindow* owner, RecordingsPageLinks links)
    : wxFrame(owner, wxID_ANY, "Recordings", wxDefaultPosition, wxSize(640, 420),
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxCLOSE_BOX |
                  wxFRAME_NO_TASKBAR),
      links_(links) {
    // Must be set before the pages below are built, because they are constructed from links_.
    links_.window = this;
    SetMinSize(wxSize(460, 350));
    book_ = new wxTreebook(this, wxID_ANY);
    book_->GetTreeCtrl()->SetMinSize(wxSize(160, -1));

    recordingPage_ = new CRecordingPage(book_, links_);
    book_->AddPage(recordingPage_, "Recording Window", true);
    for (const char* caption : kPlaceholderCaptions) book_->AddPage(new wxPanel(book_, wxID_ANY), caption);
    book_->AddPage(TextPanel(book_, "Select a sub-page"), "Saved Recordings");
    savedPages_ = {new CWMRecordingsPage(book_, links_), new CRMRecordingsPage(book_, links_),
                   new CMp3RecordingsPage(book_, links_), new COtherRecordingsPage(book_, links_)};
    for (std::size_t i = 0; i < savedPages_.size(); ++i) book_->AddSubPage(savedPages_[i], kSavedCaptions[i]);
    // Place 5 is the "Saved Recordings" entry: the recording page took place 0 and the four
    // placeholders places 1 to 4.
    book_->ExpandNode(5);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book_, 1, wxEXPAND);
    SetSizer(sizer);

    book_->Bind(wxEVT_TREEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        OnPageChanged();
    });
    Bind(wxEVT_CLOSE_WINDOW, &CRecordingsWindow::OnClose, this);
}

// The pages are closed here because their windows still exist; the base class destroys the child
// windows after this body has run.
CRecordingsWindow::~CRecordingsWindow() {
    recordingPage_->ClosePage();
    for (CSavedRecordingsPage* page : savedPages_) page->ClosePage();
}

bool CRecordingsWindow::SetPage(int index, wxWindow* page, const std::string& caption) {
    if (index < 1 || index > 4 || page == nullptr) return false;
    const int place = g_RecordingsPageIndex[index];
    // Read before DeletePage, which destroys the old page and can move the selection; the flag
    // then selects the new page if the old one was showing.
    const bool shown = book_->GetSelection() == place;
    if (page->GetParent() != book_) page->Reparent(book_);
    book_->DeletePage(place);
    book_->InsertPage(place, page, ToWx(caption), shown);
    return true;
}

wxWindow* CRecordingsWindow::GetPage(int index) const {
    if (index < 0 || index >= kRecordingsPageCount) return nullptr;
    return book_->GetPage(g_RecordingsPageIndex[index]);
}

// SetActivePage on a hidden window loads nothing, since OnPageChanged returns early there. The
// call after Show makes up for it.
void CRecordingsWindow::ShowAtPage(int index) {
    if (index >= 0) SetActivePage(index);
    Show();
    Raise();
    OnPageChanged();
}

// SetSelection sends no change event when the page is already selected, so OnPageChanged is also
// called directly.
bool CRecordingsWindow::SetActivePage(int index) {
    if (index < 0 || index >= kRecordingsPageCount) return false;
    book_->SetSelection(g_RecordingsPageIndex[index]);
    OnPageChanged();
    return true;
}

int CRecordingsWindow::GetActivePageIndex() const {
    const int place = book_->GetSelection();
    for (int index = 0; index < kRecordingsPageCount; ++index)
        if (g_RecordingsPageIndex[index] == place) return index;
    return -1;
}

void CRecordingsWindow::ForwardToActivePage(unsigned id) {
    const int index = GetActivePageIndex();
    if (index >= 0) PostToPage(index, id, 0, 0);
}

// The queued call holds just the numbers given here. If wParam or lParam carries a pointer, its
// target must stay alive until the event loop has run the call.
void CRecordingsWindow::PostToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    wxWindow* page = GetPage(index);
    if (dynamic_cast<RecordingsPageMessages*>(page) == nullptr) return;
    // Looked up again when the message runs: the page may have been replaced by then.
    CallAfter([this, index, message, wParam, lParam] { SendToPage(index, message, wParam, lParam); });
}

long CRecordingsWindow::SendToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    auto* page = dynamic_cast<RecordingsPageMessages*>(GetPage(index));
    return page != nullptr ? page->OnPageMessage(message, wParam, lParam) : 0;
}

void CRecordingsWindow::OnPageChanged() {
    // A page reads its rows when it is first shown, not before.
    if (!IsShown()) return;
    if (auto* page = dynamic_cast<CRecordingsListPage*>(book_->GetCurrentPage())) page->InitPage();
}

// A close that can be vetoed only hides the window, so its pages and their rows survive. One that
// can't be vetoed has to destroy it.
void CRecordingsWindow::OnClose(wxCloseEvent& event) {
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    Destroy();
}
