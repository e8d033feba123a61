/* The boundary between the engine (and the GUI) and the stream-reader library Qxfilter03.
 *
 * The GUI loads "Qxfilter03.dll" (libQxfilter03.so in the program folder), binds the entry points
 * below by name into a `StreamReaderApi` and hands the table to the engine. Every entry point is
 * a plain C function. Records are packed C structs; their fields are read and written by value
 * (memcpy or plain assignment), never through a pointer or reference to a field.
 *
 * Threads: `Filter_Create`, `Filter_Read` and `Filter_Delete` may be called from any thread, one
 * connection from one thread at a time; `Filter_Reset` from any thread at any time. The playlist
 * functions keep one open playlist per calling thread.
 */
#ifndef CORVASSO_STREAM_READER_H
#define CORVASSO_STREAM_READER_H

#include <stddef.h>
#include <stdint.h>

#include "MediaRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* The open record, 17915 bytes. The caller clears it, sets the range, division flag and skip,
 * passes it to `Filter_Create`, keeps it with the connection and passes it to every
 * `Filter_Read`; the reader fills the other named fields. Bytes 4..13623 are the `ReaderInfo`
 * that the engine hands on to the GUI. */
typedef struct StreamOpenRecord {
    int32_t IcyStream;            /*     0 nonzero: an ICY (SHOUTcast/Icecast) stream */
    uint8_t Reserved4[4];         /*     4 not used */
    char StationName[260];        /*     8 ICY station name (icy-name), zero-terminated, UTF-8 */
    uint8_t Reserved268[13360];   /*   268 not used */
    int32_t NewTitle;             /* 13628 1: a new stream title begins after the bytes of this
                                             read; the engine clears it */
    TagInfo Title;                /* 13632 that title (`Title.Title`, UTF-8) */
    int32_t EndOfStream;          /* 15975 1 once the last byte of the stream was delivered */
    uint64_t RangeStart;          /* 15979 in: first byte wanted; out: first byte served */
    uint64_t RangeEnd;            /* 15987 in: end of the range (exclusive), 0 = to the end;
                                             out: the end served, 0 = to the end */
    int32_t HttpFile;             /* 15995 nonzero: an HTTP file answer (not ICY) */
    uint32_t ContentLength;       /* 15999 size of the resource in bytes, 0 when unknown or when
                                             it does not fit in 32 bits */
    int32_t ReadError;            /* 16003 a `StreamReaderError`, nonzero once the connection
                                             failed for good (see below) */
    uint64_t ContentLength64;     /* 16007 size of the resource in bytes, 0 when unknown; the
                                             reader's own field beside `ContentLength`, which
                                             stays 0 for sizes of 4 GiB and more */
    uint8_t Reserved16015[760];   /* 16015 not used */
    char ContentType[256];        /* 16775 the server's Content-Type, zero-terminated */
    int32_t StreamKind;           /* 17031 17, 18, 20 Windows Media, 21 RealMedia; 0 for HTTP */
    uint8_t Reserved17035[4];     /* 17035 not used */
    AsfIndexInfo AsfIndex;        /* 17039 index data of what was read so far (Windows Media) */
    int32_t IcyCodec;             /* 17903 ICY codec: `STREAM_ICY_CODEC_*` */
    int32_t DivisionFlag;         /* 17907 set by the engine: 1 when the output may be divided */
    int32_t SkipMs;               /* 17911 set by the engine: milliseconds to skip */
} StreamOpenRecord;

#pragma pack(pop)

CORVASSO_STATIC_ASSERT(sizeof(StreamOpenRecord) == 17915, "StreamOpenRecord is 17915 bytes");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, IcyStream) == 0, "IcyStream");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, StationName) == 8, "StationName");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, NewTitle) == 13628, "NewTitle");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, Title) == 13632, "Title");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, EndOfStream) == 15975, "EndOfStream");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, RangeStart) == 15979, "RangeStart");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, RangeEnd) == 15987, "RangeEnd");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, HttpFile) == 15995, "HttpFile");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, ContentLength) == 15999, "ContentLength");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, ReadError) == 16003, "ReadError");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, ContentLength64) == 16007, "ContentLength64");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, ContentType) == 16775, "ContentType");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, StreamKind) == 17031, "StreamKind");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, AsfIndex) == 17039, "AsfIndex");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, IcyCodec) == 17903, "IcyCodec");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, DivisionFlag) == 17907, "DivisionFlag");
CORVASSO_STATIC_ASSERT(offsetof(StreamOpenRecord, SkipMs) == 17911, "SkipMs");

/* The size of the resource an open record describes: the 64-bit field when the reader set it,
 * else the 32-bit one; 0 when unknown. */
