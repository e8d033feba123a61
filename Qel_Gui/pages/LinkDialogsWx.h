// The small dialogs and the question box of the link pages on wxWidgets: Rename File, Add /
// Change URL, Timed Recording, Find Text, and the Yes/No box.
#pragma once

#include <wx/window.h>

#include "LinkListActions.h"

class WxLinkDialogs final : public LinkDialogs {
public:
    explicit WxLinkDialogs(wxWindow* owner) : owner_(owner) {}
    bool AskYesNo(const std::string& text) override;
    bool RenameFile(std::string* name) override;
    bool AddChangeUrl(UrlNameExtension* fields) override;
    bool TimedRecording(TimeRange* range) override;
    void FindText(const std::function<void(const std::string& text)>& find) override;

private:
    wxWindow* owner_;
};

// The check of the Timed Recording dialog: the range from the start and end times, or the
// warning "Please make sure Start Time is less than End Time. " and false.
bool TimedRecordingRange(int startHours, int startMinutes, int startSeconds, int endHours, int endMinutes,
                         int endSeconds, TimeRange* range);
