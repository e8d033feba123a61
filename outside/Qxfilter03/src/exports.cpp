// The entry points of the stream-reader library (C linkage, exported by name).
#include <atomic>
#include <cstring>
#include <memory>
#include <type_traits>
#include <string>

#include "StreamReader.h"
#include "connection.h"
#include "credentials.h"
#include "mms.h"
#include "playlist.h"
#include "prefs.h"
#include "text.h"
#include "trace.h"
#include "url.h"
#include "webpage.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the library is built with hidden symbols.
#define QXF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using qxf::Scheme;

// Enough for the engine's probe: two reads of STREAM_READER_MAX_READ bytes.
constexpr size_t kProbeBytes = 2 * STREAM_READER_MAX_READ;

constexpr int32_t kStreamKindWindowsMedia = 20;

std::atomic<StreamReaderVadCallback> g_vad{nullptr};

// What a handle of `Filter_Create` points to: one connection of either kind.
struct ReaderHandle {
    // Exactly one of the two is set, and only after its Open succeeded. Filter_Read relies on
    // this: it tests mms and otherwise dereferences http without a check.
    std::unique_ptr<qxf::Connection> http;
    std::unique_ptr<qxf::MmsConnection> mms;
};

// Writes a field by byte offset, and memcpy makes this independent of alignment. T must have the
// exact width of the field, so callers name it: a bare 0 would be deduced as int and write only 4
// bytes of an 8-byte field.
template <typename T>
void Put(StreamOpenRecord* record, size_t offset, T value) {
    std::memcpy(reinterpret_cast<char*>(record) + offset, &value, sizeof value);
}

// The counterpart of Put, with the same demand that T match the field's width.
template <typename T>
T Get(const StreamOpenRecord* record, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(record) + offset, sizeof value);
    return value;
}

// Cutting to width - 1 leaves room for a terminator, and clearing the whole field first removes
// any longer text from before. "abc" in a field of width 8 becomes 3 letters and 5 zero bytes. The
// width must be at least 1.
void PutText(StreamOpenRecord* record, size_t offset, size_t width, const std::string& text) {
    std::string cut = qxf::CutUtf8(text, width - 1);
    char* field = reinterpret_cast<char*>(record) + offset;
    std::memset(field, 0, width);
    std::memcpy(field, cut.data(), cut.size());
}

// The calling thread's open playlist.
struct PlaylistState {
    std::vector<std::string> items;
    // Index of the item that Playlist_FindNextItem hands out next; it equals items.size() once all
    // were taken.
    size_t next = 0;
    void Clear() {
        items.clear();
        next = 0;
    }
};
// Initial-exec, as the library is loaded at run time: a small static slot instead of a dynamic TLS
// block (which LeakSanitizer's thread walk trips over while other threads live on at exit).
__attribute__((tls_model("initial-exec"))) thread_local PlaylistState t_playlist;

// The shared failure exit: it reports the error both through `out` and in the record, skipping
// whichever is null, and returns null so that callers can return its result directly.
void* FailCreate(StreamOpenRecord* record, int* out, int error) {
    if (out != nullptr) *out = error;
    if (record != nullptr) Put<int32_t>(record, offsetof(StreamOpenRecord, ReadError), error);
    return nullptr;
}

