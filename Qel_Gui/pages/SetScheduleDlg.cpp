/*
 * Builds the Set Schedule controls, fills them from g_GuiSettings and keeps a snapshot of them in
 * form_, on which the window-free rules of SetScheduleLogic work. Most handlers follow the same
 * path: ReadControls brings form_ up to date, then ApplyEnabling derives the enabled states from
 * it, so the order matters. OK checks the file name, writes start and rule, checks the rest,
 * commits the settings, notifies the opener and closes. rows_ holds the URL list behind the combo
 * and is written back only by the commit.
 */
#include "SetScheduleDlg.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>

#include "GuiMessages.h"
#include "GuiSettings.h"
#include "RecentUrls.h"
#include "Schedules.h"
#include "SourceDialogLogic.h"

namespace {

// The positions in these tables are what the settings store, so the order must not change. "Year"
// has to stay at row 5 to match kUnitYear, and the weekdays start with Sunday like
// ScheduleForm::weekdays.
const char* const kUnits[] = {"Minutes", "Hours", "Days", "Weeks", "Months", "Year"};
const char* const kWeeks[] = {"1st", "2nd", "3rd", "4th", "5th", "Last"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

wxChoice* MakeChoice(wxWindow* parent, int id, const wxPoint& at, int width, const std::vector<std::string>& rows) {
    auto* choice = new wxChoice(parent, id, at, wxSize(width, -1));
    for (const std::string& row : rows) choice->Append(ToWx(row));
    return choice;
}

// Gives 1st, 2nd, 3rd, 4th and so on. 21 ends in 1 and is not 11, so it becomes "21st", while 11
// falls through to "11th". The exceptions for 11, 12 and 13 are enough for the days 1 to 31 used
// here.
std::string Ordinal(int n) {
    const char* suffix = (n % 10 == 1 && n != 11) ? "st" : (n % 10 == 2 && n != 12) ? "nd" : (n % 10 == 3 && n != 13) ? "rd" : "th";
    return std::to_string(n) + suffix;
}

// A row outside the list becomes row 0, not the nearest valid row: with 31 rows, 30 stays 30 but
// 31 gives 0. This keeps a stored setting that does not fit from selecting a row that does not
// exist.
int Clamp(int row, unsigned count) { return row >= 0 && static_cast<unsigned>(row) < count ? row : 0; }

}  // namespace

// Creates the controls first, then loads the stored values, then binds the handlers. The preset
// replaces only the URL and file name; the other values come from the settings.
CSetScheduleDlg::CSetScheduleDlg(wxWindow* parent, MessagePoster* opener, const std::string& presetUrl,
                                 const std::string& presetFileName, int entryIndex)
    : CPageDialog(parent, "Set Schedule", wxSize(520, 430)), opener_(opener), entryIndex_(entryIndex) {
    // The dialog owns its controls.
    new wxStaticBox(this, wxID_ANY, "Load", wxPoint(8, 4), wxSize(504, 82));
    new wxStaticText(this, wxID_ANY, "URL:", wxPoint(18, 28));
    urlCombo_ = new wxComboBox(this, kIdUrl, "", wxPoint(70, 22), wxSize(430, -1), 0, nullptr, wxCB_DROPDOWN);
    urlCombo_->SetMaxLength(256);
    new wxStaticText(this, wxID_ANY, "File:", wxPoint(18, 58));
    fileNameEdit_ = new wxTextCtrl(this, kIdFileName, "", wxPoint(70, 52), wxSize(320, -1));
    fileNameEdit_->SetMaxLength(255);
    new wxButton(this, kIdGetClipboard, "Get Clipboard", wxPoint(400, 52), wxSize(100, -1));

    scheduleCheck_ = new wxCheckBox(this, kIdScheduleOn, "Set Schedule", wxPoint(12, 96));
    new wxStaticText(this, wxID_ANY, "Date && Time", wxPoint(30, 126));
    datePicker_ = new wxDatePickerCtrl(this, kIdDate, wxDefaultDateTime, wxPoint(120, 120), wxSize(170, -1));
    timePicker_ = new wxTimePickerCtrl(this, kIdTime, wxDefaultDateTime, wxPoint(300, 120), wxSize(100, -1));
    new wxButton(this, kIdCurrentTime, "Current Time", wxPoint(410, 120), wxSize(100, -1));

    repeatCheck_ = new wxCheckBox(this, kIdRepeat, "Repeat Every", wxPoint(30, 158));
    // wxRB_GROUP opens the group, and the next three radio buttons join it by not having the
    // style, so at most one of the four is chosen.
    kindRadios_[0] = new wxRadioButton(this, kIdKindInterval, "", wxPoint(50, 188), wxDefaultSize, wxRB_GROUP);
    countEdit_ = new wxTextCtrl(this, kIdCount, "", wxPoint(80, 184), wxSize(60, -1));
    unitChoice_ = MakeChoice(this, kIdUnit, wxPoint(150, 184), 110, {std::begin(kUnits), std::end(kUnits)});
    kindRadios_[1] = new wxRadioButton(this, kIdKindDayOfMonth, "", wxPoint(50, 222));
    std::vector<std::string> days;
    // Row 0 is the 1st, so the day of the month is the row plus one; ApplyScheduleRule adds that
    // one.
    for (int d = 1; d <= 31; ++d) days.push_back(Ordinal(d));
    dayChoice_ = MakeChoice(this, kIdDay, wxPoint(80, 218), 80, days);
    new wxStaticText(this, wxID_ANY, "day of the month", wxPoint(170, 224));
    kindRadios_[2] = new wxRadioButton(this, kIdKindWeekdayOfMonth, "", wxPoint(50, 256));
    weekChoice_ = MakeChoice(this, kIdWeek, wxPoint(80, 252), 80, {std::begin(kWeeks), std::end(kWeeks)});
    weekdayChoice_ = MakeChoice(this, kIdWeekday, wxPoint(170, 252), 110, {std::begin(kWeekdays), std::end(kWeekdays)});
    new wxStaticText(this, wxID_ANY, "of the month", wxPoint(290, 258));
    kindRadios_[3] = new wxRadioButton(this, kIdKindWeekdays, "", wxPoint(50, 290));
    weekdayList_ = new CCheckListCtrl(this, kIdWeekdayList, wxPoint(80, 286), wxSize(140, 90), wxLC_REPORT);
    weekdayList_->InsertColumn(0, "Day", wxLIST_FORMAT_LEFT, 80);
    weekdayList_->EnableCheckBoxes(true);
    for (int d = 0; d < 7; ++d) weekdayList_->InsertItem(d, kWeekdays[d]);
    weekdayList_->InitCheckHeader();
    // The seven rows must be inserted before this call, because it measures row 0 to size the
    // list.
    ShowEveryWeekday();

    stopCheck_ = new wxCheckBox(this, kIdStopAfter, "Stop after", wxPoint(300, 290));
    stopMinutesEdit_ = new wxTextCtrl(this, kIdStopMinutes, "", wxPoint(390, 286), wxSize(60, -1));
    new wxStaticText(this, wxID_ANY, "minutes", wxPoint(456, 292));
    new wxButton(this, wxID_OK, "OK", wxPoint(330, 392), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(425, 392), wxSize(85, -1));

    // ---- the values at opening ----
    const GuiSettings& g = g_GuiSettings;
    rows_ = RowsFromFields(g.ScheduleURL);
    // Without a preset the first stored URL is used and the file name is derived from it. With a
    // preset URL, the preset name wins unless it is empty.
    if (presetUrl.empty()) {
        SetComboRows(urlCombo_, rows_, true);
        form_.url = g.ScheduleURL[0];
        form_.fileName = FileNamePartOfUrl(form_.url);
    } else {
        SetComboRows(urlCombo_, rows_, false);
        form_.url = presetUrl;
        form_.fileName = presetFileName.empty() ? FileNamePartOfUrl(presetUrl) : presetFileName;
    }
    urlCombo_->ChangeValue(ToWx(form_.url));
    fileNameEdit_->ChangeValue(ToWx(form_.fileName));

    // A stored interval below 1 is shown as 1.
    form_.count = g.RepeatInterval >= 1 ? g.RepeatInterval : 1;
    countEdit_->ChangeValue(std::to_string(form_.count));
    unitChoice_->SetSelection(Clamp(g.IntervalUnit, unitChoice_->GetCount()));
    dayChoice_->SetSelection(Clamp(g.DayofMonth, dayChoice_->GetCount()));
    weekChoice_->SetSelection(Clamp(g.WeekDayofMonth, weekChoice_->GetCount()));
    weekdayChoice_->SetSelection(Clamp(g.DayofWeek, weekdayChoice_->GetCount()));

    scheduleCheck_->SetValue(g.SetSchedule != 0);
    repeatCheck_->SetValue(g.SetRepeat != 0);
    // ReadControls does not read the radio buttons, so form_.kind is set only here and in OnKind.
    // A stored method outside 0 to 3 becomes -1, which also keeps it from indexing kindRadios_.
    form_.kind = g.RepeatMethod >= 0 && g.RepeatMethod <= 3 ? g.RepeatMethod : -1;
    if (form_.kind >= 0) kindRadios_[form_.kind]->SetValue(true);
    // The setting is in seconds and the field in whole minutes: 5400 shows as 90 with the check
    // set, and 0 leaves the check cleared.
    stopCheck_->SetValue(g.ScheduleDuration > 0);
    stopMinutesEdit_->ChangeValue(std::to_string(g.ScheduleDuration / 60));

    // Same order as kWeekdays, so that flag d belongs to list row d.
    const std::int32_t flags[7] = {g.Sunday, g.Monday, g.Tuesday, g.Wednesday, g.Thursday, g.Friday, g.Saturday};
    for (int d = 0; d < 7; ++d) weekdayList_->CheckItem(d, flags[d] != 0);

    // ScheduleStart counts seconds from midnight. 45296 gives 45296 / 3600 = 12 hours, 754 % 60 =
    // 34 minutes and 45296 % 60 = 56 seconds. The date part of Now only completes the value; the
    // day comes from the date picker.
    if (g.ScheduleStart > 0) {
        wxDateTime time = wxDateTime::Now();
        time.SetHour(static_cast<wxDateTime::wxDateTime_t>(g.ScheduleStart / 3600 % 24));
        time.SetMinute(static_cast<wxDateTime::wxDateTime_t>(g.ScheduleStart / 60 % 60));
        time.SetSecond(static_cast<wxDateTime::wxDateTime_t>(g.ScheduleStart % 60));
        timePicker_->SetValue(time);
    }
    SystemTime day;
    // The stored day is checked in full before a wxDateTime is built from it. The month test has
    // to precede GetNumberOfDays, which receives the month as an enum starting at 0. For example,
    // 29 February 2023 is refused because that month has 28 days, and the picker then keeps the
    // value it was created with.
    if (ParseScheduleStartDay(g.ScheduleStartDay, &day) == 1 && day.wYear >= 1601 && day.wMonth >= 1 &&
        day.wMonth <= 12 && day.wDay >= 1 && day.wDay <= wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(day.wMonth - 1), day.wYear)) {
        datePicker_->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day.wDay), static_cast<wxDateTime::Month>(day.wMonth - 1), static_cast<int>(day.wYear)));
    }
    // Fills the parts of form_ not set above, such as the checks, rows, date and time, so that the
    // first enabling sees the complete form.
    ReadControls();
    ApplyEnabling();

    // Shared by the three check boxes whose state decides which other controls are enabled. Text
    // fields have no handler; their contents are picked up by the next ReadControls.
    auto refresh = [this](wxCommandEvent&) {
        ReadControls();
        ApplyEnabling();
    };
    Bind(wxEVT_CHECKBOX, refresh, kIdScheduleOn);
    Bind(wxEVT_CHECKBOX, refresh, kIdRepeat);
    Bind(wxEVT_CHECKBOX, refresh, kIdStopAfter);
    // Relies on the four kind ids being consecutive, 1149 to 1152.
    for (int id = kIdKindInterval; id <= kIdKindWeekdays; ++id) Bind(wxEVT_RADIOBUTTON, &CSetScheduleDlg::OnKind, this, id);
    Bind(wxEVT_CHOICE, &CSetScheduleDlg::OnUnit, this, kIdUnit);
    Bind(wxEVT_COMBOBOX, &CSetScheduleDlg::OnUrlPicked, this, kIdUrl);
    Bind(wxEVT_BUTTON, &CSetScheduleDlg::OnGetClipboard, this, kIdGetClipboard);
    Bind(wxEVT_BUTTON, &CSetScheduleDlg::OnCurrentTime, this, kIdCurrentTime);
    Bind(wxEVT_BUTTON, &CSetScheduleDlg::OnOk, this, wxID_OK);
    FitToControls();
}