static inline uint64_t StreamOpenRecordLength(const StreamOpenRecord* record) {
    const uint64_t wide = record->ContentLength64;
    return wide != 0 ? wide : (uint64_t)record->ContentLength;
}

/* The part of the open record the engine hands on to the GUI. */
#define STREAM_READER_INFO_OFFSET 4
#define STREAM_READER_INFO_SIZE 13620

/* ICY codec values in `IcyCodec`. */
#define STREAM_ICY_CODEC_MP3 0
#define STREAM_ICY_CODEC_AAC 1
#define STREAM_ICY_CODEC_OGG 2

/* Reader error codes: the `out` cell of `Filter_Create` and the open record's `ReadError`.
 *
 * `ReadError` is the reader's own field in the record's free bytes. It stays 0 while the
 * connection is sound. When a connection fails for good (it dropped and could not be resumed,
 * a resumed request was answered with another range, the server went silent past the server
 * time-out) `Filter_Read` delivers what was buffered and then returns 0 with `ReadError` set and
 * `EndOfStream` left 0. The engine treats a 0-byte read with `ReadError` set as a failed read of
 * its source, never as the end of the stream. After `Filter_Reset` reads return 0 with neither
 * field set. */
typedef enum StreamReaderError {
    STREAM_READER_OK = 0,
    STREAM_READER_ERR_ARGUMENT = 1,      /* null or malformed argument */
    STREAM_READER_ERR_SCHEME = 2,        /* not a network address (plain path, file://, other) */
    STREAM_READER_ERR_UNSUPPORTED = 3,   /* rtsp://, pnm://, mmst:// and mmsu:// are not read */
    STREAM_READER_ERR_CONNECT = 4,       /* host not found or connection refused */
    STREAM_READER_ERR_TIMEOUT = 5,       /* connection or server time-out */
    STREAM_READER_ERR_HTTP_STATUS = 6,   /* the server answered with an error status */
    STREAM_READER_ERR_AUTH = 7,          /* credentials missing or refused */
    STREAM_READER_ERR_RANGE = 8,         /* the server did not serve the range asked for */
    STREAM_READER_ERR_TLS = 9,           /* the TLS peer could not be verified */
    STREAM_READER_ERR_DROPPED = 10,      /* the connection dropped and could not be resumed */
    STREAM_READER_ERR_ABORTED = 11,      /* aborted by `Filter_Reset` */
    STREAM_READER_ERR_PROTOCOL = 12,     /* malformed answer */
    STREAM_READER_ERR_REDIRECT = 13      /* more than 10 redirects, or one to another scheme */
} StreamReaderError;

/* The most bytes one `Filter_Read` delivers, except for ICY streams. */
#define STREAM_READER_MAX_READ 8192

/* Size of a playlist item buffer, terminator included. */
#define STREAM_READER_ITEM_SIZE 8704

/* `Playlist_Create` results. */
#define PLAYLIST_CREATED 128          /* read as a playlist (it may have no items) */
#define PLAYLIST_ERR_ARGUMENT 1       /* null text or unknown mode */
#define PLAYLIST_ERR_READ 2           /* file or page could not be read, or it is too large */
#define PLAYLIST_ERR_NOT_A_LIST 3     /* binary content, or no playlist format recognised */

/* `kind` of `Playlist_Create`: the list holds RealMedia items (rtsp:// or pnm://). */
#define PLAYLIST_KIND_REALMEDIA 164

/* Credential callback (registered by the GUI with `Filter_RegGetAuthInfo`). Called on a reader
 * thread when a server or proxy answers 401 or 407, with the bare host name (no port, no user
 * information). `user` and `password` are buffers of STREAM_READER_AUTH_TEXT_SIZE bytes to fill
 * with zero-terminated texts. Returns 1 when it answered, 0 when the user declined, -1 for a null
 * argument. It may block while the user answers. The reader asks once per host and keeps the
 * answer while connections to that host are open (the segments of one download) and a short
 * while after; it never sends it to another host and never traces it. */
#define STREAM_READER_AUTH_TEXT_SIZE 260
typedef int (*StreamReaderAuthCallback)(const char* host, char* user, char* password);

/* Trace relay (registered by the engine with `Playlist_RegTrace`): one line with a level
 * (1 error, 2 warning, 4 key, 5 debug). The reader's lines begin "STREAM READER Trace: ". */
typedef void (*StreamReaderTraceCallback)(int level, const char* text);

/* An MP3 decoder's `Codec_ReadInfo` (data, size, `AudInfo`*, `VadInfo`*) -> codec result,
 * registered by the engine for SHOUTcast connections. The reader keeps it. */
