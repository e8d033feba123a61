/*
 * Connects the Saved Links page to the functions that work on its rows. The base class supplies
 * the list, buttons and menu described in the constructor, and this class answers its calls:
 * FillRows and SaveData for the file, OnMessage for menu commands and links sent by other pages,
 * OnButton for the two buttons. Commands that need input ask through dialogs_ first and touch the
 * rows only if the dialog is accepted.
 */
#include "SavedLinksPage.h"

#include "DialogSupport.h"
#include "LinkDialogsWx.h"
#include "LinkPageCommands.h"
#include "SavedLinks.h"

namespace {
// These numbers have to follow the column order in kSavedLinksColumns.
constexpr int kUrlColumn = 0;
constexpr int kNameColumn = 1;
}  // namespace

// Dialogs and clipboard are reached through references that bind either to the caller's object or
// to one owned here. The owning pointers are declared before the references and so are ready when
// these bind. Objects passed in must outlive the page.
CSavedLinks::CSavedLinks(wxWindow* parent, LinkPagesHost& host, ScheduleLink& schedules, LinkDialogs* dialogs,
                         ClipboardAccess* clipboard)
    : CLinkListPage(parent, {"Saved Links",
                             kIdList,
                             kSavedLinksColumns,
                             kIdPlay,
                             "Play",
                             kIdRecord,
                             "Record",
                             {{ID_LINKS_RECORD, "Record"},
                              {0, nullptr},
                              {ID_LINKS_TIMEDRECORDING, "Timed Recording"},
                              {0, nullptr},
                              {ID_LINKS_RENAME, "Rename URL / File Name"},
                              {0, nullptr},
                              {ID_URLS_COPY, "Copy URL"},
                              {0, nullptr},
                              {ID_LINKS_FINDTEXT, "Find Text"},
                              {0, nullptr},
                              {ID_URLS_CLEAR, "Clear List"},
                              {ID_LINKS_ADDURL, "Add URL"},
                              {ID_LINKS_DELETEURL, "Delete URL"},
                              {0, nullptr},
                              {ID_LINKS_SCHEDULE, "Schedule Recording"}}}),
      host_(host),
      schedules_(schedules),
      ownDialogs_(dialogs == nullptr ? std::make_unique<WxLinkDialogs>(this) : nullptr),
      ownClipboard_(clipboard == nullptr ? std::make_unique<WxClipboardAccess>() : nullptr),
      dialogs_(dialogs != nullptr ? *dialogs : *ownDialogs_),
      clipboard_(clipboard != nullptr ? *clipboard : *ownClipboard_) {}

// Called here because, once the base destructor runs, a virtual call such as SaveData no longer
// reaches this class.
CSavedLinks::~CSavedLinks() { DestroyPage(); }

void CSavedLinks::FillRows() { LoadSavedLinks(Rows(), SavedLinksPath()); }

void CSavedLinks::SaveData() { SaveSavedLinks(Rows()); }

// The return value says whether the message belongs to this page, and *result carries the answer.
// A menu command therefore returns true with *result at 0.
bool CSavedLinks::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t, long* result) {
    *result = 0;
    switch (message) {
        case UM_LINK_ADDED:
            // wParam is the address of a SavedLink that stays with the sender. It is needed only
            // during this call, as the rows receive strings made from it.
            if (wParam != 0) *result = OnLinkAdded(Rows(), *reinterpret_cast<const SavedLink*>(wParam));
            return true;
        case ID_LINKS_RECORD: RecordSelectedUrl(Rows(), kUrlColumn, kNameColumn, nullptr, host_); return true;
        case ID_LINKS_TIMEDRECORDING: OnTimedRecording(); return true;
        case ID_LINKS_RENAME: RenameSelectedLink(Rows(), kUrlColumn, kNameColumn, dialogs_); return true;
        case ID_URLS_COPY: CopySelectedToClipboard(Rows(), kUrlColumn, &clipboard_); return true;
        case ID_URLS_CLEAR: Rows().DeleteAllRows(); return true;
        case ID_LINKS_ADDURL: OnAddUrl(); return true;
        case ID_LINKS_DELETEURL: DeleteSelectedLinks(Rows(), dialogs_); return true;
        case ID_LINKS_FINDTEXT: OnFindText(); return true;
        case ID_LINKS_SCHEDULE: ScheduleSelectedLink(Rows(), kUrlColumn, kNameColumn, schedules_); return true;
        default: return false;
    }
}

void CSavedLinks::OnButton(int id) {
    if (id == kIdPlay) OpenSelectedUrl(Rows(), kUrlColumn);
    if (id == kIdRecord) RecordSelectedUrl(Rows(), kUrlColumn, kNameColumn, nullptr, host_);
}

// The range is asked for before the selection is looked at, and it lives only until this method
// returns.
void CSavedLinks::OnTimedRecording() {
    TimeRange range;
    if (dialogs_.TimedRecording(&range)) RecordSelectedUrl(Rows(), kUrlColumn, kNameColumn, &range, host_);
}

// The time is taken after the dialog is accepted, so the row shows when the link was added, not
// when the dialog opened.
void CSavedLinks::OnAddUrl() {
    UrlNameExtension fields;
    if (dialogs_.AddChangeUrl(&fields)) AddUrlRow(Rows(), fields, LinkPagesNow());
}

// The callback refers to a local search object, so FindText must not return while it can still
// call back. Each opening of the dialog starts a new search at row 0.
void CSavedLinks::OnFindText() {
    FindTextSearch search(Rows());
    dialogs_.FindText([&search](const std::string& text) { search.Press(text); });
}