void CSetScheduleDlg::ShowEveryWeekday() {
    // The day names in full, and all seven rows with the header at the desktop's font.
    weekdayList_->SetColumnWidth(0, wxLIST_AUTOSIZE);
    // Autosizing may give less than the longest day name needs, so the width of "Wednesday" plus
    // 40 is the lower bound.
    const int column = std::max(weekdayList_->GetColumnWidth(0), weekdayList_->GetTextExtent("Wednesday").x + 40);
    weekdayList_->SetColumnWidth(0, column);
    wxRect row;
    // Falls back to the character height plus 10 when the list cannot give a usable rectangle for
    // row 0.
    const int rowHeight = weekdayList_->GetItemRect(0, row) && row.height > 0 ? row.height : GetCharHeight() + 10;
    const int header = rowHeight + 12;
    // The width only grows, while the height is set outright. With rows of 20 the header counts
    // 32, so the height is 32 + 140 + 8 = 180.
    weekdayList_->SetSize(std::max(weekdayList_->GetSize().x, column + 24), header + 7 * rowHeight + 8);
}
// Copies the controls into form_, except the repeat kind, which OnKind maintains.
void CSetScheduleDlg::ReadControls() {
    form_.url = FromWx(urlCombo_->GetValue());
    form_.fileName = FromWx(fileNameEdit_->GetValue());
    form_.scheduleOn = scheduleCheck_->GetValue();
    form_.repeatOn = repeatCheck_->GetValue();
    // atoi turns empty or non-numeric text into 0, which CheckScheduleForm refuses for the
    // interval kind.
    form_.count = std::atoi(FromWx(countEdit_->GetValue()).c_str());
    form_.unit = unitChoice_->GetSelection();
    form_.dayRow = dayChoice_->GetSelection();
    form_.weekRow = weekChoice_->GetSelection();
    form_.weekdayRow = weekdayChoice_->GetSelection();
    for (int d = 0; d < 7; ++d) form_.weekdays[d] = weekdayList_->IsItemChecked(d);
    form_.stopAfter = stopCheck_->GetValue();
    form_.stopMinutes = std::atoi(FromWx(stopMinutesEdit_->GetValue()).c_str());
    const wxDateTime date = datePicker_->GetValue();
    const wxDateTime time = timePicker_->GetValue();
    // An invalid date or time leaves the previous form values in place. wxDateTime counts months
    // from 0 and the form from 1, hence the added one.
    if (date.IsValid()) {
        form_.year = date.GetYear();
        form_.month = static_cast<int>(date.GetMonth()) + 1;
        form_.day = date.GetDay();
    }
    if (time.IsValid()) {
        form_.hour = time.GetHour();
        form_.minute = time.GetMinute();
        form_.second = time.GetSecond();
    }
}

