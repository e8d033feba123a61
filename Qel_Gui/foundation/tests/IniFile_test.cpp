/*
 * Checks two ways of reading ini files on real files in a temporary folder. The record functions
 * load a file into a list of records, keep its comments, and write it back in a fixed form;
 * setting a value through them must leave a file that reads back the same, or else be refused.
 * CIniReader is read-only and more lenient: it ignores case, strips blanks and quotes, and falls
 * back to a default. The two differ on purpose in places, for instance on commented-out keys.
 */
#include "IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "temp_folder.h"

using corvasso::testing::TempFolder;

namespace {

std::vector<IniRecord> Load(const std::string& file) {
    std::vector<IniRecord> records;
    // A failed load is recorded but does not stop the test, so callers get an empty list and check
    // its size before indexing.
    EXPECT_TRUE(LoadIniFile(file, records));
    return records;
}

}  // namespace

TEST(IniDocument, CommentsAndSectionsLoadAsRecords) {
    TempFolder dir;
    std::string file = dir.Write("a.ini", ";first\r\n#second\r\n[Main]\r\nName=x\r\n");
    std::vector<IniRecord> r = Load(file);
    ASSERT_EQ(r.size(), 2u);
    // Comment lines are collected into the record that follows them, with line ends reduced to a
    // bare newline; saving turns them back into CR LF.
    EXPECT_EQ(r[0].comment, ";first\n#second\n");
    // The mark is the character in front of the line: a blank for a live entry, ';' or '#' for a
    // commented-out one. A section header is a record with an empty key.
    EXPECT_EQ(r[0].mark, ' ');
    EXPECT_EQ(r[0].section, "Main");
    EXPECT_EQ(r[0].key, "");
    EXPECT_EQ(r[1].comment, "");
    EXPECT_EQ(r[1].section, "Main");
    EXPECT_EQ(r[1].key, "Name");
    EXPECT_EQ(r[1].value, "x");
    ASSERT_TRUE(SaveIniFile(file, r));
    // Saving writes the mark first, so live lines gain a leading blank. That is the program's own
    // form, which the next test expects to survive unchanged.
    EXPECT_EQ(TempFolder::Read(file), ";first\r\n#second\r\n [Main]\r\n Name=x\r\n");
}

TEST(IniDocument, AFileInTheProgramsOwnFormRoundTripsByteForByte) {
    TempFolder dir;
    const std::string text =
        "; recording information\r\n"
        "\r\n"
        " Loose=before any section\r\n"
        " [MyRecording]\r\n"
        " Title=Song [HD] (live)\r\n"
        "# old values\r\n"
        "\r\n"
        "#Url=http://old/\r\n"
        " Url=http://a/b?x=1&y=[2]\r\n"
        " Spaced = both sides\r\n"
        ";[Retired]\r\n"
        " Kept=still in MyRecording\r\n"
        " [Second]\r\n"
        " Empty=\r\n";
    std::string file = dir.Write("rec.ini", text);
    std::vector<IniRecord> r = Load(file);
    ASSERT_TRUE(SaveIniFile(file, r));
    EXPECT_EQ(TempFolder::Read(file), text);

    // An empty section name addresses the keys that stand before the first header.
    EXPECT_EQ(GetIniValue("Loose", "", file), "before any section");
    EXPECT_EQ(GetIniValue("Title", "MyRecording", file), "Song [HD] (live)");
    // A '[' inside a value opens no section, so the title containing [HD] stays one value.
    EXPECT_FALSE(IniSectionExists("Song ", file));
    EXPECT_EQ(GetIniValue("Url", "MyRecording", file), "http://a/b?x=1&y=[2]");  // the live key wins
    EXPECT_EQ(GetIniValue("Spaced", "MyRecording", file), "");                    // its key ends with a blank
    EXPECT_EQ(GetIniValue("Spaced ", "MyRecording", file), " both sides");
    EXPECT_EQ(GetIniValue("Kept", "MyRecording", file), "still in MyRecording");   // ";[Retired]" switched nothing
    EXPECT_EQ(GetIniValue("Empty", "Second", file), "");
    EXPECT_TRUE(IniKeyExists("Empty", "Second", file));
}

