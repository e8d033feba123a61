/*
 * Runs the link pages' small modal dialogs and hands the results back through the caller's
 * pointers or callback. Each dialog is a local CPageDialog whose child controls belong to it, so
 * their values are read before the method returns and the dialog is destroyed. LabelledEdit and
 * FinishLayout build the common parts. Rename File and Add / Change URL copy their fields after
 * the dialog closes, whereas Timed Recording and Find Text do their work in an OK handler while it
 * is still open.
 */
#include "LinkDialogsWx.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DialogSupport.h"
#include "FileDialogs.h"

namespace {

// Adds exactly two cells, label then edit, so the grid must have two columns for each call to fill
// one row. The returned edit belongs to the dialog and must not be used after it is gone.
wxTextCtrl* LabelledEdit(wxWindow* dialog, wxFlexGridSizer* grid, int id, const char* label, const std::string& text,
                         unsigned long maxLength) {
    grid->Add(new wxStaticText(dialog, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(dialog, id, ToWx(text), wxDefaultPosition, wxSize(320, -1));
    edit->SetMaxLength(maxLength);
    grid->Add(edit, 1, wxEXPAND);
    return edit;
}

// Must come after the controls are created, since SetSizerAndFit sizes the dialog to what the
// sizers hold at that moment.
void FinishLayout(CPageDialog& dialog, wxSizer* body, long buttons) {
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, 1, wxEXPAND | wxALL, 10);
    all->Add(dialog.CreateStdDialogButtonSizer(buttons), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog.SetSizerAndFit(all);
}

}  // namespace

// Turns both times into seconds and stores start and length. For example, 0:01:30 to 0:02:00 gives
// 90 and 120, so start is 90 and length 30. Equal times are refused as well, which keeps the
// length at 1 or more, and a refusal leaves *range untouched.
bool TimedRecordingRange(int startHours, int startMinutes, int startSeconds, int endHours, int endMinutes,
                         int endSeconds, TimeRange* range) {
    const int start = startHours * 3600 + startMinutes * 60 + startSeconds;
    const int end = endHours * 3600 + endMinutes * 60 + endSeconds;
    if (start >= end) {
        ShowAppMessageBox(kWarningBox, "Please make sure Start Time is less than End Time. ");
        return false;
    }
    range->start = start;
    range->length = end - start;
    return true;
}

bool WxLinkDialogs::AskYesNo(const std::string& text) {
    wxMessageDialog box(owner_, ToWx(text), ToWx(ProductCaption()), wxYES_NO | wxICON_QUESTION | wxSTAY_ON_TOP);
    // Any answer other than Yes counts as no.
    return box.ShowModal() == wxID_YES;
}

bool WxLinkDialogs::RenameFile(std::string* name) {
    CPageDialog dialog(owner_, "Rename File", wxSize(360, 100));
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    wxTextCtrl* edit = LabelledEdit(&dialog, grid, 1190, "File:", *name, 256);
    FinishLayout(dialog, grid, wxOK | wxCANCEL);
    // Leaving here on anything but OK keeps the caller's name as it was.
    if (dialog.DoModal() != kIdOk) return false;
    *name = FromWx(edit->GetValue());
    return true;
}

bool WxLinkDialogs::AddChangeUrl(UrlNameExtension* fields) {
    CPageDialog dialog(owner_, "Add / Change URL", wxSize(420, 160));
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    wxTextCtrl* url = LabelledEdit(&dialog, grid, 1223, "URL:", fields->url, 8704);
    wxTextCtrl* name = LabelledEdit(&dialog, grid, 1224, "File Name:", fields->fileName, 8704);
    wxTextCtrl* extension = LabelledEdit(&dialog, grid, 1225, "Extention:", fields->extension, 128);
    FinishLayout(dialog, grid, wxOK | wxCANCEL);
    // The three fields are replaced together and only after OK, so a cancelled edit changes none
    // of them.
    if (dialog.DoModal() != kIdOk) return false;
    *fields = {FromWx(url->GetValue()), FromWx(name->GetValue()), FromWx(extension->GetValue())};
    return true;
}

bool WxLinkDialogs::TimedRecording(TimeRange* range) {
    CPageDialog dialog(owner_, "Timed Recording", wxSize(360, 200));
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(new wxStaticText(&dialog, wxID_ANY, "Options available for On Demand  streams only"), 0, wxBOTTOM, 8);
    // Slots 0 to 2 hold the start hours, minutes and seconds, and slots 3 to 5 the end; ids
    // follows the same order. Group 1 with i = 2 gives 1 * 3 + 2 = 5, the end seconds.
    wxSpinCtrl* spins[6];
    const int ids[6] = {1216, 1218, 1219, 1217, 1220, 1221};
    for (int group = 0; group < 2; ++group) {
        auto* box = new wxStaticBoxSizer(wxHORIZONTAL, &dialog, group == 0 ? "Start Time" : "End Time");
        const char* labels[] = {"Hours", "Minutes", "Seconds"};
        for (int i = 0; i < 3; ++i) {
            box->Add(new wxStaticText(&dialog, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
            // Hours run from 0 to 256, minutes and seconds from 0 to 59. The largest time is 256 *
            // 3600 + 59 * 60 + 59 = 925199 seconds, which fits the 32-bit fields of TimeRange.
            spins[group * 3 + i] = new wxSpinCtrl(&dialog, ids[group * 3 + i], "0", wxDefaultPosition, wxSize(70, -1),
                                                  wxSP_ARROW_KEYS, 0, i == 0 ? 256 : 59, 0);
            box->Add(spins[group * 3 + i], 0, wxRIGHT, 8);
        }
        body->Add(box, 0, wxEXPAND | wxBOTTOM, 8);
    }
    FinishLayout(dialog, body, wxOK | wxCANCEL);
    // This handler takes the place of the dialog's own OK handling and ends the dialog only when
    // the range is accepted. After the warning the user can correct the times, and OK as the
    // result means *range has been set.
    dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        if (TimedRecordingRange(spins[0]->GetValue(), spins[1]->GetValue(), spins[2]->GetValue(), spins[3]->GetValue(),
                                spins[4]->GetValue(), spins[5]->GetValue(), range))
            dialog.EndDialog(wxID_OK);
    }, wxID_OK);
    return dialog.DoModal() == kIdOk;
}

void WxLinkDialogs::FindText(const std::function<void(const std::string& text)>& find) {
    CPageDialog dialog(owner_, "Find Text", wxSize(360, 100));
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    wxTextCtrl* edit = LabelledEdit(&dialog, grid, 1226, "Text:", "", 8704);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(grid, 1, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(&dialog, wxID_OK, "Find Text"), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
    all->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog.SetSizerAndFit(all);
    // The event is not skipped, so OK does not close the dialog and the search can be repeated.
    // Capturing by reference works because DoModal returns before edit and find go out of scope.
    dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { find(FromWx(edit->GetValue())); }, wxID_OK);
    dialog.DoModal();
}
