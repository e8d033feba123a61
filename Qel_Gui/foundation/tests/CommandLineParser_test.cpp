/*
 * Checks how a command line is split into switches and the values behind them, comparing the whole
 * resulting table with an expected one. The case table runs every row through a fresh parser, so
 * rows cannot affect each other. The second test keeps one parser alive to try the lookups, their
 * failure results and a repeated parse.
 */
#include "CommandLineParser.h"

#include <gtest/gtest.h>

namespace {

using Table = std::map<std::string, std::vector<std::string>>;

Table Parse(std::vector<const char*> args, int* count = nullptr) {
    // The parser takes an argv-style array, so a program name goes in front; with no arguments it
    // still gets one entry. The vector is a copy, so the caller's row stays as it was.
    args.insert(args.begin(), "corvasso");
    CCommandLineParser parser;
    int n = parser.Parse(static_cast<int>(args.size()), args.data());
    if (count) *count = n;
    return parser.Switches();
}

}  // namespace

TEST(CommandLineParser, CaseTable) {
    struct Case {
        std::vector<const char*> args;
        Table expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"/d", "a", "b", "c", "-q"}, {{"/d", {"a", "b", "c"}}, {"-q", {}}}},
        {{"-divide", "2"}, {{"-divide", {"2"}}}},
        {{"-o", "-q"}, {{"-o", {}}, {"-q", {}}}},
        {{"-5"}, {}},                                      // a number is a value, and nothing stands before it
        {{"loose", "/home/x.asx", "-o", "/home/u/out"}, {{"-o", {"/home/u/out"}}}},
        {{"/d", "/home/x.asx", "/tmp/y.m3u"}, {{"/d", {"/home/x.asx", "/tmp/y.m3u"}}}},  // paths are values
        {{"/h"}, {{"/h", {}}}},
        {{"/?"}, {{"/?", {}}}},
        {{"-?"}, {{"-?", {}}}},
        {{"/1"}, {}},                                      // "/" and a digit: a value
        {{"-", "x"}, {}},                                  // a lone "-" is a value
        {{"-skip", "", "-shutdown", "1"}, {{"-skip", {}}, {"-shutdown", {"1"}}}},  // empty values are not kept
        {{"-d", "x", "-D", "y"}, {{"-d", {"x"}}, {"-D", {"y"}}}},                 // case counts
        {{"/d", "a", "-q", "/d", "b", "c"}, {{"/d", {"a", "b", "c"}}, {"-q", {}}}},  // a repeated switch appends
        {{"-divide", "-3"}, {{"-divide", {"-3"}}}},
    };
    for (const Case& c : cases) {
        int count = -1;
        EXPECT_EQ(Parse(c.args, &count), c.expected);
        // The return value counts distinct switches, not arguments: "/d a -q /d b c" has six
        // arguments and gives 2.
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
    }
}

TEST(CommandLineParser, LookupsAndTheirFailures) {
    const char* args[] = {"corvasso", "-divide", "2", "10", "-q"};
    CCommandLineParser parser;
    ASSERT_EQ(parser.Parse(5, args), 2);
    EXPECT_TRUE(parser.HasSwitch("-divide"));
    EXPECT_FALSE(parser.HasSwitch("/divide"));
    EXPECT_EQ(parser.GetValueCount("-divide"), 2);
    EXPECT_EQ(parser.GetValueCount("-q"), 0);
    // -1 tells an absent switch from one that is present without values, which gives 0.
    EXPECT_EQ(parser.GetValueCount("-o"), -1);
    EXPECT_EQ(parser.GetSwitchValue("-divide", 1), "10");
    // Value indexes start at 0, so with two values 2 is the first index out of range. A bad index
    // and an unknown switch both throw an int.
    EXPECT_THROW(parser.GetSwitchValue("-divide", 2), int);
    EXPECT_THROW(parser.GetSwitchValue("-divide", -1), int);
    EXPECT_THROW(parser.GetSwitchValue("-o", 0), int);
    EXPECT_FALSE(CCommandLineParser::IsSwitch(nullptr));
    // Parsing again starts from an empty table.
    const char* none[] = {"corvasso"};
    EXPECT_EQ(parser.Parse(1, none), 0);
    EXPECT_FALSE(parser.HasSwitch("-q"));
}
