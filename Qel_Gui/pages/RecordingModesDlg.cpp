/*
 * Runs two windows: the list of network adapters with the recording options, and the URL filter
 * settings. The first is hidden, not ended, by its buttons, so its list lives on between showings,
 * and its On...Changed methods bring it into line with adapter state and settings kept elsewhere.
 * Row 0 stands for all adapters, which puts adapter i at row i + 1. The filter dialog is simpler:
 * it loads its fields when built and stores them on OK.
 */
#include "RecordingModesDlg.h"

#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "GuiHelpers.h"
#include "GuiSettings.h"

namespace {
constexpr int kShowNormal = 1;
}

CRecordingModesDlg::CRecordingModesDlg(wxWindow* parent, MessagePoster* mainWindow)
    : CPageDialog(parent, "Recording Modes", wxSize(560, 360)), mainWindow_(mainWindow) {
    // The window owns its controls.
    new wxStaticText(this, kIdHint, "The working adapter will be highlighted.  All Adapters is the recommended mode. ",
                     wxPoint(10, 10), wxSize(540, 20));
    list_ = new CSortableListCtrl(this, kIdList, wxPoint(10, 34), wxSize(540, 180), wxLC_REPORT);
    const char* modeTexts[3] = {"ADA Mode", "PRO Mode", "URL Mode"};
    for (int i = 0; i < 3; ++i) {
        // The group flag on the first button makes the three modes exclude one another. Their ids
        // must be consecutive from kIdAdaMode, in the order of the stored mode numbers.
        modes_[i] = new wxRadioButton(this, kIdAdaMode + i, modeTexts[i], wxPoint(10 + i * 110, 224), wxDefaultSize,
                                      i == 0 ? wxRB_GROUP : 0);
        modes_[i]->Hide();
    }
    new wxRadioButton(this, kIdConnectionTest, "Internet Connection Test", wxPoint(340, 224));
    FindWindow(kIdConnectionTest)->Hide();
    autoRecord_ = new wxCheckBox(this, kIdAutoRecord, "Auto Recording", wxPoint(10, 256));
    checkAdapters_ = new wxButton(this, kIdCheckAdapters, "Check Adapters", wxPoint(160, 250), wxSize(130, -1));
    new wxStaticBox(this, wxID_ANY, "WinPcap", wxPoint(300, 240), wxSize(250, 60));
    new wxButton(this, kIdInstall, "Install", wxPoint(312, 262), wxSize(110, -1));
    new wxButton(this, kIdUninstall, "Uninstall", wxPoint(430, 262), wxSize(110, -1));
    new wxButton(this, wxID_OK, "OK", wxPoint(370, 318), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(465, 318), wxSize(85, -1));

    // Opening: a report view always selects whole rows.
    list_->SetColumns(kAdapterColumns);
    list_->SetColumnWidth(0, kFirstColumnWidth);
    // Holds the place until OnAdapterListChanged brings in the adapters.
    list_->AddRow({kCheckingAdaptersRow, "", ""});
    // The stored mode is used as an array index, so it is clamped first; 7 would select the last
    // mode.
    modes_[std::clamp(std::int32_t{g_GuiSettings.RecordingMode}, 0, 2)]->SetValue(true);
    checkAdapters_->Enable(AdapterState() == kAdapterIdle);
    autoRecord_->SetValue(g_GuiSettings.AutoRecord != 0);
    Hide();

    Bind(wxEVT_BUTTON, &CRecordingModesDlg::OnCheckAdapters, this, kIdCheckAdapters);
    Bind(wxEVT_BUTTON, &CRecordingModesDlg::OnInstall, this, kIdInstall);
    Bind(wxEVT_CHECKBOX, &CRecordingModesDlg::OnAutoRecord, this, kIdAutoRecord);
    Bind(wxEVT_BUTTON, &CRecordingModesDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CRecordingModesDlg::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CRecordingModesDlg::OnClose, this);
    FitToControls();
}

// The child controls are destroyed by the base class after this body, so list_ can still be used
// here.
CRecordingModesDlg::~CRecordingModesDlg() { list_->StoreColumnWidths(); }