// A Windows Media stream over mms:// or mmsh://. For a time range (100-ns units) the content
// length stays 0: the engine's byte counts cannot be held against times.
void* CreateMms(const std::string& address, StreamOpenRecord* record, int* out) {
    qxf::MmsRequest request;
    request.url = address;
    request.start_100ns = Get<uint64_t>(record, offsetof(StreamOpenRecord, RangeStart));
    request.end_100ns = Get<uint64_t>(record, offsetof(StreamOpenRecord, RangeEnd));
    // An end of 0 means no limit and passes. Otherwise the end is exclusive: start and end both at
    // 50000000 (5 seconds) would be an empty range and are refused.
    if (request.end_100ns != 0 && request.end_100ns <= request.start_100ns)
        return FailCreate(record, out, STREAM_READER_ERR_RANGE);
    // Held by a unique_ptr, so the early return after a failed Open also destroys the connection.
    auto connection = std::make_unique<qxf::MmsConnection>(request);
    int error = connection->Open(kProbeBytes);
    if (error != 0) return FailCreate(record, out, error);
    qxf::MmsInfo info = connection->Info();
    // From here on the record is filled for a successful open. StationName and the two range
    // fields are not written on this path and keep what the caller put there.
    Put<int32_t>(record, offsetof(StreamOpenRecord, IcyStream), 0);
    Put<int32_t>(record, offsetof(StreamOpenRecord, NewTitle), 0);
    Put<int32_t>(record, offsetof(StreamOpenRecord, EndOfStream), 0);
    Put<int32_t>(record, offsetof(StreamOpenRecord, HttpFile), 0);
    bool ranged = request.start_100ns != 0 || request.end_100ns != 0;
    Put<uint32_t>(record, offsetof(StreamOpenRecord, ContentLength), ranged ? 0 : info.length);
    Put<uint64_t>(record, offsetof(StreamOpenRecord, ContentLength64), ranged ? 0 : info.length);
    Put<int32_t>(record, offsetof(StreamOpenRecord, ReadError), 0);
    PutText(record, offsetof(StreamOpenRecord, ContentType), sizeof(StreamOpenRecord::ContentType),
            "application/vnd.ms.wms-hdr.asfv1");
    Put<int32_t>(record, offsetof(StreamOpenRecord, StreamKind), kStreamKindWindowsMedia);
    // Starts the index at zero; ReadMms then carries it from read to read through the record.
    AsfIndexInfo index;
    std::memset(&index, 0, sizeof index);
    std::memcpy(reinterpret_cast<char*>(record) + offsetof(StreamOpenRecord, AsfIndex), &index, sizeof index);
    Put<int32_t>(record, offsetof(StreamOpenRecord, IcyCodec), 0);
    if (out != nullptr) *out = STREAM_READER_OK;
    auto handle = std::make_unique<ReaderHandle>();
    handle->mms = std::move(connection);
    // Ownership passes to the caller, who must hand the pointer to Filter_Delete.
    return handle.release();
}

// The index lives in the caller's record between calls: it is copied out, given to Read for
// updating, and copied back. The caller must therefore pass the same record, with this field
// unchanged, to successive reads.
int ReadMms(qxf::MmsConnection& connection, StreamOpenRecord* record, uint8_t* buffer, int max) {
    AsfIndexInfo index;
    if (record != nullptr)
        std::memcpy(&index, reinterpret_cast<const char*>(record) + offsetof(StreamOpenRecord, AsfIndex), sizeof index);
    // Without a record the local index was never filled, so Read gets a null pointer in its place.
    qxf::MmsReadResult r = connection.Read(buffer, static_cast<size_t>(max), record != nullptr ? &index : nullptr);
    if (record != nullptr) {
        std::memcpy(reinterpret_cast<char*>(record) + offsetof(StreamOpenRecord, AsfIndex), &index, sizeof index);
        // The flags are only raised here; a read without an end or error leaves the earlier values
        // standing.
        if (r.end) Put<int32_t>(record, offsetof(StreamOpenRecord, EndOfStream), 1);
        if (r.error != 0) Put<int32_t>(record, offsetof(StreamOpenRecord, ReadError), r.error);
    }
    return static_cast<int>(r.bytes);
}

}  // namespace

