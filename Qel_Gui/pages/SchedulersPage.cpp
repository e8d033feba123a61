/*
 * Binds the generic link list page to the schedule entries. The constructor hands captions, ids
 * and the context menu to CLinkListPage, and the overrides pass Rows() to free functions that do
 * the work on g_Schedulers. Commands and messages arrive in OnMessage and button clicks in
 * OnButton, and for playing and recording both end in the same two helpers.
 */
#include "SchedulersPage.h"

#include "LinkDialogsWx.h"
#include "LinkPageCommands.h"
#include "ScheduleRows.h"

namespace {
constexpr int kNameColumn = 0;
constexpr int kUrlColumn = 5;
}  // namespace

// ownDialogs_ is declared before dialogs_ in the class, so it is already built when the reference
// binds to it. When the caller passes dialogs, ownDialogs_ stays null and the caller's object must
// outlive the page.
CSchedulersPage::CSchedulersPage(wxWindow* parent, LinkPagesHost& host, ScheduleLink& schedules, LinkDialogs* dialogs)
    : CLinkListPage(parent, {"Scheduler",
                             kIdList,
                             kSchedulersColumns,
                             kIdPlay,
                             "Play",
                             kIdRecord,
                             "Record",
                             {{ID_SCHED_CHANGE, "Change Schedule"},
                              {ID_SCHED_REMOVE, "Remove Schedule"},
                              {0, nullptr},
                              {ID_LINKS_RECORD, "Record Now"},
                              {0, nullptr},
                              {ID_SCHED_TOGGLE, kTurnSchedulerOn}}}),
      host_(host),
      schedules_(schedules),
      ownDialogs_(dialogs == nullptr ? std::make_unique<WxLinkDialogs>(this) : nullptr),
      dialogs_(dialogs != nullptr ? *dialogs : *ownDialogs_) {}

// DestroyPage has to run here: once the base destructor runs, virtual calls no longer reach this
// class's SaveData.
CSchedulersPage::~CSchedulersPage() { DestroyPage(); }

void CSchedulersPage::FillRows() { FillScheduleRows(Rows()); }

void CSchedulersPage::SaveData() { SaveSchedulers(); }

// True means the message was handled. Commands that return nothing leave the result at 0.
bool CSchedulersPage::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t, long* result) {
    *result = 0;
    switch (message) {
        case UM_SET_SCHEDULE_PLUS: *result = OnSetSchedulePlus(Rows(), wParam); return true;
        case ID_SCHED_CHANGE: *result = OnChangeSchedule(Rows(), schedules_); return true;
        case ID_SCHED_REMOVE: OnRemoveSchedule(Rows(), dialogs_); return true;
        case ID_SCHED_TOGGLE: *result = OnTurnSchedulerOn(Rows(), schedules_); return true;
        case ID_LINKS_RECORD: RecordSelectedUrl(Rows(), kUrlColumn, kNameColumn, nullptr, host_); return true;
        case ID_REC_PLAYURL: OpenSelectedUrl(Rows(), kUrlColumn); return true;
        default: return false;
    }
}

void CSchedulersPage::OnButton(int id) {
    if (id == kIdPlay) OpenSelectedUrl(Rows(), kUrlColumn);
    if (id == kIdRecord) RecordSelectedUrl(Rows(), kUrlColumn, kNameColumn, nullptr, host_);
}

void CSchedulersPage::PrepareMenu(std::vector<LinkPageMenuItem>& items, std::vector<std::string>& labels) {
    // labels runs parallel to items, so the text for items[i] goes into labels[i].
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id == ID_SCHED_TOGGLE) labels[i] = ToggleItemLabel(Rows());
}

void CSchedulersPage::OnListActivated() { OnChangeSchedule(Rows(), schedules_); }
