/*
 * Gives dialogs a common base that sizes itself to its controls, and wraps the clipboard and the
 * file and folder pickers in small classes. FitToControls() is for controls already placed: it
 * enlarges them, pushes neighbours aside, parts what still overlaps, then stretches group boxes
 * and the client area, each stage working on the positions left by the one before. The clipboard
 * methods act on wxTheClipboard, so Open() has to succeed before text is put or read, and Close()
 * has to follow.
 */
#include "DialogSupport.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "FileDialogs.h"

CPageDialog::CPageDialog(wxWindow* parent, const std::string& title, const wxSize& clientSize)
    : wxDialog(parent, wxID_ANY, ToWx(title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    SetClientSize(clientSize);
}

int CPageDialog::DoModal() { return ShowModal() == wxID_OK ? kIdOk : kIdCancel; }

namespace {

constexpr int kControlGap = 6;  // between a control and its neighbour it pushes
constexpr int kDialogMargin = 8;

// These controls hold text or rows of any length, so their best width is not taken over; only
// their height may grow.
bool KeepsItsWidth(const wxWindow* control) {
    return dynamic_cast<const wxTextCtrl*>(control) != nullptr || dynamic_cast<const wxComboBox*>(control) != nullptr ||
           dynamic_cast<const wxListCtrl*>(control) != nullptr;
}

// Vertical overlap decides, not equal tops, so a label set a few pixels lower than its field still
// shares the row.
bool SameRow(const wxRect& a, const wxRect& b) { return a.y < b.GetBottom() && b.y < a.GetBottom(); }

// Moves `moved` right by dx, and the controls of its row that it then covers along with it.
void PushRight(std::vector<wxWindow*>& controls, wxWindow* moved, int dx) {
    // Neighbours are compared with the new place of the control, and each one pushed pushes its
    // own in turn. A control at x 100, 50 wide, moved by 20 ends at 169; one at 160 then moves by
    // 169 + 6 - 160 = 15 to 175.
    const wxRect before = moved->GetRect();
    moved->Move(before.x + dx, before.y);
    const wxRect after = moved->GetRect();
    for (wxWindow* other : controls) {
        if (other == moved) continue;
        const wxRect r = other->GetRect();
        if (r.x < before.x || !SameRow(r, after)) continue;
        const int overlap = after.GetRight() + kControlGap - r.x;
        if (overlap > 0) PushRight(controls, other, overlap);
    }
}

}  // namespace

void CPageDialog::FitToControls() {
    std::vector<wxWindow*> controls;
    std::vector<wxStaticBox*> boxes;
    for (wxWindow* child : GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown()) continue;
        if (auto* box = dynamic_cast<wxStaticBox*>(child)) boxes.push_back(box);
        else controls.push_back(child);
    }
    // Which controls each group box frames, before anything moves.
    std::vector<std::vector<wxWindow*>> framed(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (wxWindow* control : controls)
            if (boxes[i]->GetRect().Contains(control->GetRect().GetTopLeft())) framed[i].push_back(control);

    // Working from left to right means a control has been pushed by those before it when its own
    // turn comes.
    std::sort(controls.begin(), controls.end(),
              [](const wxWindow* a, const wxWindow* b) { return a->GetPosition().x < b->GetPosition().x; });
    for (wxWindow* control : controls) {
        const wxRect r = control->GetRect();
        const wxSize best = control->GetBestSize();
        const int width = KeepsItsWidth(control) ? r.width : std::max(r.width, best.x);
        const int height = std::max(r.height, best.y);
        if (width == r.width && height == r.height) continue;
        control->SetSize(r.x, r.y, width, height);
        const wxRect grown = control->GetRect();
        if (grown.width > r.width) {
            for (wxWindow* other : controls) {
                const wxRect o = other->GetRect();
                if (other == control || o.x < r.GetRight() || !SameRow(o, grown)) continue;
                const int overlap = grown.GetRight() + kControlGap - o.x;
                if (overlap > 0) PushRight(controls, other, overlap);
            }
        }
        if (const int dy = grown.GetBottom() - r.GetBottom(); dy > 0) {
            // The rows below the old bottom move down to make room.
            for (wxWindow* other : controls)
                if (other != control && other->GetPosition().y > r.GetBottom()) other->Move(other->GetPosition() + wxPoint(0, dy));
            for (wxStaticBox* box : boxes)
                if (box->GetPosition().y > r.GetBottom()) box->Move(box->GetPosition() + wxPoint(0, dy));
        }
    }
    // Controls that still cover each other (the toolkit's fields are taller than the rows
    // they were placed in, a label longer than its room): a control on a lower row moves down
    // with everything below it, one on the same row moves right with its row.
    for (int round = 0; round < 400; ++round) {
        // The round limit ends the loop even if the moves keep causing new overlaps.
        bool moved = false;
        for (wxWindow* a : controls) {
            for (wxWindow* b : controls) {
                const wxRect ra = a->GetRect(), rb = b->GetRect();
                if (a == b || !ra.Intersects(rb)) continue;
                // Tops more than half the smaller height apart mean two rows: for heights of 20
                // and 24, b must start more than 10 below a.
                if (rb.y > ra.y + std::min(ra.height, rb.height) / 2) {
                    const int dy = ra.GetBottom() + 2 - rb.y;
                    for (wxWindow* other : controls)
                        if (other->GetPosition().y >= rb.y) other->Move(other->GetPosition() + wxPoint(0, dy));
                    for (wxStaticBox* box : boxes)
                        if (box->GetPosition().y >= rb.y) box->Move(box->GetPosition() + wxPoint(0, dy));
                    moved = true;
                } else if (rb.x > ra.x) {
                    PushRight(controls, b, ra.GetRight() + kControlGap - rb.x);
                    moved = true;
                }
                // The rectangles just compared are out of date after a move, so the search starts
                // again from the first pair.
                if (moved) break;
            }
            if (moved) break;
        }
        if (!moved) break;
    }
    // Each group box around the controls it framed.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // A box keeps its top left corner and only grows. GetRight() is the last pixel inside,
        // hence the extra 1: a box at x 10 whose control ends at 209 gets a width of at least 206.
        wxRect r = boxes[i]->GetRect();
        for (wxWindow* control : framed[i]) {
            const wxRect c = control->GetRect();
            r.width = std::max(r.width, c.GetRight() + kControlGap + 1 - r.x);
            r.height = std::max(r.height, c.GetBottom() + kControlGap + 1 - r.y);
        }
        if (r != boxes[i]->GetRect()) boxes[i]->SetSize(r);
    }
    // The client area holds every shown control.
    wxSize client = GetClientSize();
    for (wxWindow* child : GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown()) continue;
        const wxRect r = child->GetRect();
        client.x = std::max(client.x, r.GetRight() + 1 + kDialogMargin);
        client.y = std::max(client.y, r.GetBottom() + 1 + kDialogMargin);
    }
    if (client != GetClientSize()) SetClientSize(client);
}

