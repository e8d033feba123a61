/*
 * Moves the stream reader's bandwidths and time-outs between their registry keys and GuiSettings.
 * A bandwidth is rounded down to a list index on reading and written back as that entry's text, so
 * a value between two entries changes after a load and a save. Reading a time-out depends on
 * VInfo, which must be set before. The public read and write functions do nothing for a null
 * record.
 */
#include "HelixPreferences.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "GuiSettings.h"
#include "RegistryKey.h"

namespace {

constexpr const char* kPreferences = "Software\\Helix\\HelixSDK\\10.0\\Preferences\\";

std::string ReadPreference(const char* name) {
    CRegistryKey key(HKEY_CURRENT_USER, std::string(kPreferences) + name, 3);
    std::string text;
    key.ReadString("", text);
    return text;
}

void WritePreference(const char* name, const std::string& text) {
    CRegistryKey key(HKEY_CURRENT_USER, std::string(kPreferences) + name, 3);
    key.WriteString("", text);
}

// atol with the value clamped to the range of a 64-bit number.
long long ParseLong(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Further digits are dropped once v reaches 10^15, so v stays below 10^16 and neither the
        // multiplication nor the negation can overflow.
        if (v < 1000000000000000LL) v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

void ReadTimeout(const char* name, char (&field)[kShortChars], const GuiSettings& settings) {
    std::string text = ReadPreference(name);
    // With VInfo 1 the text becomes a plain number from 20 to 2147483647: "5" and an empty text
    // give "20", "45 s" gives "45". Otherwise the stored text is kept as it is.
    if (settings.VInfo == 1) {
        long long v = ParseLong(text);
        if (v < 20) v = 20;
        if (v > 2147483647) v = 2147483647;
        text = std::to_string(v);
    }
    // A text that does not fit leaves the field unchanged, so it is emptied here to keep no older
    // value.
    if (!CopySettingText(field, text.c_str())) field[0] = '\0';
}

// strnlen keeps the read inside the field even when it holds no NUL.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

const char* BandwidthText(int index) {
    return index >= 0 && index <= 10 ? kHelixBandwidths[index] : kHelixBandwidths[kDefaultBandwidthIndex];
}

}  // namespace

int BandwidthIndexFromText(const char* text) {
    long long v = text ? ParseLong(text) : 0;
    // Searching from the top needs the list in ascending order: 60000 is below 65536 (index 3) and
    // stops at 57600 (index 2).
    for (int i = 10; i >= 0; --i) {
        if (v >= ParseLong(kHelixBandwidths[i])) return i;
    }
    return kDefaultBandwidthIndex;
}

void ReadHelixBandwidth(GuiSettings* settings) {
    if (settings) settings->Bandwidth = BandwidthIndexFromText(ReadPreference("Bandwidth").c_str());
}

void ReadHelixMaxBandwidth(GuiSettings* settings) {
    if (settings) settings->MaxBandwidth = BandwidthIndexFromText(ReadPreference("MaxBandwidth").c_str());
}

void ReadHelixConnectionTimeout(GuiSettings* settings) {
    if (settings) ReadTimeout("ConnectionTimeout", settings->ConnectionTimeout, *settings);
}

void ReadHelixServerTimeout(GuiSettings* settings) {
    if (settings) ReadTimeout("ServerTimeout", settings->ServerTimeout, *settings);
}

void WriteHelixBandwidth(const GuiSettings* settings) {
    if (settings) WritePreference("Bandwidth", BandwidthText(settings->Bandwidth));
}

void WriteHelixMaxBandwidth(const GuiSettings* settings) {
    if (settings) WritePreference("MaxBandwidth", BandwidthText(settings->MaxBandwidth));
}

void WriteHelixConnectionTimeout(const GuiSettings* settings) {
    if (settings) WritePreference("ConnectionTimeout", FieldText(settings->ConnectionTimeout, kShortChars));
}

void WriteHelixServerTimeout(const GuiSettings* settings) {
    if (settings) WritePreference("ServerTimeout", FieldText(settings->ServerTimeout, kShortChars));
}
