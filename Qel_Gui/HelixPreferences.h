// The stream reader's network preferences, kept in its own keys under HKEY_CURRENT_USER
// (Software\Helix\HelixSDK\10.0\Preferences\<name>, each the key's unnamed SZ value). The
// bandwidths are stored as bits per second and held in GuiSettings as the index of the
// Preferences dialog's bandwidth list; the time-outs as the stored texts (seconds).
#pragma once

struct GuiSettings;

// The bandwidth list: index -> bits per second as stored.
inline constexpr const char* kHelixBandwidths[11] = {"28800",  "33600",  "57600",   "65536",   "115200",  "262200",
                                                     "393216", "524300", "786432", "1544000", "10485800"};
inline constexpr int kDefaultBandwidthIndex = 2;

// The largest index whose number is not above the stored value; 2 below 28800 or unreadable.
int BandwidthIndexFromText(const char* text);

void ReadHelixBandwidth(GuiSettings* settings);
void ReadHelixMaxBandwidth(GuiSettings* settings);
// Copy the stored text; on the first start (VInfo 1) at least 20 seconds.
void ReadHelixConnectionTimeout(GuiSettings* settings);
void ReadHelixServerTimeout(GuiSettings* settings);
// The list text of the index; "57600" for an index outside 0..10.
void WriteHelixBandwidth(const GuiSettings* settings);
void WriteHelixMaxBandwidth(const GuiSettings* settings);
void WriteHelixConnectionTimeout(const GuiSettings* settings);
void WriteHelixServerTimeout(const GuiSettings* settings);