// Works from form_ alone, so callers must run ReadControls first.
void CSetScheduleDlg::ApplyEnabling() {
    const ScheduleEnabling e = ScheduleEnablingFor(form_);
    datePicker_->Enable(e.dateTime);
    timePicker_->Enable(e.dateTime);
    repeatCheck_->Enable(e.repeatCheck);
    for (wxRadioButton* radio : kindRadios_) radio->Enable(e.radios);
    unitChoice_->Enable(e.unit);
    dayChoice_->Enable(e.day);
    weekChoice_->Enable(e.week);
    weekdayChoice_->Enable(e.weekday);
    weekdayList_->Enable(e.weekdayList);
    // ChangeValue sends no event, so this cannot re-enter a handler. form_.count keeps the old
    // number until the next ReadControls; OnOk reads the controls again and so gets the 1.
    if (form_.unit == kUnitYear) countEdit_->ChangeValue("1");
    countEdit_->Enable(e.count);
    stopMinutesEdit_->Enable(e.stopMinutes);
}

void CSetScheduleDlg::OnKind(wxCommandEvent& event) {
    // The distance from the first kind id is the kind: 1151 - 1149 = 2, the n-th weekday. It must
    // be set before ApplyEnabling, which picks the controls by it.
    form_.kind = event.GetId() - kIdKindInterval;
    ReadControls();
    ApplyEnabling();
}