// The search starts before the first item and goes down, so the rows come out in ascending order
// and front() is the topmost one.
std::vector<int> CRecordingModesDlg::SelectedRows() const {
    std::vector<int> rows;
    for (long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(static_cast<int>(item));
    return rows;
}

// The last argument is the state mask: only the selected bit changes, and the focus stays where it
// is.
void CRecordingModesDlg::SelectOnly(int row) {
    for (int i = 0; i < list_->GetItemCount(); ++i)
        list_->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

// The row must exist in the list, because its three cell texts are passed on with its number.
void CRecordingModesDlg::Choose(int row) {
    ChooseAdapterRow(row, list_->GetCellText(row, 0), list_->GetCellText(row, 1), list_->GetCellText(row, 2),
                     mainWindow_);
}

void CRecordingModesDlg::OnAdapterListChanged() {
    // Done once, at the first list change while the window is visible. If no widths could be
    // restored, or the first column still has its opening width, that column gets the narrow one.
    if (!widthsApplied_ && IsShown()) {
        widthsApplied_ = true;
        if (!list_->RestoreColumnWidths() || list_->GetColumnWidth(0) == kFirstColumnWidth)
            list_->SetColumnWidth(0, kNarrowFirstColumn);
    }
    const std::vector<AdapterRecord> adapters = KeptAdapterList();
    std::vector<std::string> names;
    // Starts at row 1, since row 0 is no adapter.
    for (int row = 1; row < list_->GetItemCount(); ++row) names.push_back(list_->GetCellText(row, 2));
    const bool matched = RowsMatchAdapters(names, adapters);
    // When the rows still show these adapters, only the middle column is rewritten, which keeps
    // the user's selection and scroll position. Otherwise the list is rebuilt and the selection is
    // lost.
    if (matched) {
        for (std::size_t i = 0; i < adapters.size(); ++i)
            list_->SetItemText(static_cast<int>(i) + 1, 1, AdapterRowTexts(adapters[i])[1]);
    } else {
        list_->DeleteAllItems();
        list_->AddRow({kAllAdaptersText, "", ""});
        for (const AdapterRecord& adapter : adapters) list_->AddRow(AdapterRowTexts(adapter));
    }
    const int highlighted = HighlightedAdapter(adapters);
    if (highlighted >= 0) {
        // Skips the all-adapters row: adapter 2 is shown in row 3.
        const int row = highlighted + 1;
        SelectOnly(row);
        const int state = AdapterState();
        // The highlighted adapter is chosen without waiting for OK only if the rows matched and
        // the state is neither idle nor stopping. After a rebuild it is merely selected.
        if (matched && state != kAdapterIdle && state != kAdapterStopping) Choose(row);
    } else if (!matched && g_SelectedAdapterIndex == 0) {
        // The rebuild cleared the selection, so the all-adapters row is marked again if it was the
        // current choice.
        SelectOnly(0);
    }
}

// The same test as at opening, so a check can be asked for only while the adapters are idle.
void CRecordingModesDlg::OnAdapterStateChanged() { checkAdapters_->Enable(AdapterState() == kAdapterIdle); }

void CRecordingModesDlg::OnAutoRecordChanged() { autoRecord_->SetValue(g_GuiSettings.AutoRecord != 0); }

void CRecordingModesDlg::OnCheckAdapters(wxCommandEvent&) {
    if (mainWindow_ != nullptr) mainWindow_->Post(UM_CHECK_ADAPTERS, 0, 0);
}

void CRecordingModesDlg::OnInstall(wxCommandEvent&) {
    std::string folder;
    GetProgramDirectory(&folder);
    OpenInShell((folder + "/WinPcap_4_0_2.exe").c_str(), kShowNormal);
}

// Takes effect at once, so Cancel does not bring the earlier setting back.
void CRecordingModesDlg::OnAutoRecord(wxCommandEvent&) { g_GuiSettings.AutoRecord = autoRecord_->GetValue() ? 1 : 0; }

void CRecordingModesDlg::OnOk(wxCommandEvent&) {
    const std::vector<int> rows = SelectedRows();
    // Without a selected row the window only hides; neither the adapter nor the recording mode is
    // touched.
    if (rows.empty()) {
        UiTrace(-1, "Recording Modes: no adapter selected. ");
        Hide();
        return;
    }
    // The list allows several selected rows; the topmost one counts.
    Choose(rows.front());
    for (int i = 0; i < 3; ++i)
        if (modes_[i]->GetValue()) g_GuiSettings.RecordingMode = i;
    g_GuiSettings.AutoRecord = autoRecord_->GetValue() ? 1 : 0;
    Hide();
}

void CRecordingModesDlg::OnCancel(wxCommandEvent&) { Hide(); }

void CRecordingModesDlg::OnClose(wxCloseEvent& event) {
    // An ordinary close is refused and turned into hiding, so the window can be shown again. A
    // close that cannot be refused goes on to the default handling.
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    event.Skip();
}

// ---------------------------------------------------------------- Set Filters

CSetFiltersDlg::CSetFiltersDlg(wxWindow* parent) : CPageDialog(parent, "Set Filters", wxSize(520, 330)) {
    // Fills two columns row by row: box 5 goes to x 262, y 60, and the last, box 12, to y 156,
    // above the keyword label. The index also ties each box to its flag in FilterFields.
    for (int i = 0; i < 13; ++i)
        flags_[i] = new wxCheckBox(this, kUrlTypeFilters[i].id, kUrlTypeFilters[i].text,
                                   wxPoint(12 + (i % 2) * 250, 12 + (i / 2) * 24));
    new wxStaticText(this, wxID_ANY, "Keyword Filter(Specify simple keywords separated by ; character)", wxPoint(12, 184));
    keywords_ = new wxTextCtrl(this, kIdKeywords, "", wxPoint(12, 204), wxSize(496, -1));
    keywords_->SetMaxLength(kKeywordLimit);
    new wxStaticText(this, wxID_ANY, "Also Search for(Specify simple keywords separated by ; character)", wxPoint(12, 238));
    alsoSearch_ = new wxTextCtrl(this, kIdAlsoSearch, "", wxPoint(12, 258), wxSize(496, -1));
    alsoSearch_->SetMaxLength(kKeywordLimit);
    new wxButton(this, wxID_OK, "OK", wxPoint(328, 294), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(423, 294), wxSize(85, -1));

    const FilterFields fields = OpenFilters(g_GuiSettings);
    // The order must match the loop in OnOk, which reads the boxes back by the same index.
    for (int i = 0; i < 13; ++i) flags_[i]->SetValue(fields.flags[i]);
    keywords_->ChangeValue(ToWx(fields.keywords));
    alsoSearch_->ChangeValue(ToWx(fields.alsoSearch));
    Bind(wxEVT_BUTTON, &CSetFiltersDlg::OnOk, this, wxID_OK);
    FitToControls();
}

void CSetFiltersDlg::OnOk(wxCommandEvent&) {
    FilterFields fields;
    for (int i = 0; i < 13; ++i) fields.flags[i] = flags_[i]->GetValue();
    fields.keywords = FromWx(keywords_->GetValue());
    fields.alsoSearch = FromWx(alsoSearch_->GetValue());
    StoreFilters(fields, &g_GuiSettings);
    EndDialog(wxID_OK);
}
