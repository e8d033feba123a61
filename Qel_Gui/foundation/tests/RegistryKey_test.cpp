/*
 * Checks CRegistryKey and the packed column-width record. The fixture gives each registry test a
 * settings store of its own, held for as long as the test runs. What the wrapper writes is read
 * back through the lower-level reg::Key, so stored types and bytes are compared exactly; what it
 * reads was mostly put there by the same lower layer, in shapes the wrapper itself would not
 * write. The column-width test needs no store and so stands outside the fixture.
 */
#include "RegistryKey.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace reg = corvasso::registry;
using corvasso::testing::PrivateSettingsHome;

namespace {

constexpr const char* kPath = "Software\\Veltrane\\Corvasso\\UI";

// Stores a raw value, as another program could have.
void PutRaw(const char* name, reg::ValueType type, const std::string& data) {
    // The key lives only inside this helper, so each value is stored through a handle that is gone
    // before the test opens its own. A failed ASSERT leaves just this function; the test goes on
    // and fails again where it reads the value.
    reg::Key key(HKEY_CURRENT_USER, kPath, reg::kRead | reg::kWrite);
    ASSERT_EQ(key.SetValue(name, type, data), reg::kSuccess);
}

// The result of QueryValue is not looked at: a read that went wrong shows as a wrong type or wrong
// bytes in the caller's comparison.
std::pair<reg::ValueType, std::string> GetRaw(const char* name) {
    reg::Key key(HKEY_CURRENT_USER, kPath, reg::kRead);
    reg::ValueType type = reg::kTypeNone;
    std::string data;
    key.QueryValue(name, &type, &data);
    return {type, data};
}

class RegistryKeyTest : public ::testing::Test {
protected:
    PrivateSettingsHome home;
};

}  // namespace

TEST_F(RegistryKeyTest, WritesStoreTheirTypesAndSizes) {
    {
        // The inner block ends the wrapper's life before GetRaw opens the same path, so the checks
        // below see what was stored and not something an open key still holds.
        CRegistryKey key(HKEY_CURRENT_USER, kPath, 3);
        ASSERT_TRUE(key.IsOpen());
        EXPECT_EQ(key.WriteDword("Dword", 0x01020304u), 0);
        EXPECT_EQ(key.WriteString("Text", "abc"), 0);
        EXPECT_EQ(key.WriteString("Empty", ""), 0);
        RegBinaryValue<8> binary;
        binary.count = 3;
        binary.bytes[0] = 9, binary.bytes[1] = 8, binary.bytes[2] = 7;
        EXPECT_EQ(key.WriteBinary("Binary", &binary), 0);
        binary.count = 100;  // more than the record holds: only its capacity is written
        EXPECT_EQ(key.WriteBinary("Capped", &binary), 0);
    }
    // The number is stored lowest byte first, so 0x01020304 becomes 04 03 02 01. Text is stored
    // with its closing NUL: "abc" takes 4 bytes and an empty text takes 1. The explicit lengths
    // are needed because std::string would otherwise stop at the first NUL.
    EXPECT_EQ(GetRaw("Dword"), std::make_pair(reg::kTypeDword, std::string("\x04\x03\x02\x01", 4)));
    EXPECT_EQ(GetRaw("Text"), std::make_pair(reg::kTypeSz, std::string("abc\0", 4)));
    EXPECT_EQ(GetRaw("Empty"), std::make_pair(reg::kTypeSz, std::string(1, '\0')));
    EXPECT_EQ(GetRaw("Binary"), std::make_pair(reg::kTypeBinary, std::string("\x09\x08\x07", 3)));
    EXPECT_EQ(GetRaw("Capped").second.size(), 8u);
}