void CSetScheduleDlg::OnUnit(wxCommandEvent&) {
    ReadControls();
    ApplyEnabling();
}

void CSetScheduleDlg::OnUrlPicked(wxCommandEvent& event) {
    const int picked = event.GetSelection();
    if (picked == wxNOT_FOUND) return;
    // The combo is refilled only when the move reports true. The file name is derived afterwards,
    // from the value the combo then holds.
    if (MovePickedRowToTop(rows_, static_cast<std::size_t>(picked))) SetComboRows(urlCombo_, rows_, true);
    fileNameEdit_->ChangeValue(ToWx(FileNamePartOfUrl(FromWx(urlCombo_->GetValue()))));
}

void CSetScheduleDlg::OnGetClipboard(wxCommandEvent&) {
    WxClipboardAccess desktop;
    // A clipboard set through SetClipboard takes the place of the desktop's. The text replaces
    // both the URL and the file name derived from it.
    const std::string url = GetClipboardText(clipboard_ != nullptr ? clipboard_ : &desktop);
    urlCombo_->ChangeValue(ToWx(url));
    fileNameEdit_->ChangeValue(ToWx(FileNamePartOfUrl(url)));
    ReadControls();
    ApplyEnabling();
}

void CSetScheduleDlg::OnCurrentTime(wxCommandEvent&) {
    // One reading of the clock serves both pickers, so date and time cannot fall on different
    // sides of midnight. form_ is not refreshed here, because OnOk reads the pickers again.
    const wxDateTime now = wxDateTime::Now();
    timePicker_->SetValue(now);
    datePicker_->SetValue(now);
}

