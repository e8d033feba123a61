// CSavedLinks, "Saved Links" (page 3 of the Recordings window): the user's links, read from
// "savedlinks.txt" when the page is first shown and written back when it is destroyed.
#pragma once

#include <memory>

#include "LinkListPage.h"

class CSavedLinks : public CLinkListPage {
public:
    enum : int { kIdList = 1219, kIdPlay = 1220, kIdRecord = 1221 };
    // dialogs and clipboard: null takes the toolkit's.
    CSavedLinks(wxWindow* parent, LinkPagesHost& host, ScheduleLink& schedules, LinkDialogs* dialogs = nullptr,
                ClipboardAccess* clipboard = nullptr);
    ~CSavedLinks() override;

protected:
    void FillRows() override;
    void SaveData() override;
    bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) override;
    void OnButton(int id) override;

private:
    void OnTimedRecording();
    void OnAddUrl();
    void OnFindText();

    LinkPagesHost& host_;
    ScheduleLink& schedules_;
    std::unique_ptr<LinkDialogs> ownDialogs_;
    std::unique_ptr<ClipboardAccess> ownClipboard_;
    LinkDialogs& dialogs_;
    ClipboardAccess& clipboard_;
};
