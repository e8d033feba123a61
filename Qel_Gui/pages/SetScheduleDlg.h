// CSetScheduleDlg, "Set Schedule": the main schedule of the program (URL, output file name, on
// or off, first date and time, repeat rule, recording length). OK writes the schedule settings,
// g_RepeatParms and g_ScheduleStartTime, and posts UM_SET_SCHEDULE to the opener so that the
// main window arms the alarm again.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <string>
#include <vector>

#include "CheckListCtrl.h"
#include "DialogSupport.h"
#include "MessagePoster.h"
#include "SetScheduleLogic.h"

class CSetScheduleDlg : public CPageDialog {
public:
    enum : int {
        kIdUrl = 1134,
        kIdFileName = 1167,
        kIdGetClipboard = 1195,
        kIdScheduleOn = 1142,
        kIdDate = 1146,
        kIdTime = 1147,
        kIdCurrentTime = 1154,
        kIdRepeat = 1148,
        kIdKindInterval = 1149,
        kIdKindDayOfMonth = 1150,
        kIdKindWeekdayOfMonth = 1151,
        kIdKindWeekdays = 1152,
        kIdWeekdayList = 1153,
        kIdCount = 1155,
        kIdUnit = 1156,
        kIdDay = 1157,
        kIdWeek = 1159,
        kIdWeekday = 1160,
        kIdStopAfter = 1162,
        kIdStopMinutes = 1163,
    };

    // `opener` receives UM_SET_SCHEDULE on OK (null: none). A preset URL and file name come from
    // a saved link; the entry index from the schedule list is kept but not used.
    CSetScheduleDlg(wxWindow* parent, MessagePoster* opener, const std::string& presetUrl = "",
                    const std::string& presetFileName = "", int entryIndex = -1);

    // Get Clipboard reads this clipboard (null: the desktop's).
    void SetClipboard(ClipboardAccess* clipboard) { clipboard_ = clipboard; }
    int EntryIndex() const { return entryIndex_; }

private:
    void ReadControls();
    void ApplyEnabling();
    void ShowEveryWeekday();
    void OnUrlPicked(wxCommandEvent& event);
    void OnGetClipboard(wxCommandEvent& event);
    void OnCurrentTime(wxCommandEvent& event);
    void OnKind(wxCommandEvent& event);
    void OnUnit(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    MessagePoster* opener_;
    ClipboardAccess* clipboard_ = nullptr;
    int entryIndex_;
    ScheduleForm form_;
    std::vector<std::string> rows_;

    wxComboBox* urlCombo_;
    wxTextCtrl* fileNameEdit_;
    wxCheckBox* scheduleCheck_;
    wxDatePickerCtrl* datePicker_;
    wxTimePickerCtrl* timePicker_;
    wxCheckBox* repeatCheck_;
    wxRadioButton* kindRadios_[4];
    wxTextCtrl* countEdit_;
    wxChoice* unitChoice_;
    wxChoice* dayChoice_;
    wxChoice* weekChoice_;
    wxChoice* weekdayChoice_;
    CCheckListCtrl* weekdayList_;
    wxCheckBox* stopCheck_;
    wxTextCtrl* stopMinutesEdit_;
};
