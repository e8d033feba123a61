/* Media records shared by the engine, the codec plug-ins and the stream reader.
 *
 * Plain packed C structs (no padding, little-endian) with fixed sizes and offsets. Fields of a
 * packed record are read and written by value (memcpy or plain assignment), never through a
 * pointer or reference to the field itself.
 */
#ifndef CORVASSO_MEDIA_RECORDS_H
#define CORVASSO_MEDIA_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifndef CORVASSO_STATIC_ASSERT
#ifdef __cplusplus
#define CORVASSO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define CORVASSO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#endif

#pragma pack(push, 1)

/* Tag texts of one title (a stream title, or the tags written into an output). Each text is
 * zero-terminated inside its 260 bytes. */
typedef struct TagInfo {
    char Title[260];          /*    0 */
    char Author[260];         /*  260 */
    char Album[260];          /*  520 */
    char Year[260];           /*  780 */
    char Description[260];    /* 1040 */
    char Reserved1300[260];   /* 1300 not used */
    uint8_t GenreId;          /* 1560 */
    uint8_t Reserved1561;     /* 1561 not used */
    uint8_t Track;            /* 1562 */
    char Copyright[260];      /* 1563 */
    char Reserved1823[520];   /* 1823 not used */
} TagInfo;

CORVASSO_STATIC_ASSERT(sizeof(TagInfo) == 2343, "TagInfo is 2343 bytes");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, Title) == 0, "TagInfo.Title");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, Author) == 260, "TagInfo.Author");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, Album) == 520, "TagInfo.Album");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, Year) == 780, "TagInfo.Year");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, Description) == 1040, "TagInfo.Description");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, GenreId) == 1560, "TagInfo.GenreId");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, Track) == 1562, "TagInfo.Track");
CORVASSO_STATIC_ASSERT(offsetof(TagInfo, Copyright) == 1563, "TagInfo.Copyright");

/* One ASF index record, 19 bytes.
 *
 * `Next` is a 32-bit slot: the record lives inside fixed-size records (the `AsfIndexInfo` of the
 * stream reader's open record) whose sizes cannot grow, so a 64-bit address does not fit. The
 * engine, which owns the lists, keeps a 32-bit handle of its own there (for example an index into
 * its table of records), never a raw pointer. The stream reader writes 0. */
typedef struct IndexRecord {
    uint8_t Kind;             /*  0 */
    uint16_t StreamNumber;    /*  1 */
    uint32_t TimeStamp;       /*  3 time stamp in ms */
    uint32_t Offset;          /*  7 packet number */
    uint32_t PacketCount;     /* 11 */
    uint32_t Next;            /* 15 32-bit handle slot, see above */
} IndexRecord;

CORVASSO_STATIC_ASSERT(sizeof(IndexRecord) == 19, "IndexRecord is 19 bytes");
CORVASSO_STATIC_ASSERT(offsetof(IndexRecord, Kind) == 0, "IndexRecord.Kind");
CORVASSO_STATIC_ASSERT(offsetof(IndexRecord, StreamNumber) == 1, "IndexRecord.StreamNumber");
CORVASSO_STATIC_ASSERT(offsetof(IndexRecord, TimeStamp) == 3, "IndexRecord.TimeStamp");
CORVASSO_STATIC_ASSERT(offsetof(IndexRecord, Offset) == 7, "IndexRecord.Offset");
CORVASSO_STATIC_ASSERT(offsetof(IndexRecord, PacketCount) == 11, "IndexRecord.PacketCount");
CORVASSO_STATIC_ASSERT(offsetof(IndexRecord, Next) == 15, "IndexRecord.Next");

/* Index data of one stream inside `AsfIndexInfo`, 51 bytes. */
typedef struct AsfStreamIndex {
    uint16_t StreamNumber;    /*  0 */
    uint32_t IndexEntryCount; /*  2 number of index entries */
    uint8_t Reserved6[20];    /*  6 not used */
    uint16_t MaxPacketSpan;   /* 26 largest packet span of an entry */
    IndexRecord LastRecord;   /* 28 the last index record seen */
    uint32_t ListHead;        /* 47 head of the stream's list of index records: a 32-bit handle
                                    slot, as `IndexRecord.Next` */
} AsfStreamIndex;

CORVASSO_STATIC_ASSERT(sizeof(AsfStreamIndex) == 51, "AsfStreamIndex is 51 bytes");
CORVASSO_STATIC_ASSERT(offsetof(AsfStreamIndex, StreamNumber) == 0, "AsfStreamIndex.StreamNumber");
CORVASSO_STATIC_ASSERT(offsetof(AsfStreamIndex, IndexEntryCount) == 2, "AsfStreamIndex.IndexEntryCount");
CORVASSO_STATIC_ASSERT(offsetof(AsfStreamIndex, MaxPacketSpan) == 26, "AsfStreamIndex.MaxPacketSpan");
CORVASSO_STATIC_ASSERT(offsetof(AsfStreamIndex, LastRecord) == 28, "AsfStreamIndex.LastRecord");
CORVASSO_STATIC_ASSERT(offsetof(AsfStreamIndex, ListHead) == 47, "AsfStreamIndex.ListHead");

/* The ASF index data of one output, 864 bytes. Its size is fixed (it sits inside the stream
 * reader's open record), so its two links are 32-bit handle slots as described at `IndexRecord`. */
typedef struct AsfIndexInfo {
    uint32_t DataPacketCount;      /*   0 */
    uint8_t Reserved4[8];          /*   4 counters without a fixed meaning */
    uint32_t PlayDurationMs;       /*  12 */
    uint8_t Reserved16[16];        /*  16 counters without a fixed meaning */
    AsfStreamIndex Streams[16];    /*  32 */
    uint8_t Reserved848[8];        /* 848 not used */
    uint32_t UnknownStreamPackets; /* 856 packets of unknown streams */
    uint32_t NextSegment;          /* 860 link to the next segment's record: 32-bit handle slot */
} AsfIndexInfo;

CORVASSO_STATIC_ASSERT(sizeof(AsfIndexInfo) == 864, "AsfIndexInfo is 864 bytes");
CORVASSO_STATIC_ASSERT(offsetof(AsfIndexInfo, DataPacketCount) == 0, "AsfIndexInfo.DataPacketCount");
CORVASSO_STATIC_ASSERT(offsetof(AsfIndexInfo, PlayDurationMs) == 12, "AsfIndexInfo.PlayDurationMs");
CORVASSO_STATIC_ASSERT(offsetof(AsfIndexInfo, Streams) == 32, "AsfIndexInfo.Streams");
CORVASSO_STATIC_ASSERT(offsetof(AsfIndexInfo, UnknownStreamPackets) == 856, "AsfIndexInfo.UnknownStreamPackets");
CORVASSO_STATIC_ASSERT(offsetof(AsfIndexInfo, NextSegment) == 860, "AsfIndexInfo.NextSegment");

#pragma pack(pop)

#endif /* CORVASSO_MEDIA_RECORDS_H */
