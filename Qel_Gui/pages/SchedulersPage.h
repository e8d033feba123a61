// CSchedulersPage, "Scheduler" (page 4 of the Recordings window): the entries of g_Schedulers;
// change, remove, switch on or off, record now. The list is written to "savedSchedulers.txt"
// when the page is destroyed.
#pragma once

#include <memory>

#include "LinkListPage.h"

class CSchedulersPage : public CLinkListPage {
public:
    enum : int { kIdList = 1227, kIdPlay = 1220, kIdRecord = 1221 };
    // dialogs: null takes the toolkit's.
    CSchedulersPage(wxWindow* parent, LinkPagesHost& host, ScheduleLink& schedules, LinkDialogs* dialogs = nullptr);
    ~CSchedulersPage() override;

protected:
    void FillRows() override;
    void SaveData() override;
    bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) override;
    void OnButton(int id) override;
    void PrepareMenu(std::vector<LinkPageMenuItem>& items, std::vector<std::string>& labels) override;
    void OnListActivated() override;

private:
    LinkPagesHost& host_;
    ScheduleLink& schedules_;
    std::unique_ptr<LinkDialogs> ownDialogs_;
    LinkDialogs& dialogs_;
};
