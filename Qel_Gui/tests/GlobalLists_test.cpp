/*
 * Gives each global a value that differs from its cleared state, calls ResetGlobalLists once, and
 * then checks them one by one. The globals outlive a single test, so a value left untouched before
 * the call could pass without proving that the reset writes it. A new global needs both halves: a
 * value set above the call and a check below it.
 */
#include "GlobalLists.h"

#include <gtest/gtest.h>

#include <cstring>

#include "RunState.h"

TEST(GlobalLists, ResetEmptiesEveryListAndPreparesTheCatcherOptions) {
    SourceRecord source{};
    std::strcpy(source.Text, "http://a/b.mp3");
    g_SourceList.assign(3, source);
    g_ParsedUrls = {"x"};
    g_InputFiles = {"y"};
    g_CapturedUrls.resize(2);
    g_CommandLineSources = {"z"};
    g_CommandLineFolders = {"/music"};
    g_HasCommandLineSources = 1;
    g_CommandLineQuit = 1;
    g_UrlCatcherState = 4;
    g_AdapterDetectState = 2;
    g_SelectedAdapterIndex = 3;
    g_RunState = kRunRunning;
    g_LastProductEndText = "All recordings finished";
    g_Schedulers.resize(1);
    g_KeywordFilters = {"k"};
    g_AlsoSearchKeywords = {"a"};
    // A long chain is taken apart without deep recursion.
    std::unique_ptr<ProductNode>* link = &g_ProductList;
    // link points at the empty next of the last node, so each append costs the same. Default
    // destruction of such a unique_ptr chain nests one destructor call per node.
    for (int i = 0; i < 100000; ++i) {
        *link = std::make_unique<ProductNode>();
        link = &(*link)->next;
    }
    g_DownloadTaskList = std::make_unique<DownloadTask>();
    g_DownloadTaskList->next = std::make_unique<DownloadTask>();
    // 0x5A is neither 0 nor 1, so the values checked below must have been written by the reset.
    std::memset(&g_UrlCatcherOptions, 0x5A, sizeof g_UrlCatcherOptions);

    ResetGlobalLists();
    EXPECT_TRUE(g_SourceList.empty());
    EXPECT_TRUE(g_ParsedUrls.empty());
    EXPECT_TRUE(g_InputFiles.empty());
    EXPECT_TRUE(g_CapturedUrls.empty());
    EXPECT_TRUE(g_CommandLineSources.empty());
    EXPECT_TRUE(g_CommandLineFolders.empty());
    EXPECT_EQ(g_HasCommandLineSources, 0);
    EXPECT_EQ(g_CommandLineQuit, 0);
    EXPECT_EQ(g_UrlCatcherState, 0);
    EXPECT_EQ(g_AdapterDetectState, 0);
    // The cleared index is -1, not 0 as for the two states before it.
    EXPECT_EQ(g_SelectedAdapterIndex, -1);
    EXPECT_EQ(g_RunState, kRunInitial);
    EXPECT_TRUE(g_LastProductEndText.empty());
    EXPECT_TRUE(g_Schedulers.empty());  // and nothing in the system adds a schedule entry
    EXPECT_TRUE(g_KeywordFilters.empty());
    EXPECT_TRUE(g_AlsoSearchKeywords.empty());
    EXPECT_EQ(g_ProductList, nullptr);
    EXPECT_EQ(g_DownloadTaskList, nullptr);
    EXPECT_EQ(+g_UrlCatcherOptions.reserved, 0);
    EXPECT_EQ(+g_UrlCatcherOptions.allAdapters, 1);
    EXPECT_EQ(+g_UrlCatcherOptions.adapterText[0], '\0');
    EXPECT_EQ(+g_UrlCatcherOptions.urlTypeFlags[11], 0);
}
