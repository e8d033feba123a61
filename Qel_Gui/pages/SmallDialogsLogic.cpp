/*
 * Supplies the texts, time arithmetic, address building and search stepping behind the small
 * dialogs. Everything works on the values passed in, except the text search, which keeps a counter
 * between calls and shows a message when the target finds no row.
 */
#include "SmallDialogsLogic.h"

#include <algorithm>

#include "GuiHelpers.h"

std::string AboutProductText() { return std::string(kProductName) + " " + kProductVersion; }

std::string AboutRightsText() { return std::string("Copyright (C) 2008 ") + kMakerName + ". All rights reserved."; }

std::string AboutLinkText() { return std::string("Visit ") + kProductName + " HomePage"; }

HoursMinutes SplitDurationSeconds(long long seconds) {
    if (seconds < 0) seconds = 0;
    // Whole minutes are kept and leftover seconds dropped: 5430 gives 1 hour and 90 - 60 = 30
    // minutes, which DurationSeconds turns back into 5400.
    const long long hours = seconds / 3600;
    const long long minutes = seconds / 60 - hours * 60;
    return {static_cast<int>(std::min<long long>(hours, 65535)), static_cast<int>(std::min<long long>(minutes, 65535))};
}

long long DurationSeconds(const HoursMinutes& parts) {
    return static_cast<long long>(parts.minutes) * 60 + static_cast<long long>(parts.hours) * 3600;
}

int SecondsOf(const ClockTime& time) { return time.hours * 3600 + time.minutes * 60 + time.seconds; }

std::string XmChannelUrl(int channel) {
    return std::string(kRadioPlayerAddress) + "hotstream/metafile.jsp?ch=" + std::to_string(channel) + "&speed=high";
}

int FindTextSearch::Next(FindTextTarget& target, const std::string& text) {
    // The counter starts at -1, so raising it first makes the opening search begin at row 0.
    ++counter_;
    const int row = target.FindTextInList(text, counter_);
    constexpr unsigned kOkWithExclamation = 0x30;
    if (row < 0) ShowAppMessageBox(kOkWithExclamation, "%s", kNoMatchesFound);
    return row;
}

int FirstTextWithDollar(const std::initializer_list<std::string>& texts) {
    int index = 0;
    for (const std::string& text : texts) {
        if (text.find('$') != std::string::npos) return index;
        ++index;
    }
    return -1;
}
