#include "UrlCredentials.h"

#include "GuiHelpers.h"
#include "GuiServices.h"
#include "GuiSettings.h"
#include "secret_store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace {

using corvasso::secret::SecretResult;

constexpr const char* kUrlLoginLabel = "Corvasso: login of a stored URL";

std::atomic<bool> g_toldSessionOnly{false};

// Where the authority of "scheme://authority/..." starts and ends; false for no such URL.
bool AuthorityOf(std::string_view url, size_t* start, size_t* end) {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    for (size_t i = 0; i < sep; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    *start = sep + 3;
    size_t e = *start;
    while (e < url.size() && url[e] != '/' && url[e] != '?' && url[e] != '#' && url[e] != '\\') ++e;
    *end = e;
    return true;
}

std::string ItemOf(std::string_view reference) {
    const size_t prefix = std::strlen(kSecretReferencePrefix);
    if (reference.size() <= prefix || reference.compare(0, prefix, kSecretReferencePrefix) != 0) return {};
    return std::string(reference.substr(prefix));
}

void Wipe(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }

}  // namespace

UrlUserInfo SplitUrlUserInfo(std::string_view url) {
    size_t start = 0, end = 0;
    if (!AuthorityOf(url, &start, &end)) return {std::string(url), {}};
    const std::string_view authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return {std::string(url), {}};
    UrlUserInfo parts;
    parts.userInfo = std::string(authority.substr(0, at));
    parts.url = std::string(url.substr(0, start));
    parts.url += url.substr(start + at + 1);
    return parts;
}

std::string JoinUrlUserInfo(std::string_view url, std::string_view userInfo) {
    size_t start = 0, end = 0;
    if (userInfo.empty() || !AuthorityOf(url, &start, &end)) return std::string(url);
    std::string joined(url.substr(0, start));
    joined += userInfo;
    joined += '@';
    joined += url.substr(start);
    return joined;
}

namespace {

void TellSessionOnlyOnce() {
    if (!g_toldSessionOnly.exchange(true))
        ShowAppMessage("The login in a URL cannot be stored, because no Secret Service is running. The URL "
                       "is kept without it.");
}

}  // namespace

std::string StoreUrlForFile(std::string_view url, const std::string& item, std::string* reference) {
    UrlUserInfo parts = SplitUrlUserInfo(url);
    if (reference) reference->clear();
    corvasso::secret::SecretStore* store = g_GuiServices.secrets;
    if (parts.userInfo.empty()) {
        if (store) store->Remove(item);
        return parts.url;
    }
    const SecretResult result = store ? store->Store(item, kUrlLoginLabel, parts.userInfo) : SecretResult::kUnavailable;
    Wipe(parts.userInfo);
    if (result == SecretResult::kOk) {
        if (reference) *reference = std::string(kSecretReferencePrefix) + item;
    } else {
        TellSessionOnlyOnce();
    }
    return parts.url;
}

std::string RestoreUrlFromFile(std::string_view storedUrl, std::string_view reference) {
    const std::string item = ItemOf(reference);
    corvasso::secret::SecretStore* store = g_GuiServices.secrets;
    if (item.empty() || !store) return std::string(storedUrl);
    std::string userInfo;
    if (store->Lookup(item, &userInfo) != SecretResult::kOk) return std::string(storedUrl);
    // A stored URL that still carries a login (an older file) keeps its own.
    if (!SplitUrlUserInfo(storedUrl).userInfo.empty()) {
        Wipe(userInfo);
        return std::string(storedUrl);
    }
    std::string url = JoinUrlUserInfo(storedUrl, userInfo);
    Wipe(userInfo);
    return url;
}

void ResetUrlCredentialsNotice() { g_toldSessionOnly = false; }

void ForgetUrlCredentials(std::string_view reference) {
    const std::string item = ItemOf(reference);
    if (!item.empty() && g_GuiServices.secrets) g_GuiServices.secrets->Remove(item);
}

std::vector<std::string> StoreListUrlsForFile(const std::vector<std::string>& urls, const std::string& item) {
    std::vector<std::string> bare;
    bare.reserve(urls.size());
    std::string logins;  // "url TAB login LF" for each URL that has one
    for (const std::string& url : urls) {
        UrlUserInfo parts = SplitUrlUserInfo(url);
        if (!parts.userInfo.empty()) {
            logins += parts.url + '\t' + parts.userInfo + '\n';
            Wipe(parts.userInfo);
        }
        bare.push_back(std::move(parts.url));
    }
    corvasso::secret::SecretStore* store = g_GuiServices.secrets;
    if (logins.empty()) {
        if (store) store->Remove(item);
        return bare;
    }
    const SecretResult result = store ? store->Store(item, kUrlLoginLabel, logins) : SecretResult::kUnavailable;
    Wipe(logins);
    if (result != SecretResult::kOk) TellSessionOnlyOnce();
    return bare;
}

void RestoreListUrlsFromFile(std::vector<std::string>* urls, const std::string& item) {
    corvasso::secret::SecretStore* store = g_GuiServices.secrets;
    if (!urls || !store) return;
    std::string logins;
    if (store->Lookup(item, &logins) != SecretResult::kOk) return;
    std::string_view rest(logins);
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab + 1 >= line.size()) continue;
        const std::string_view url = line.substr(0, tab);
        for (std::string& candidate : *urls) {
            if (candidate == url) candidate = JoinUrlUserInfo(candidate, line.substr(tab + 1));
        }
    }
    Wipe(logins);
}
