// Fakes of the program around the link pages: the host (main and Recordings windows), the
// schedules and the small dialogs, each recording what it was asked.
#pragma once

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "LinkListActions.h"
#include "PagesTestSupport.h"
#include "SavedLinks.h"

namespace pages_testing {

// The flags decide what the host claims to have and whether a start succeeds. All are true by
// default, so a test switches off just what it needs.
struct FakeHost final : LinkPagesHost {
    struct Download {
        std::string url, fileName;
        // Empty when the caller passed no range, which keeps that case apart from a range of
        // zeros.
        std::optional<TimeRange> range;
    };
    bool HasMainWindow() override { return mainWindow; }
    // Records the request before answering, so a failed start is listed as well. The range is
    // copied because the caller's pointer may not outlive the call.
    bool StartDownload(const std::string& url, const std::string& fileName, const TimeRange* range) override {
        downloads.push_back({url, fileName, range ? std::optional<TimeRange>(*range) : std::nullopt});
        return startSucceeds;
    }
    bool HasRecordingsWindow() override { return recordingsWindow; }
    void ShowRecordingsPage(int index) override { shownPages.push_back(index); }
    // Answers only for the saved links page while its window exists. Otherwise it returns false
    // and leaves the result untouched.
    bool SendToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t, long* result) override {
        if (!savedLinksWindow || index != kSavedLinksPageIndex) return false;
        // For this message wParam carries the address of a SavedLink, which is copied at once
        // because the sender keeps ownership. Other messages are answered but not recorded.
        if (message == UM_LINK_ADDED) sentLinks.push_back(*reinterpret_cast<const SavedLink*>(wParam));
        *result = 1;
        return true;
    }
    bool mainWindow = true, recordingsWindow = true, savedLinksWindow = true, startSucceeds = true;
    std::vector<Download> downloads;
    std::vector<int> shownPages;
    std::vector<SavedLink> sentLinks;
};

// One answer serves both dialogs. It is returned after the request is recorded, so a cancelled
// dialog can still be checked.
struct FakeSchedules final : ScheduleLink {
    bool RunSetScheduleForLink(const std::string& url, const std::string& fileName) override {
        linkDialogs.emplace_back(url, fileName);
        return answer;
    }
    bool RunSetScheduleForEntry(std::size_t index) override {
        entryDialogs.push_back(index);
        return answer;
    }
    void ScheduleChanged(std::size_t index) override { changed.push_back(index); }
    bool answer = true;
    std::vector<std::pair<std::string, std::string>> linkDialogs;
    std::vector<std::size_t> entryDialogs, changed;
};

// Each dialog answers from its queue of prepared answers (none: Cancel).
struct FakeDialogs final : LinkDialogs {
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        return yes;
    }
    // The preset is recorded before the queue is looked at, so a cancelled dialog leaves a trace
    // too. On cancel the name is not changed.
    bool RenameFile(std::string* name) override {
        renamePresets.push_back(*name);
        if (renames.empty()) return false;
        *name = renames.front();
        renames.pop_front();
        return true;
    }
    // Works like RenameFile, with its own queue: one answer is used up per call, and an empty
    // queue leaves the fields alone.
    bool AddChangeUrl(UrlNameExtension* fields) override {
        urlPresets.push_back(*fields);
        if (urlAnswers.empty()) return false;
        *fields = urlAnswers.front();
        urlAnswers.pop_front();
        return true;
    }
    // Unlike the queues, the prepared range is not used up, so repeated calls give the same
    // answer.
    bool TimedRecording(TimeRange* range) override {
        if (!timeRange) return false;
        *range = *timeRange;
        return true;
    }
    // Runs every prepared search in turn before returning, as if the user had searched several
    // times in one dialog.
    void FindText(const std::function<void(const std::string&)>& find) override {
        for (const std::string& text : searches) find(text);
    }
    bool yes = true;
    std::vector<std::string> questions, renamePresets, searches;
    std::deque<std::string> renames;
    std::vector<UrlNameExtension> urlPresets;
    std::deque<UrlNameExtension> urlAnswers;
    std::optional<TimeRange> timeRange;
};

// Copies the first columns of every row into nested vectors, so a test can compare a whole list at
// once. The caller gives the column count, which must not exceed what the rows hold.
inline std::vector<std::vector<std::string>> AllCells(const ListRows& rows, int columns) {
    std::vector<std::vector<std::string>> all;
    for (int r = 0; r < rows.RowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < columns; ++c) cells.push_back(rows.Cell(r, c));
        all.push_back(cells);
    }
    return all;
}

}  // namespace pages_testing

