/*
 * Derives a pack's state from its pointer, capacity and length, so that the test functions need to
 * read only one field. MovePackBytes relies on both states being current, edits the two lengths
 * and then derives both states again.
 */
#include "RawPackState.h"

#include <algorithm>
#include <cstring>

void UpdatePackState(RawPack* pack) {
    if (!pack) return;
    if (!pack->Data || pack->Capacity == 0) {
        pack->Data = nullptr;
        pack->Capacity = 0;
        pack->Length = 0;
        pack->State = RAWPACK_NO_BUFFER;
    } else if (pack->Length > pack->Capacity) {
        // The clamped state lasts for one update: 9 bytes in a capacity of 8 become 8, and a
        // second call finds 8 equal to 8 and reports full. Until then PackHasData answers 0.
        pack->Length = pack->Capacity;
        pack->State = RAWPACK_CLAMPED;
    } else if (pack->Length == pack->Capacity) {
        pack->State = RAWPACK_FULL;
    } else if (pack->Length == 0) {
        pack->State = RAWPACK_EMPTY;
    } else {
        pack->State = RAWPACK_PARTLY;
    }
}

int PackHasData(const RawPack* pack) {
    return pack && (pack->State == RAWPACK_PARTLY || pack->State == RAWPACK_FULL) ? 1 : 0;
}

int PackIsFull(const RawPack* pack) { return pack && pack->State == RAWPACK_FULL ? 1 : 0; }

int IsBufExist(const RawPack* pack) { return pack && pack->State != RAWPACK_NO_BUFFER ? 1 : 0; }

int PackIsEmpty(const RawPack* pack) { return pack && pack->State == RAWPACK_EMPTY ? 1 : 0; }

uint32_t MovePackBytes(RawPack* to, RawPack* from, int64_t max) {
    if (!to || !from || max <= 0 || !PackHasData(from) || !IsBufExist(to) || !to->Data) return 0;
    if (to->Length >= to->Capacity) return 0;
    const uint64_t room = to->Capacity - to->Length;
    const uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(max), from->Length, room});
    if (n == 0) return 0;
    std::memcpy(to->Data + to->Length, from->Data, n);
    to->Length += static_cast<uint32_t>(n);
    // The kept tail can overlap its new place, so this must be memmove.
    std::memmove(from->Data, from->Data + n, from->Length - n);
    from->Length -= static_cast<uint32_t>(n);
    UpdatePackState(to);
    UpdatePackState(from);
    return static_cast<uint32_t>(n);
}