// Opens the address and returns a handle, or null with the error in `out` and the record. The
// record works both ways: the caller sets the range fields before the call, and the answer's
// properties are written into it afterwards. The call blocks in Open until the probe bytes are
// buffered, the transfer is over or a time-out passed.
QXF_EXPORT void* Filter_Create(const char* url, StreamOpenRecord* record, int* out) {
    if (url == nullptr || record == nullptr) return FailCreate(record, out, STREAM_READER_ERR_ARGUMENT);
    std::string address(url);
    // The traces use this form without user information; the connection gets the full address.
    std::string shown = qxf::WithoutUserInfo(address);
    Scheme scheme = qxf::SchemeOf(address);
    qxf::Trace(qxf::kTraceKey, "Filter_Create(%s)", shown.c_str());
    if (scheme == Scheme::kMms || scheme == Scheme::kMmsh) return CreateMms(address, record, out);
    if (scheme != Scheme::kHttp && scheme != Scheme::kHttps) {
        // Two different errors let the caller tell a network scheme that is not handled here from
        // an address that is no network address at all.
        if (qxf::IsNetworkScheme(scheme)) {
            qxf::Trace(qxf::kTraceError, "%s: this stream reader reads http://, https://, mms:// and mmsh:// only",
                       shown.c_str());
            return FailCreate(record, out, STREAM_READER_ERR_UNSUPPORTED);
        }
        qxf::Trace(qxf::kTraceError, "%s is no network address", shown.c_str());
        return FailCreate(record, out, STREAM_READER_ERR_SCHEME);
    }
    qxf::EnsureCurlInitialised();
    qxf::OpenRequest request;
    request.url = address;
    request.range_start = Get<uint64_t>(record, offsetof(StreamOpenRecord, RangeStart));
    request.range_end = Get<uint64_t>(record, offsetof(StreamOpenRecord, RangeEnd));
    // Byte positions with an exclusive end: 1000 to 1000 is empty and refused, while 1000 to 0
    // means from 1000 to the end of the resource.
    if (request.range_end != 0 && request.range_end <= request.range_start)
        return FailCreate(record, out, STREAM_READER_ERR_RANGE);
    // A connection to the end of its resource is a download's only one (or its last segment) and
    // is read once a tick: it buffers up to 4 MB between two reads, the segments of a range 512 KB.
    if (request.range_end == 0) request.buffer_capacity = 4096 * 1024;
    auto connection = std::make_unique<qxf::Connection>(request);
    int error = connection->Open(kProbeBytes);
    if (error != 0) return FailCreate(record, out, error);

    qxf::OpenInfo info = connection->Info();
    Put<int32_t>(record, offsetof(StreamOpenRecord, IcyStream), info.icy ? 1 : 0);
    PutText(record, offsetof(StreamOpenRecord, StationName), sizeof(StreamOpenRecord::StationName), info.station);
    Put<int32_t>(record, offsetof(StreamOpenRecord, NewTitle), 0);
    Put<int32_t>(record, offsetof(StreamOpenRecord, EndOfStream), 0);
    // The range actually served replaces the requested one in the same fields, so a caller who
    // still needs the request must keep its own copy.
    Put<uint64_t>(record, offsetof(StreamOpenRecord, RangeStart), info.served_start);
    Put<uint64_t>(record, offsetof(StreamOpenRecord, RangeEnd), info.served_end);
    Put<int32_t>(record, offsetof(StreamOpenRecord, HttpFile), info.icy ? 0 : 1);
    // A resource of 5,000,000,000 bytes does not fit, so the 32-bit field gets 0 and only
    // ContentLength64 carries the size. An unknown total gives 0 in both.
    uint32_t length = info.total && *info.total <= 0xFFFFFFFFull ? static_cast<uint32_t>(*info.total) : 0;
    Put<uint32_t>(record, offsetof(StreamOpenRecord, ContentLength), length);
    // The true length beside the 32-bit field, also when it does not fit in 32 bits.
    Put<uint64_t>(record, offsetof(StreamOpenRecord, ContentLength64), info.total ? *info.total : 0);
    Put<int32_t>(record, offsetof(StreamOpenRecord, ReadError), 0);
    PutText(record, offsetof(StreamOpenRecord, ContentType), sizeof(StreamOpenRecord::ContentType),
            info.content_type);
    Put<int32_t>(record, offsetof(StreamOpenRecord, StreamKind), 0);
    Put<int32_t>(record, offsetof(StreamOpenRecord, IcyCodec), info.icy ? info.icy_codec : 0);
    if (out != nullptr) *out = STREAM_READER_OK;
    auto handle = std::make_unique<ReaderHandle>();
    // The mms pointer stays null, which is how Filter_Read recognises an HTTP handle.
    handle->http = std::move(connection);
    return handle.release();
}

// Returns the number of bytes copied. 0 does not mean the end: it also comes back when nothing is
// buffered yet, after an abort, or for bad arguments. The caller has to look at EndOfStream and
// ReadError in the record to tell these apart.
QXF_EXPORT int Filter_Read(void* handle, StreamOpenRecord* record, uint8_t* buffer, int max) {
    if (handle == nullptr || buffer == nullptr || max <= 0) return 0;
    auto* reader = static_cast<ReaderHandle*>(handle);
    if (reader->mms) return ReadMms(*reader->mms, record, buffer, max);
    qxf::ReadResult r = reader->http->Read(buffer, static_cast<size_t>(max));
    if (record != nullptr) {
        // The returned bytes still belong to the old title, so the new one applies from the next
        // read on. NewTitle is set to 1 but not reset here; the caller has to clear it to notice
        // the following change.
        if (r.new_title) {
            TagInfo tag;
            // The whole tag is replaced, so its other fields become zero. The cleared bytes also
            // terminate the title, which is cut one byte short of the field.
            std::memset(&tag, 0, sizeof tag);
            std::string title = qxf::CutUtf8(r.title, sizeof tag.Title - 1);
            std::memcpy(tag.Title, title.data(), title.size());
            std::memcpy(reinterpret_cast<char*>(record) + offsetof(StreamOpenRecord, Title), &tag, sizeof tag);
            Put<int32_t>(record, offsetof(StreamOpenRecord, NewTitle), 1);
        }
        if (r.end) Put<int32_t>(record, offsetof(StreamOpenRecord, EndOfStream), 1);
        if (r.error != 0) Put<int32_t>(record, offsetof(StreamOpenRecord, ReadError), r.error);
    }
    return static_cast<int>(r.bytes);
}