typedef int (*StreamReaderVadCallback)(const uint8_t* data, int size, void* audInfo, void* vadInfo);

/* Entry points (exported under these names). */

/* Opens `url` (http://, https://, mms:// or mmsh://) with the range of `record` (bytes; for
 * mms:// and mmsh:// play times in 100-ns units, with stream kind 20 and no content length). Returns once connected and
 * 16384 bytes are buffered (enough for the probe's reads), or the stream ended, or the server
 * time-out passed; null on failure. `*out` (when given) receives a `StreamReaderError`. May block
 * while the credential callback asks the user. */
typedef void* (*Filter_CreateFn)(const char* url, StreamOpenRecord* record, int* out);

/* Moves buffered bytes into `buffer`; never waits for the network. Returns the bytes delivered
 * (at most `max`, and at most STREAM_READER_MAX_READ unless the stream is ICY), 0 when nothing
 * is there. Sets `NewTitle` and `Title` on the read whose bytes end the old title, `EndOfStream`
 * after the last byte, `ReadError` when the connection failed for good. */
typedef int (*Filter_ReadFn)(void* handle, StreamOpenRecord* record, uint8_t* buffer, int max);

/* Closes the connection and clears `*handle`. */
typedef void (*Filter_DeleteFn)(void** handle);

/* Aborts every open connection: their reads return 0 without `EndOfStream`; connections made
 * afterwards work. Also forgets every credential kept. */
typedef void (*Filter_ResetFn)(void);

typedef void (*Filter_RegGetAuthInfoFn)(StreamReaderAuthCallback callback);
typedef void (*Filter_RegGetVADInfoFn)(StreamReaderVadCallback callback);

/* Mode 0: `text` is a playlist file or URL (ASX, WAX, WVX, WMX, WPL, SMIL, SMI, RAM, M3U, M3U8,
 * PLS, URL shortcut, [Reference] metafile); `*length` receives the number of items.
 * Mode 1: `text` is a web page's http:// or https:// address; the items are the media, playlist
 * and mms/rtsp/pnm links it holds; `*length` is an input and is not changed.
 * `*kind` receives PLAYLIST_KIND_REALMEDIA when an item is rtsp:// or pnm://, else 0.
 * Items are absolute and distinct, at most 1024. Returns PLAYLIST_CREATED or a PLAYLIST_ERR_*. */
typedef int (*Playlist_CreateFn)(const char* text, int mode, int* length, int* kind);

/* Ends the calling thread's playlist (also after a failed create). */
typedef void (*Playlist_DestroyFn)(void);

/* Writes the next item (zero-terminated, at most STREAM_READER_ITEM_SIZE bytes with the
 * terminator); returns nonzero while it wrote one. */
typedef int (*Playlist_FindNextItemFn)(char item[STREAM_READER_ITEM_SIZE]);

typedef void (*Playlist_RegTraceFn)(StreamReaderTraceCallback callback);

/* Stream-reader preferences: the connection time-out (connect to the server) and the server
 * time-out (the server stays silent) in seconds; a value of 0 or less keeps the current one.
 * The defaults are 20 and 20 seconds. The GUI calls it with its ConnectionTimeout and
 * ServerTimeout settings; connections opened afterwards use the new values. */
#define STREAM_READER_DEFAULT_TIMEOUT_SECONDS 20
typedef void (*Filter_SetTimeoutsFn)(int connectionSeconds, int serverSeconds);

#pragma pack(push, 1)

/* The stream-reader table in the order the engine keeps it: the library handle and ten entry
 * points. With 64-bit pointers it is 88 bytes (44 with 32-bit ones; 4 bytes more per slot). */
typedef struct StreamReaderApi {
    void* Module;
    Playlist_CreateFn PlaylistCreate;
    Playlist_DestroyFn PlaylistDestroy;
    Playlist_FindNextItemFn PlaylistFindNextItem;
    Playlist_RegTraceFn PlaylistRegTrace;
    Filter_CreateFn FilterCreate;
    Filter_ReadFn FilterRead;
    Filter_DeleteFn FilterDelete;
    Filter_ResetFn FilterReset;
    Filter_RegGetAuthInfoFn FilterRegGetAuthInfo;
    Filter_RegGetVADInfoFn FilterRegGetVADInfo;
} StreamReaderApi;

#pragma pack(pop)

CORVASSO_STATIC_ASSERT(sizeof(StreamReaderApi) == 11 * sizeof(void*), "StreamReaderApi slots");

#ifdef __cplusplus
}
#endif

#endif /* CORVASSO_STREAM_READER_H */
