/*
 * Joins the Captured Links window to the functions that work on its rows. The base page gets its
 * columns, buttons and menu from the constructor, then menu commands and capture messages come in
 * through OnMessage and button clicks through OnButton. Both pass Rows() on, so the list is the
 * state they share.
 */
#include "CapturedLinksPage.h"

#include "CapturedLinks.h"
#include "DialogSupport.h"
#include "LinkDialogsWx.h"
#include "LinkPageCommands.h"

namespace {
constexpr int kNameColumn = 0;
constexpr int kUrlColumn = 3;
}  // namespace

// The toolkit's dialogs and clipboard are made only when null is passed. The references bind to
// the given object or the owned one, so the owning pointers must stay declared before them.
CCapturedLinks::CCapturedLinks(wxWindow* parent, LinkPagesHost& host, LinkDialogs* dialogs, ClipboardAccess* clipboard)
    : CLinkListPage(parent, {"Captured Links",
                             kIdList,
                             kCapturedLinksColumns,
                             kIdPlay,
                             "Play",
                             kIdRecord,
                             "Record",
                             {{ID_LINKS_RECORD, "Record"},
                              {0, nullptr},
                              {ID_LINKS_SAVELINKS, "Save Links"},
                              {0, nullptr},
                              {ID_REC_RENAMEFILE, "Rename File"},
                              {0, nullptr},
                              {ID_URLS_COPY, "Copy Links"},
                              {0, nullptr},
                              {ID_URLS_CLEAR, "Clear List"}}}),
      host_(host),
      ownDialogs_(dialogs == nullptr ? std::make_unique<WxLinkDialogs>(this) : nullptr),
      ownClipboard_(clipboard == nullptr ? std::make_unique<WxClipboardAccess>() : nullptr),
      dialogs_(dialogs != nullptr ? *dialogs : *ownDialogs_),
      clipboard_(clipboard != nullptr ? *clipboard : *ownClipboard_) {}

// Called here and not left to the base destructor, where calls to virtual methods would no longer
// reach this class.
CCapturedLinks::~CCapturedLinks() { DestroyPage(); }

void CCapturedLinks::FillRows() { FillCapturedLinks(Rows()); }

// True means the message was handled, even when nothing was selected. Only a captured URL sets a
// result other than 0.
bool CCapturedLinks::OnMessage(unsigned message, std::uintptr_t, std::intptr_t, long* result) {
    *result = 0;
    switch (message) {
        case UM_CAPTURED_URL: *result = OnCapturedUrl(Rows()); return true;
        case ID_LINKS_RECORD: RecordSelectedUrl(Rows(), kUrlColumn, kNameColumn, nullptr, host_); return true;
        case ID_LINKS_SAVELINKS: SaveSelectedLinks(Rows(), host_); return true;
        case ID_REC_RENAMEFILE: RenameSelectedCell(Rows(), kNameColumn, dialogs_); return true;
        case ID_URLS_COPY: CopySelectedToClipboard(Rows(), kUrlColumn, &clipboard_); return true;
        case ID_URLS_CLEAR: ClearCapturedLinks(Rows()); return true;
        default: return false;
    }
}

void CCapturedLinks::OnButton(int id) {
    if (id == kIdPlay) OpenSelectedUrl(Rows(), kUrlColumn);
    if (id == kIdRecord) RecordSelectedUrl(Rows(), kUrlColumn, kNameColumn, nullptr, host_);
}
