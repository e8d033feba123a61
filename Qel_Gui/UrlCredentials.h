// The user name and password that a URL may carry ("http://user:pass@host/..."): never written
// to a file. What the program stores is the URL without them; they go to the secret store, and
// the file keeps a reference beside the URL, with which they are put back when the URL is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct UrlUserInfo {
    std::string url;       // the URL without "user:pass@"
    std::string userInfo;  // "user:pass" (or "user"), empty when the URL had none
};

// Splits off the user information of the URL's authority (the part before the last '@' ahead of
// the first '/', '?' or '#' after "scheme://"). Texts that are no such URL come back whole.
UrlUserInfo SplitUrlUserInfo(std::string_view url);
// The URL with `userInfo` put back in front of its server; the URL itself when userInfo is empty.
std::string JoinUrlUserInfo(std::string_view url, std::string_view userInfo);

// What a file keeps of `url`: the URL without its user information, which goes to the secret
// store as item `item`. *reference gets the text to keep beside the URL ("secret-service:item"),
// empty when the URL had no user information or the secret store could not take it (the user is
// told once per run; the credentials are then kept for this run only). Without user information
// an older item of that name is removed.
std::string StoreUrlForFile(std::string_view url, const std::string& item, std::string* reference);
// The URL as read back: with the user information that `reference` names put back. A reference
// that cannot be resolved leaves the URL without it.
std::string RestoreUrlFromFile(std::string_view storedUrl, std::string_view reference);
// Forgets that the user was told this run (a new run of the settings store).
void ResetUrlCredentialsNotice();
// Removes the secret-store item that `reference` names, if any.
void ForgetUrlCredentials(std::string_view reference);

// For list files that have no room for a reference: the URLs without their logins, and the logins
// of the whole list in the one secret-store item `item` (removed when no URL has one).
std::vector<std::string> StoreListUrlsForFile(const std::vector<std::string>& urls, const std::string& item);
// Puts back the logins that `item` holds into the URLs of a list read from its file.
void RestoreListUrlsFromFile(std::vector<std::string>* urls, const std::string& item);
