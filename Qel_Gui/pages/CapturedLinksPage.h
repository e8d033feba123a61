// CCapturedLinks, "Captured Links" (page 1 of the Recordings window): the URLs the URL catcher
// captured; play, record, rename, save to the Saved Links page, copy, clear.
#pragma once

#include <memory>

#include "LinkListPage.h"

class CCapturedLinks : public CLinkListPage {
public:
    enum : int { kIdList = 1191, kIdPlay = 1215, kIdRecord = 1216 };
    // dialogs and clipboard: null takes the toolkit's.
    CCapturedLinks(wxWindow* parent, LinkPagesHost& host, LinkDialogs* dialogs = nullptr,
                   ClipboardAccess* clipboard = nullptr);
    ~CCapturedLinks() override;

protected:
    void FillRows() override;
    bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) override;
    void OnButton(int id) override;

private:
    LinkPagesHost& host_;
    std::unique_ptr<LinkDialogs> ownDialogs_;
    std::unique_ptr<ClipboardAccess> ownClipboard_;
    LinkDialogs& dialogs_;
    ClipboardAccess& clipboard_;
};