TEST_F(RegistryKeyTest, ReadsLeaveTheDefaultForMissingMistypedOrMisshapenValues) {
    PutRaw("Sz", reg::kTypeSz, std::string("12\0", 3));
    PutRaw("Big", reg::kTypeDword, std::string("\x80\x01\0\0", 4));  // 384
    PutRaw("ShortDword", reg::kTypeDword, std::string("\x05", 1));
    PutRaw("LongDword", reg::kTypeDword, std::string(8, '\x01'));
    PutRaw("Bin", reg::kTypeBinary, std::string("\x01\x02", 2));
    PutRaw("EmptyBin", reg::kTypeBinary, "");
    PutRaw("EmptySz", reg::kTypeSz, "");  // zero bytes, not even the NUL
    PutRaw("NoNul", reg::kTypeSz, "xyz");
    PutRaw("InnerNul", reg::kTypeSz, std::string("ab\0cd\0", 6));
    PutRaw("Dw", reg::kTypeDword, std::string("\x07\0\0\0", 4));
    CRegistryKey key(HKEY_CURRENT_USER, kPath, 3);

    struct DwordCase {
        const char* name;
        long result;
        std::uint32_t value;
    };
    // Result 4 stands both for a missing value and for one of another type, and 13 for a DWORD
    // value that is not exactly 4 bytes long. Only result 0 may replace the 77 that the caller put
    // in.
    const DwordCase dwords[] = {
        {"Sz", 4, 77}, {"Missing", 4, 77}, {"Bin", 4, 77}, {"ShortDword", 13, 77},
        {"LongDword", 13, 77}, {"Big", 0, 384}, {"Dw", 0, 7},
    };
    for (const DwordCase& c : dwords) {
        std::uint32_t v = 77;
        EXPECT_EQ(key.ReadDword(c.name, &v), c.result) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    // 384 is 0x180; a byte read keeps the low byte, 0x80 or 128, and still reports success. Code
    // that stores larger numbers gets no warning from ReadByte.
    std::uint8_t b = 5;
    EXPECT_EQ(key.ReadByte("Big", &b), 0);
    EXPECT_EQ(b, 128);
    b = 5;
    EXPECT_EQ(key.ReadByte("Sz", &b), 4);
    EXPECT_EQ(b, 5);

    struct TextCase {
        const char* name;
        std::string expected;
    };
    // Text ends at the first NUL, so "ab\0cd\0" gives "ab", while text without a NUL is taken
    // whole. A text value of zero bytes counts as present and replaces the default with an empty
    // string; a DWORD or a missing value does not.
    const TextCase texts[] = {
        {"Sz", "12"}, {"EmptySz", ""}, {"NoNul", "xyz"}, {"InnerNul", "ab"}, {"Dw", "default"}, {"Missing", "default"},
    };
    for (const TextCase& c : texts) {
        std::string text = "default";
        key.ReadString(c.name, text);
        EXPECT_EQ(text, c.expected) << c.name;
    }

    RegBinaryValue<2> two;
    // Starts from 99 so that the 0 afterwards proves the read of an empty value set the count.
    // Next, two bytes fill the record of two exactly, which is still accepted.
    two.count = 99;
    key.ReadBinary("EmptyBin", &two);
    EXPECT_EQ(two.count, 0u);
    key.ReadBinary("Bin", &two);
    EXPECT_EQ(two.count, 2u);
    EXPECT_EQ(two.bytes[1], 2);
    RegBinaryValue<1> one;
    // Both fields get marks that the stored data does not contain, so a refused read that had
    // changed either one would show.
    one.count = 42;
    one.bytes[0] = 0xAA;
    key.ReadBinary("Bin", &one);  // longer than the record: refused
    EXPECT_EQ(one.count, 42u);
    EXPECT_EQ(one.bytes[0], 0xAA);
    key.ReadBinary("Sz", &one);
    EXPECT_EQ(one.count, 42u);
}

TEST_F(RegistryKeyTest, OpeningCreatesAndAFailedOpenLeavesNoKey) {
    {
        // Nothing in this test has made the path before, so opening it has to create it. The
        // wrapper is closed before reg::Key looks for the same path.
        CRegistryKey key(HKEY_CURRENT_USER, "Software\\Fresh\\Key", 1);
        EXPECT_TRUE(key.IsOpen());
    }
    EXPECT_TRUE(reg::Key(HKEY_CURRENT_USER, "Software\\Fresh\\Key", reg::kRead).IsOpen());

    // With the machine part of the store unwritable the open below fails. The object then stays
    // usable but empty: no root, no path, no access, writes that return an error and reads that
    // leave the caller's value alone.
    home.MakeMachineUnwritable();
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath, 3);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.GetRoot(), HKEY_NONE);
    EXPECT_EQ(key.GetPath(), "");
    EXPECT_EQ(key.GetAccess(), 0);
    EXPECT_NE(key.WriteDword("X", 1), 0);
    EXPECT_NE(key.WriteString("X", "y"), 0);
    std::uint32_t v = 3;
    // The same result as for a missing value, so a caller that must tell the two apart has to ask
    // IsOpen.
    EXPECT_EQ(key.ReadDword("X", &v), 4);
    EXPECT_EQ(v, 3u);
    std::string text = "kept";
    key.ReadString("X", text);
    EXPECT_EQ(text, "kept");
}

TEST(ColumnWidths, TheRecordIsCheckedBeforeUse) {
    // The record is a 4-byte count followed by 4 bytes for each width: 4 + 3 * 4 = 16.
    std::string record = PackColumnWidths({120, 40, 200});
    EXPECT_EQ(record.size(), 16u);
    std::vector<std::int32_t> widths = {1};
    EXPECT_TRUE(UnpackColumnWidths(record, 3, &widths));
    EXPECT_EQ(widths, (std::vector<std::int32_t>{120, 40, 200}));

    struct Case {
        std::string record;
        int columns;
    };
    // The count in the record must equal the caller's columns and the length must fit exactly. In
    // the case with 0x3FFFFFFF both counts agree, so only the length can refuse it: 4 + 4 *
    // 0x3FFFFFFF is 2^32, which wraps to 0 in 32-bit arithmetic.
    const Case refused[] = {
        {record, 4},                                 // saved with another number of columns
        {record.substr(0, 15), 3},                   // cut short
        {record + "x", 3},                           // one byte too many
        {record.substr(0, 3), 0},                    // not even a count
        {std::string("\xFF\xFF\xFF\x3F", 4), 0x3FFFFFFF},  // a count far beyond the bytes
        {"", 0},
    };
    for (const Case& c : refused) {
        // Set afresh for each case, to show that a refused record leaves the caller's widths as
        // they were.
        widths = {1};
        EXPECT_FALSE(UnpackColumnWidths(c.record, c.columns, &widths)) << c.record.size();
        EXPECT_EQ(widths, (std::vector<std::int32_t>{1}));
    }
    // A record of no columns is valid as long as its count is there, unlike the empty string
    // above, and it clears the widths left from the loop.
    EXPECT_TRUE(UnpackColumnWidths(PackColumnWidths({}), 0, &widths));
    EXPECT_TRUE(widths.empty());
}