void CSetScheduleDlg::OnOk(wxCommandEvent&) {
    // Typed text raises no refresh in this dialog, so form_ may be stale until this call.
    ReadControls();
    // This check comes before the writes below, so a refused file name leaves settings, rule and
    // start time untouched. Each return without EndDialog keeps the dialog open.
    switch (CheckScheduleFileName(form_)) {
        case ScheduleFault::kEmptyFileName: return;
        case ScheduleFault::kInvalidFileName:
            ShowAppMessage(kInvalidFileNameMessage);
            fileNameEdit_->SetFocus();
            return;
        default: break;
    }
    // The start and the rule stay written even when a later check refuses.
    ApplyScheduleStart(form_, &g_GuiSettings, &g_ScheduleStartTime);
    ApplyScheduleRule(form_, &g_RepeatParms);
    const ScheduleCheck check = CheckScheduleForm(form_);
    switch (check.fault) {
        case ScheduleFault::kEmptyUrl: urlCombo_->SetFocus(); return;
        case ScheduleFault::kStopMinutes:
            ShowAppMessage("Please input a value between 1 and %d! \r\n", check.bound);
            stopMinutesEdit_->SetFocus();
            return;
        case ScheduleFault::kCount:
            ShowAppMessage("Please input a value between 1 and %d! \r\n", check.bound);
            countEdit_->SetFocus();
            return;
        case ScheduleFault::kNoWeekday: return;
        default: break;
    }
    // The commit comes before the post, so that the receiver of UM_SET_SCHEDULE finds the new
    // settings.
    CommitScheduleForm(form_, &rows_, &g_GuiSettings);
    if (opener_ != nullptr) opener_->Post(UM_SET_SCHEDULE, 0, 0);
    EndDialog(wxID_OK);
}