TEST(IniDocument, CommentedOutKeysAndSectionsBehave) {
    TempFolder dir;
    std::string file = dir.Write("c.ini", "[Main]\n;Name=x\n#[Old]\n");
    EXPECT_EQ(GetIniValue("Name", "Main", file), "x");  // a commented-out key still answers
    std::vector<IniRecord> r = GetIniRecords("Name", "Main", file);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].mark, ';');
    // Its value changes and it stays commented out.
    ASSERT_TRUE(SetIniValue("Name", "y", "Main", file));
    // The input had bare newlines and no leading blanks. Saving normalises both, while ';' and '#'
    // stay in the mark's place.
    EXPECT_EQ(TempFolder::Read(file), " [Main]\r\n;Name=y\r\n#[Old]\r\n");
    // A key for a section that is only commented out gets a live section of its own, so that
    // it does not fall into [Main] when the file is read again.
    ASSERT_TRUE(SetIniValue("K", "v", "Old", file));
    EXPECT_EQ(TempFolder::Read(file), " [Main]\r\n;Name=y\r\n#[Old]\r\n [Old]\r\n K=v\r\n");
    EXPECT_EQ(GetIniValue("K", "Old", file), "v");
    EXPECT_FALSE(IniKeyExists("K", "Main", file));
}

TEST(IniDocument, SetValuePlacesNewKeysUnderTheirSection) {
    TempFolder dir;
    std::string file = dir.Write("s.ini", " [A]\r\n one=1\r\n [B]\r\n two=2\r\n");
    ASSERT_TRUE(SetIniValue("zero", "0", "A", file));
    ASSERT_TRUE(SetIniValue("three", "3", "C", file));
    ASSERT_TRUE(SetIniValue("two", "22", "B", file));
    // A new key goes directly below its section header, ahead of the older keys, so zero comes
    // before one. An unknown section is appended at the end together with its key, and an existing
    // key is changed where it stands.
    EXPECT_EQ(TempFolder::Read(file), " [A]\r\n zero=0\r\n one=1\r\n [B]\r\n two=22\r\n [C]\r\n three=3\r\n");

    // SetIniValue does not create a file: it fails until CreateIniFile has been called. Reading
    // from a missing file simply gives an empty value.
    EXPECT_FALSE(SetIniValue("k", "v", "S", dir.File("missing.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.ini")));
    ASSERT_TRUE(CreateIniFile(dir.File("missing.ini")));
    EXPECT_TRUE(SetIniValue("k", "v", "S", dir.File("missing.ini")));
    EXPECT_EQ(GetIniValue("k", "S", dir.File("missing.ini")), "v");
    EXPECT_EQ(GetIniValue("k", "S", dir.File("nothing.ini")), "");
}

