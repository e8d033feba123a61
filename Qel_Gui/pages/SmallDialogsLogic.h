// The rules of the small dialogs without their windows: the About texts, the recording limit in
// hours and minutes, the start and end of a timed recording, the radio channel's address and
// the Find Text search that goes one row further at every press.
#pragma once

#include <initializer_list>
#include <string>

// ---- About ----
std::string AboutProductText();  // "Corvasso Version 3.0.0.9 2008.11.20"
std::string AboutRightsText();
std::string AboutLinkText();     // "Visit Corvasso HomePage"

// ---- Recording Duration ----
struct HoursMinutes {
    int hours = 0;
    int minutes = 0;
};
inline constexpr int kMaxDurationHours = 256;
inline constexpr int kMaxDurationMinutes = 65535;
// hours = seconds / 3600, minutes = seconds / 60 - hours * 60, each capped at 65535.
HoursMinutes SplitDurationSeconds(long long seconds);
long long DurationSeconds(const HoursMinutes& parts);

// ---- Timed Recording ----
struct ClockTime {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
inline constexpr int kMaxTimedHours = 256;
inline constexpr int kMaxTimedMinutesOrSeconds = 59;
inline constexpr const char* kStartAfterEndWarning = "Please make sure Start Time is less than End Time. ";
int SecondsOf(const ClockTime& time);

// ---- Record XM Online ----
inline constexpr int kDefaultXmChannel = 78;
// The channel's metafile on the radio service's player host.
std::string XmChannelUrl(int channel);

// ---- Add / Change URL ----
// The saved-links file separates a link's fields with '$', so no field may hold one.
inline constexpr const char* kDollarInLinkWarning =
    "A saved link cannot hold '$' in its URL, file name or extension. Please remove it. ";
// The first of the texts that holds a '$' (0, 1, 2, ...), or -1 when none does.
int FirstTextWithDollar(const std::initializer_list<std::string>& texts);

// ---- Find Text ----
// The list a Find Text dialog searches (its owning page): the row at or after `startRow` whose
// columns 0 or 1 hold the text, added to the selection; below 0 when there is none.
class FindTextTarget {
public:
    virtual ~FindTextTarget() = default;
    virtual int FindTextInList(const std::string& text, int startRow) = 0;
};

inline constexpr const char* kNoMatchesFound = "no matches found. ";

// Every search starts one row lower than the one before, whatever row was found.
class FindTextSearch {
public:
    // The found row, or below 0 after showing "no matches found. ".
    int Next(FindTextTarget& target, const std::string& text);

private:
    int counter_ = -1;
};