// Takes the address of the handle so that it can null the caller's variable, which makes a second
// call with that variable harmless. Copies of the handle elsewhere are left dangling.
QXF_EXPORT void Filter_Delete(void** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    delete static_cast<ReaderHandle*>(*handle);
    *handle = nullptr;
}

// The connections are stopped but their handles are not freed: each one still needs its
// Filter_Delete.
QXF_EXPORT void Filter_Reset(void) {
    qxf::Trace(qxf::kTraceKey, "Filter_Reset: aborting every connection");
    qxf::Connection::AbortAll();
    qxf::MmsConnection::AbortAll();
    qxf::CredentialStore::Instance().WipeAll();
}

// A new callback serves later questions only. Hosts with a kept entry, even an unanswered one, are
// not asked about again until that entry is gone.
QXF_EXPORT void Filter_RegGetAuthInfo(StreamReaderAuthCallback callback) {
    qxf::CredentialStore::Instance().SetCallback(callback);
}

QXF_EXPORT void Filter_RegGetVADInfo(StreamReaderVadCallback callback) { g_vad.store(callback); }

QXF_EXPORT void Filter_SetTimeouts(int connectionSeconds, int serverSeconds) {
    qxf::SetTimeouts(connectionSeconds, serverSeconds);
}

// Mode 0 reads the text as a playlist, mode 1 collects the links of a page. The result goes to the
// calling thread's own list, so Playlist_FindNextItem and Playlist_Destroy must be called on the
// same thread.
QXF_EXPORT int Playlist_Create(const char* text, int mode, int* length, int* kind) {
    // Cleared before the arguments are checked, so after a failed call no items of an earlier
    // playlist can be fetched.
    t_playlist.Clear();
    if (kind != nullptr) *kind = 0;
    if (text == nullptr || (mode != 0 && mode != 1)) return PLAYLIST_ERR_ARGUMENT;
    qxf::PlaylistResult result = mode == 0 ? qxf::ReadPlaylist(text) : qxf::ReadPageLinks(text);
    if (result.code != PLAYLIST_CREATED) return result.code;
    if (kind != nullptr) *kind = result.realmedia ? PLAYLIST_KIND_REALMEDIA : 0;
    // In mode 1 `length` is left untouched, and the caller learns the count only by fetching items
    // until 0 comes back.
    if (mode == 0 && length != nullptr) *length = static_cast<int>(result.items.size());
    t_playlist.items = std::move(result.items);
    return PLAYLIST_CREATED;
}

// Returns 1 and copies one item, or 0 when none is left. The copy is next.size() + 1 bytes long
// with its terminator, and `item` must have room for that.
QXF_EXPORT int Playlist_FindNextItem(char* item) {
    if (item == nullptr || t_playlist.next >= t_playlist.items.size()) return 0;
    const std::string& next = t_playlist.items[t_playlist.next++];
    std::memcpy(item, next.c_str(), next.size() + 1);
    return 1;
}

// Empties the calling thread's list only; lists opened on other threads stay as they are.
QXF_EXPORT void Playlist_Destroy(void) { t_playlist.Clear(); }

QXF_EXPORT void Playlist_RegTrace(StreamReaderTraceCallback callback) { qxf::SetTraceCallback(callback); }

// The exported signatures are the boundary's types.
static_assert(std::is_same_v<decltype(&Filter_Create), Filter_CreateFn>);
// The comparison covers the return type and every parameter, so changing a signature on one side
// alone stops the build.
static_assert(std::is_same_v<decltype(&Filter_Read), Filter_ReadFn>);
static_assert(std::is_same_v<decltype(&Filter_Delete), Filter_DeleteFn>);
static_assert(std::is_same_v<decltype(&Filter_Reset), Filter_ResetFn>);
static_assert(std::is_same_v<decltype(&Filter_RegGetAuthInfo), Filter_RegGetAuthInfoFn>);
static_assert(std::is_same_v<decltype(&Filter_RegGetVADInfo), Filter_RegGetVADInfoFn>);
static_assert(std::is_same_v<decltype(&Filter_SetTimeouts), Filter_SetTimeoutsFn>);
static_assert(std::is_same_v<decltype(&Playlist_Create), Playlist_CreateFn>);
static_assert(std::is_same_v<decltype(&Playlist_Destroy), Playlist_DestroyFn>);
static_assert(std::is_same_v<decltype(&Playlist_FindNextItem), Playlist_FindNextItemFn>);
static_assert(std::is_same_v<decltype(&Playlist_RegTrace), Playlist_RegTraceFn>);
