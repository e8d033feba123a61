/*
 * Defines the lists, flags and options shared across the GUI and puts them back to their starting
 * values in one call. Nothing here takes a lock, so a reset must not run while another thread uses
 * the lists.
 */
#include "GlobalLists.h"

#include <cstring>

#include "RunState.h"

std::vector<SourceRecord> g_SourceList;
std::vector<std::string> g_ParsedUrls;
std::vector<std::string> g_InputFiles;
std::vector<CapturedUrl> g_CapturedUrls;
std::vector<std::string> g_CommandLineSources;
std::vector<std::string> g_CommandLineFolders;
int g_HasCommandLineSources = 0;
int g_CommandLineQuit = 0;
// Atomic, unlike the plain flags beside it, so threads may read and set it without a lock.
std::atomic<int> g_CommandLineFailed{0};
std::vector<ScheduleEntry> g_Schedulers;
std::vector<std::string> g_KeywordFilters;
std::vector<std::string> g_AlsoSearchKeywords;
std::unique_ptr<ProductNode> g_ProductList;
std::unique_ptr<DownloadTask> g_DownloadTaskList;
UrlCatcherOptions g_UrlCatcherOptions{};
int g_BatchMode = 0;
int g_UrlCatcherState = 0;
int g_AdapterDetectState = 0;
int g_SelectedAdapterIndex = -1;
std::string g_LastProductEndText;

namespace {
// Long chains are taken apart one node at a time instead of by recursion through `next`.
template <typename Node>
void ClearChain(std::unique_ptr<Node>& head) {
    while (head) head = std::move(head->next);
}
}  // namespace

void ResetGlobalLists() {
    g_SourceList.clear();
    g_ParsedUrls.clear();
    g_InputFiles.clear();
    g_CapturedUrls.clear();
    g_CommandLineSources.clear();
    g_CommandLineFolders.clear();
    g_HasCommandLineSources = 0;
    g_CommandLineQuit = 0;
    g_CommandLineFailed = 0;
    g_Schedulers.clear();
    g_KeywordFilters.clear();
    g_AlsoSearchKeywords.clear();
    // ClearChain moves `next` out before the old head is deleted, so each node dies with an empty
    // `next`. Plain destruction would nest one call per node and could exhaust the stack.
    ClearChain(g_ProductList);
    ClearChain(g_DownloadTaskList);
    std::memset(&g_UrlCatcherOptions, 0, sizeof g_UrlCatcherOptions);
    // Must follow the memset, which would clear it again.
    g_UrlCatcherOptions.allAdapters = 1;
    g_UrlCatcherState = 0;
    g_AdapterDetectState = 0;
    g_SelectedAdapterIndex = -1;
    g_RunState = kRunInitial;
    g_LastProductEndText.clear();
}