void CPageDialog::EndDialog(int code) {
    // EndModal() is valid only while a modal loop runs; otherwise the dialog is hidden and the
    // code kept for GetReturnCode().
    if (IsModal()) {
        EndModal(code);
        return;
    }
    SetReturnCode(code);
    Hide();
}

void SetComboRows(wxComboBox* combo, const std::vector<std::string>& rows, bool selectFirst) {
    wxArrayString items;
    for (const std::string& row : rows) items.Add(ToWx(row));
    combo->Set(items);
    if (selectFirst && !rows.empty()) {
        combo->SetSelection(0);
    } else {
        // Dropping the selection may leave typed text in the field, so it is cleared too;
        // ChangeValue() does it without sending a text event, which SetValue() would.
        combo->SetSelection(wxNOT_FOUND);
        combo->ChangeValue("");
    }
}

bool WxClipboardAccess::Open() { return wxTheClipboard->Open(); }

void WxClipboardAccess::Close() { wxTheClipboard->Close(); }

bool WxClipboardAccess::PutText(const std::string& text) {
    wxTheClipboard->Clear();
    return wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));  // the clipboard owns it
}

bool WxClipboardAccess::HasText() { return wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT); }

std::string WxClipboardAccess::GetText() {
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return {};
    return FromWx(data.GetText());
}

// On cancel *paths stays untouched; on success its old contents are replaced by the files chosen,
// read one by one until the position is 0.
bool WxLocalFilePicker::Pick(const std::string& start, const std::string& filter, std::vector<std::string>* paths) {
    CFECFileDialog dialog(true, "", start, kOfnAllowMultiSelect | kOfnExplorer | kOfnNoChangeDir | kOfnNoDereferenceLinks,
                          filter, parent_);
    if (dialog.DoModal() != kIdOk) return false;
    paths->clear();
    for (SelectionPosition position = dialog.GetStartPosition(); position != 0;)
        paths->push_back(dialog.GetNextPathName(position));
    return true;
}

// False on cancel, with *folder left as it was.
bool WxFolderPicker::PickFolder(const std::string& title, const std::string& start, std::string* folder) {
    constexpr std::uint32_t kOnlyFileSystemFolders = 1;
    CFolderDialog dialog(title, start.c_str(), parent_, kOnlyFileSystemFolders);
    if (dialog.DoModal() != kIdOk) return false;
    *folder = dialog.GetPathName();
    return true;
}
