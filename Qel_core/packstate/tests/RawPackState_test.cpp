/*
 * Checks the state rule and the byte move on packs laid over vectors that each test owns. The
 * state does not follow the length by itself, so a test that sets a length by hand calls
 * UpdatePackState before it asks anything. Moves are judged by the bytes left in the vectors as
 * well as by the returned counts.
 */
#include "RawPackState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The pack borrows the vector's memory, so the vector must outlive it and keep its size. The
// length goes in unchecked, which lets a case start with 9 bytes in a buffer of 8 and see the
// clamp.
RawPack Pack(std::vector<uint8_t>& storage, uint32_t length) {
    RawPack p{};
    p.Data = storage.empty() ? nullptr : storage.data();
    p.Capacity = static_cast<uint32_t>(storage.size());
    p.Length = length;
    UpdatePackState(&p);
    return p;
}

TEST(RawPackState, StateFollowsLengthAndCapacity) {
    struct Case {
        uint32_t capacity, length, wantLength;
        int32_t state;
    } cases[] = {
        {0, 5, 0, RAWPACK_NO_BUFFER}, {8, 0, 0, RAWPACK_EMPTY},   {8, 3, 3, RAWPACK_PARTLY},
        {8, 8, 8, RAWPACK_FULL},      {8, 9, 8, RAWPACK_CLAMPED},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> storage(c.capacity);
        RawPack p = Pack(storage, c.length);
        EXPECT_EQ(p.State, c.state) << c.capacity << "/" << c.length;
        EXPECT_EQ(p.Length, c.wantLength) << c.capacity << "/" << c.length;
    }
    RawPack dangling{};
    uint8_t byte = 0;
    dangling.Data = &byte;  // a buffer of capacity 0 is no buffer
    dangling.Length = 1;
    UpdatePackState(&dangling);
    EXPECT_EQ(dangling.Data, nullptr);
    EXPECT_EQ(dangling.Length, 0u);
    EXPECT_FALSE(IsBufExist(&dangling));
}

TEST(RawPackState, TestsReadTheState) {
    std::vector<uint8_t> storage(4);
    RawPack p = Pack(storage, 4);
    EXPECT_TRUE(PackHasData(&p));
    EXPECT_TRUE(PackIsFull(&p));
    p.Length = 0;
    UpdatePackState(&p);
    EXPECT_FALSE(PackHasData(&p));
    EXPECT_TRUE(PackIsEmpty(&p));
    EXPECT_TRUE(IsBufExist(&p));
    EXPECT_FALSE(PackHasData(nullptr));
}

TEST(RawPackState, MoveTakesFromTheFrontAndAppends) {
    std::vector<uint8_t> a(6), b(10);
    std::memcpy(a.data(), "abcdef", 6);
    std::memcpy(b.data(), "XY", 2);
    RawPack from = Pack(a, 6), to = Pack(b, 2);

    EXPECT_EQ(MovePackBytes(&to, &from, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), to.Length), "XYabcd");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data()), from.Length), "ef");
    EXPECT_EQ(from.State, RAWPACK_PARTLY);

    // Limited by the room left in `to`.
    std::memcpy(a.data() + 2, "ghij", 4);
    from.Length = 6;
    UpdatePackState(&from);
    // Six bytes wait and `to` holds 6 of 10, so the room of 4 decides, not the 100: "efgh" goes
    // and "ij" stays.
    EXPECT_EQ(MovePackBytes(&to, &from, 100), 4u);
    EXPECT_EQ(to.State, RAWPACK_FULL);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data()), from.Length), "ij");

    // Into a full pack nothing moves and both states stay.
    EXPECT_EQ(MovePackBytes(&to, &from, 100), 0u);
    EXPECT_EQ(to.State, RAWPACK_FULL);
    EXPECT_EQ(from.State, RAWPACK_PARTLY);
}

TEST(RawPackState, MoveRefusesWhatItCannotDo) {
    std::vector<uint8_t> a(4), b(4), none;
    // `empty` and `full` share the storage `a`, which works because each move below is refused and
    // writes nothing.
    RawPack empty = Pack(a, 0), to = Pack(b, 0), noBuffer = Pack(none, 0), full = Pack(a, 4);
    EXPECT_EQ(MovePackBytes(&to, &empty, 4), 0u);
    EXPECT_EQ(MovePackBytes(&noBuffer, &full, 4), 0u);
    EXPECT_EQ(MovePackBytes(&to, &full, 0), 0u);
    EXPECT_EQ(MovePackBytes(&to, &full, -1), 0u);
    EXPECT_EQ(MovePackBytes(nullptr, &full, 4), 0u);
    EXPECT_EQ(full.Length, 4u);
}

}  // namespace