TEST(IniDocument, TextThatWouldNotReadBackIsRefusedAndTheFileKept) {
    TempFolder dir;
    const std::string before = " [Main]\r\n Name=x\r\n";
    std::string file = dir.Write("i.ini", before);
    struct Case {
        const char* key;
        const char* value;
        const char* section;
    };
    // Each of these would come back as something else. A line break starts a new line, '=' moves
    // the split between key and value, a leading ';', '#' or blank reads as the mark, '[' starts a
    // header, ']' ends a section name early, and an empty key means a header.
    const Case refused[] = {
        {"Name", "x\r\n[Evil]\r\nk=1", "Main"},
        {"Name", "x\nk=1", "Main"},
        {"Na\rme", "x", "Main"},
        {"k=1", "x", "Main"},
        {";k", "x", "Main"},
        {"#k", "x", "Main"},
        {"[k", "x", "Main"},
        {" k", "x", "Main"},
        {"k", "x", "Ma]in"},
        {"k", "x", "Ma\nin"},
        {"", "x", "Main"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(SetIniValue(c.key, c.value, c.section, file)) << c.key << "|" << c.value;
        EXPECT_EQ(TempFolder::Read(file), before);
    }
}

TEST(IniDocument, OddLinesNeverStopTheLoader) {
    TempFolder dir;
    std::string file = dir.Write("o.ini", "[Open\nk=1\nplain words\n=novalue\n[]\nz=2\n");
    std::vector<IniRecord> r = Load(file);
    // Six lines give four records: the header Open, the key k, the header with an empty name, and
    // the key z. The two lines without a usable key become comment text of the third record.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].section, "Open");  // "[" without "]" takes the rest of the line
    EXPECT_EQ(r[1].section, "Open");
    EXPECT_EQ(r[1].key, "k");
    EXPECT_EQ(r[2].comment, "plain words\n=novalue\n");  // kept, as text above the next record
    EXPECT_EQ(r[2].section, "");
    EXPECT_EQ(r[3].key, "z");
    ASSERT_TRUE(SaveIniFile(file, r));
    // The saved text need not equal the input, but it must load as the same number of records.
    EXPECT_EQ(Load(file).size(), 4u);
}

TEST(IniDocument, SavingIsAtomic) {
    TempFolder dir;
    std::string file = dir.Write("a.ini", " [A]\r\n k=1\r\n");
    std::vector<IniRecord> r = Load(file);
    // Record 0 is the header, so record 1 is the key k. One value that cannot be written makes the
    // whole save fail, with the old file left as it was.
    r[1].value = "bad\nvalue";
    EXPECT_FALSE(SaveIniFile(file, r));
    EXPECT_EQ(TempFolder::Read(file), " [A]\r\n k=1\r\n");
    EXPECT_FALSE(SaveIniFile(dir.File("no/such/dir.ini"), {}));
    // Counting the folder's entries shows that neither failed save left a temporary file behind;
    // the one entry is a.ini.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(IniTrim, ModesAndAllBlankText) {
    struct Case {
        std::string text;
        int mode;
        std::string expected;
    };
    // Mode 0 trims both ends, 1 the front and 2 the back. Text made up entirely of blanks becomes
    // empty in all three modes.
    const Case cases[] = {
        {"  a b \t", 0, "a b"}, {"  a b \t", 1, "a b \t"}, {"  a b \t", 2, "  a b"}, {" \t\r\n", 0, ""},
        {" \t", 1, ""},         {" \t", 2, ""},            {"", 0, ""},             {"x", 0, "x"},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        TrimString(t, " \t\r\n", c.mode);
        EXPECT_EQ(t, c.expected) << "'" << c.text << "' mode " << c.mode;
    }
}

TEST(IniReader, FollowsTheProfileRules) {
    TempFolder dir;
    std::string longValue(1500, 'v');
    // The file starts with a UTF-8 byte order mark. If the reader did not skip it, the first
    // header would not be recognised and the lookups in Main would fail.
    std::string file = dir.Write("skin_config.ini",
                                 "\xEF\xBB\xBF[Main]\r\n"
                                 "  Width  =  320  \r\n"
                                 "Quoted=\"a b\"\r\n"
                                 "Single='c'\r\n"
                                 "Half=\"d\r\n"
                                 ";Commented=1\r\n"
                                 "Word=abc\r\n"
                                 "Big=99999999999\r\n"
                                 "Small=-99999999999\r\n"
                                 "Mixed=42px\r\n"
                                 "Empty=\r\n"
                                 "Dup=first\r\n"
                                 "Dup=second\r\n"
                                 "Long=" + longValue + "\r\n"
                                 "Utf8=" + std::string(1022, 'x') + "\xC3\xA9\r\n"
                                 "[ other ]\r\n"
                                 "Width=1\r\n");
    CIniReader reader(file);
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    // Section and key names match regardless of case and outer blanks. A matching pair of quotes
    // is removed, while a lone one stays. The first of two equal keys wins, a commented-out key
    // counts as missing, and an empty value is returned as empty rather than as the default. Long
    // values are cut to 1023 bytes: the Utf8 value has 1022 + 2 = 1024, and a cut at 1023 would
    // split its last character, so it ends at 1022.
    const Case strings[] = {
        {"Main", "Width", "320"},      {"MAIN", "width", "320"},     {" main ", " WIDTH ", "320"},
        {"Main", "Quoted", "a b"},     {"Main", "Single", "c"},      {"Main", "Half", "\"d"},
        {"Main", "Commented", "dflt"}, {"Main", "Dup", "first"},     {"Other", "Width", "1"},
        {"Main", "Missing", "dflt"},   {"Nowhere", "Width", "dflt"}, {"Main", "Empty", ""},
        {"Main", "Long", std::string(1023, 'v')},
        {"Main", "Utf8", std::string(1022, 'x')},  // not cut inside a character
    };
    for (const Case& c : strings) {
        EXPECT_EQ(reader.GetString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    }
    struct IntCase {
        const char* key;
        int expected;
    };
    // Leading digits count and the rest is ignored, so 42px gives 42. Text without digits gives 0,
    // and numbers out of range stop at the limits of int. Unlike GetString, an empty value yields
    // the default here, just like a missing key.
    const IntCase ints[] = {{"Width", 320},        {"Word", 0},    {"Big", INT_MAX}, {"Small", INT_MIN},
                            {"Mixed", 42},         {"Empty", -7},  {"Missing", -7},  {"Quoted", 0}};
    for (const IntCase& c : ints) EXPECT_EQ(reader.GetInt("Main", c.key, -7), c.expected) << c.key;
    // A missing file is no error for the reader: every lookup below returns its default.
    CIniReader none(dir.File("missing.ini"));
    EXPECT_EQ(none.GetString("Main", "Width", "d"), "d");
    EXPECT_EQ(none.GetInt("Main", "Width", 5), 5);
}
