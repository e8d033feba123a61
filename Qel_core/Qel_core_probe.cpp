// Source probing and playlist expansion of the file downloader.
#include "Qel_core_probe.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Qel_core_app_filedownloader.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_outname.h"
#include "Qel_core_plugin.h"
#include "Qel_core_routine.h"
#include "v_memory.h"

namespace {

// The most one FilterRead call is asked for. GetDownloadFileInfo also sizes its buffer by it, as
// two of these blocks.
constexpr int kProbeRead = 8192;

// Text shorter than the prefix does not match. When an extension is tested this way a longer one
// passes too: "ram" matches "ra".
bool StartsNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The names are looked for anywhere in the type, in lower case only, so a vendor prefix before
// "realmedia" does not matter. An empty type matches none.
bool IsRealMediaContentType(const char* type) {
    for (const char* t : {"realmedia", "realaudio", "realvideo", "realad", "realevent", "imagemap"})
        if (Contains(type, t)) return true;
    return false;
}

bool IsWebPageText(const std::string& text) {
    if (!StartsNoCase(text, "http://")) return false;
    std::string head = text.substr(0, text.find('?'));
    for (const char* e : {".htm", ".html", ".shtml", ".rpm", ".php", ".asp", ".cgi"})
        if (head.find(e) != std::string::npos) return true;
    return false;
}

// One probe connection, closed on every way out.
struct Connection {
    // Held by reference, so the reader table must outlive the connection.
    const StreamReaderApi& api;
    void* handle = nullptr;
    // The reader fills this record on connecting and gets it again with each read, so it has to
    // stay at one address for as long as the handle is open.
    std::unique_ptr<StreamOpenRecord> record = std::make_unique<StreamOpenRecord>();
    explicit Connection(const StreamReaderApi& a) : api(a) { std::memset(record.get(), 0, sizeof *record); }
    ~Connection() { Close(); }
    // An earlier handle is closed first, or it would be lost, and the record is cleared so that no
    // field of the previous source is taken for one of the new source.
    bool Open(const char* url) {
        Close();
        std::memset(record.get(), 0, sizeof *record);
        int out = 0;
        handle = api.FilterCreate(url, record.get(), &out);
        return handle != nullptr;
    }
    // May be called repeatedly: a null handle is skipped, so the destructor does nothing after an
    // explicit Close.
    void Close() {
        if (handle != nullptr) api.FilterDelete(&handle);
        handle = nullptr;
    }
    // Reads up to `want` bytes: what the reader has buffered after connecting.
    int Read(uint8_t* buffer, int want) {
        // Short reads are added up until `want` bytes are there. End of data and a read error both
        // end the loop alike, and the caller gets what came before, 0 if nothing did.
        int got = 0;
        while (got < want) {
            int n = api.FilterRead(handle, record.get(), buffer + got, want - got > kProbeRead ? kProbeRead : want - got);
            if (n <= 0) break;
            got += n;
        }
        return got;
    }
    // Copies the bytes out, so the field need not be aligned for T. Nothing checks that `offset`
    // and T fit the record's layout; the callers take the offset from offsetof.
    template <typename T> T Field(size_t offset) const {
        T v;
        std::memcpy(&v, reinterpret_cast<const char*>(record.get()) + offset, sizeof v);
        return v;
    }
    // The array may be full without a terminating zero, hence the bounded length.
    std::string ContentType() const {
        return std::string(record->ContentType, strnlen(record->ContentType, sizeof record->ContentType));
    }
};

// The copy comes from VOS_MemAlloc and has to go back through QelFreeAudInfo, not delete. Returns
// null when there is no memory.
AudInfo* NewAudInfoCopy(const AudInfo& info) {
    auto* copy = static_cast<AudInfo*>(VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, sizeof(AudInfo)));
    if (copy != nullptr) std::memcpy(copy, &info, sizeof info);
    return copy;
}

void ReportConnecting(int jobId, const SourceRecord& source) {
    CodeInfo info;
    // Cleared whole, because only some of the fields are set before the record is handed on.
    std::memset(&info, 0, sizeof info);
    info.Kind = 1;
    info.State = 3;
    std::snprintf(info.Text, sizeof info.Text, "%s", "Connecting...");
    std::memcpy(&info.Source, &source, sizeof source);
    Qel_ReportsCurrentInfo(jobId, &info);
}

// Reads the first quoted h:m:s after `from`: "01:02:03" gives 3600 + 120 + 3 = 3723. Returns 0 and
// leaves `*seconds` alone when there is no quote or fewer than three numbers, so the caller's
// preset value stands.
int ReadHms(const char* from, int32_t* seconds) {
    const char* open = std::strchr(from, '"');
    if (open == nullptr) return 0;
    int h = 0, m = 0, s = 0;
    if (std::sscanf(open + 1, "%2i:%2i:%2i", &h, &m, &s) != 3) return 0;
    *seconds = h * 3600 + m * 60 + s;
    return 1;
}

}  // namespace

// Cuts the time range off the text in place and returns it in seconds.
// x?start="00:01:00"&end="00:01:30" becomes x with start 60 and length 30. Everything from
// "?start=" on is dropped; without that mark the text is unchanged and both results are 0.
void TakeTimeRangeParams(char* text, int32_t* startSeconds, int32_t* lengthSeconds) {
    *startSeconds = 0;
    *lengthSeconds = 0;
    char* start = std::strstr(text, "?start=");
    if (start == nullptr) return;
    int32_t s = 0, e = 0, d = 0;
    ReadHms(start, &s);
    // An end at or before the start gives length 0, which ComputeTimeRange takes as no limit.
    if (const char* end = std::strstr(start, "&end="); end != nullptr && ReadHms(end, &e))
        *lengthSeconds = e > s ? e - s : 0;
    // Read after "&end=" so that a readable duration wins when the text has both.
    if (const char* dur = std::strstr(start, "&dur="); dur != nullptr && ReadHms(dur, &d)) *lengthSeconds = d;
    *startSeconds = s;
    *start = '\0';
}

// Fits a wanted start `s` and length `l` into a total play time `d`, where 0 means unknown. With d
// = 200: s = 60, l = 30 stays 60 and 30; s = 190, l = 30 is shortened to 10; s = 250 lies past the
// end and falls back to the whole 200 from 0. With d = 0 a positive `l` is kept, but the start
// becomes 0.
void ComputeTimeRange(int64_t s, int64_t l, int64_t d, int64_t* rangeStart, int64_t* rangeLength) {
    // Without a start, a length that is missing or not shorter than a known total means the whole
    // source.
    if (s <= 0) {
        *rangeStart = 0;
        *rangeLength = (l <= 0 || (d > 0 && l >= d)) ? d : l;
    } else if (s < d) {
        *rangeStart = s;
        *rangeLength = (l > 0 && l < d - s) ? l : d - s;
    } else {
        *rangeStart = 0;
        *rangeLength = (l > 0 && d == 0) ? l : d;
    }
}

void QelFreeAudInfo(AudInfo* info) {
    if (info) VOS_MemFree(QEL_MODULE_ROUTINE, info);
}

// The AudInfo field must be null or hold a copy made by the probe, so a record has to be zeroed
// before its first use. The field is nulled after the release, which makes a second call harmless.
void FreeProbeAudInfo(DownloadFileInfo* info) {
    if (info == nullptr) return;
    AudInfo* aud;
    std::memcpy(&aud, &info->AudInfo, sizeof aud);
    QelFreeAudInfo(aud);
    aud = nullptr;
    std::memcpy(&info->AudInfo, &aud, sizeof aud);
}

// Connects once, settles the stream type from what the reader reports, then lets a codec plug-in
// describe the first bytes. A source that no plug-in describes still returns 0, with out->AudInfo
// left as it was. When AudInfo is set the caller owns it and releases it with FreeProbeAudInfo.
uint8_t GetDownloadFileInfo(uint32_t jobId, SourceRecord* source, DownloadFileInfo* out) {
    if (source == nullptr || out == nullptr) return QEL_NULL_POINTER;
    const StreamReaderApi& api = QelStreamReader();
    if (IsStreamReaderReady(api) == 0) return QEL_RESOURCE_UNAVAILABLE;
    std::string text = RecordText(*source);
    const std::string ext = PathExtension(text);
    // Refused by the text alone, before anything is reported or connected.
    if ((StartsNoCase(text, "rtsp://") && (StartsNoCase(ext, "rm") || StartsNoCase(ext, "ra"))) ||
        StartsNoCase(text, "pnm://"))
        return QEL_RTSP_REALMEDIA_REFUSED;
    ReportConnecting(jobId, *source);

    int32_t startS = 0, lengthS = 0;
    // Has to come before the connection: the range is meant for this program, and the server must
    // be asked for the bare address.
    TakeTimeRangeParams(source->Text, &startS, &lengthS);
    // The text is passed as a separate string because the record being written is also the one it
    // is read from.
    SetRecordText(*source, std::string(source->Text, strnlen(source->Text, sizeof source->Text)));
    text = RecordText(*source);

    // Its destructor closes the connection on each return below.
    Connection conn(api);
    if (!conn.Open(source->Text)) return QEL_FAILED;
    int32_t icy = conn.Field<int32_t>(offsetof(StreamOpenRecord, IcyStream));
    std::memcpy(&out->IcyStream, &icy, sizeof icy);
    std::memcpy(out->ReaderInfo, reinterpret_cast<const char*>(conn.record.get()) + STREAM_READER_INFO_OFFSET,
                STREAM_READER_INFO_SIZE);
    uint32_t zero = 0;
    std::memcpy(&out->BytesDone, &zero, sizeof zero);

    const std::string type = conn.ContentType();
    const char* ct = type.c_str();
    const int32_t kind = conn.Field<int32_t>(offsetof(StreamOpenRecord, StreamKind));
    const uint64_t length = StreamOpenRecordLength(conn.record.get());
    const bool rtsp = StartsNoCase(text, "rtsp://");
    // These values stand when none of the cases below matches: type 1, not ranged, size 0.
    int32_t streamType = 1, ranged = 0;
    uint64_t fileSize = 0;
    // The cases go from the surest sign to the weakest, and the first match wins: the reader's own
    // ICY flag, its HTTP file flag, then the stream kind, the extension and the content type.
    if (icy != 0) {
        int32_t codec = conn.Field<int32_t>(offsetof(StreamOpenRecord, IcyCodec));
        streamType = codec == STREAM_ICY_CODEC_AAC ? 9 : codec == STREAM_ICY_CODEC_OGG ? 10 : 3;
    } else if (conn.Field<int32_t>(offsetof(StreamOpenRecord, HttpFile)) != 0) {
        // The media types are tested before IsWebPageText, so a ".php" address that answers with
        // audio/mpeg gets type 18 and not 2.
        if (Contains(ct, "audio/mpeg")) streamType = 18;
        else if (Contains(ct, "x-ms-asf")) streamType = 7;
        else if (IsRealMediaContentType(ct)) streamType = 6;
        else if (Contains(ct, "smil")) streamType = 7;
        else if (IsWebPageText(text) || Contains(ct, "text") || Contains(ct, "Text")) streamType = 2;
        else if (Contains(ct, "video/flv")) streamType = 11;
        else streamType = 1;
        // Holds for every HTTP file, whichever type was chosen above.
        ranged = 1;
        fileSize = length;
    } else if (kind == 21) {
        streamType = 6, ranged = 1, fileSize = length;
    } else if (kind == 20 || (rtsp && (strcasecmp(ext.c_str(), "wma") == 0 || strcasecmp(ext.c_str(), "asx") == 0 ||
                                       strcasecmp(ext.c_str(), "wmv") == 0 || strcasecmp(ext.c_str(), "asf") == 0))) {
        streamType = 8, ranged = 1, fileSize = length;
    } else if (IsRealMediaContentType(ct) || kind == 18) {
        streamType = 6, ranged = 1, fileSize = length;
    } else if (Contains(ct, "audio/mpeg")) {
        streamType = 18, fileSize = length;
    } else if (rtsp && kind == 17) {
        streamType = 8, fileSize = length;
    }

    // The media description by the matching codec row.
    int mp3Row = 2;
    // Codec 30 is used only when it is both selected and able to describe data; otherwise row 2
    // stays, so a missing plug-in does not stop the probe.
    if (streamType == 9) mp3Row = 31;
    else if (QelMp3DecoderIndx() == 1 && CodecTable.Rows[30].ReadInfo != nullptr) mp3Row = 30;
    auto audInfo = std::make_unique<AudInfo>();
    std::memset(audInfo.get(), 0, sizeof *audInfo);
    bool described = false;
    std::vector<uint8_t> buffer(2 * kProbeRead);
    if (streamType == 3 || Contains(ct, "audio/mpeg")) {
        Codec_ReadInfoFn readInfo = CodecTable.Rows[mp3Row].ReadInfo;
        // Without the entry point nothing is read, and the probe goes on with an undescribed
        // source.
        if (readInfo != nullptr) {
            int got = conn.Read(buffer.data(), kProbeRead);
            described = got > 0 && readInfo(buffer.data(), got, audInfo.get(), nullptr) == CODEC_OK;
        }
    } else if (kind == 21 || IsRealMediaContentType(ct) || kind == 18) {
        Codec_ReadInfoFn readInfo = CodecTable.Rows[5].ReadInfo;
        // Kind 21 is given up to 16384 bytes to describe itself by, the others 8192.
        int got = conn.Read(buffer.data(), kind == 21 ? 2 * kProbeRead : kProbeRead);
        // No data at all is a failure in this branch, while in the other two it only leaves the
        // source undescribed.
        if (got == 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "Warning(GetDownloadFileInfo): (Read from MP return %d; eof:%d)%s!%s(%u)", got,
                        conn.Field<int32_t>(offsetof(StreamOpenRecord, EndOfStream)), text.c_str(),
                        __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        if (readInfo != nullptr && readInfo(buffer.data(), got, audInfo.get(), nullptr) == CODEC_OK) {
            // Described data keeps the type found above. Data that cannot be described and is
            // shorter than 8192 bytes turns the source into type 7; a full block that cannot be
            // described keeps its type.
            described = true;
        } else if (got < kProbeRead) {
            streamType = 7, ranged = 1, fileSize = length;
        }
    } else if (streamType == 8) {
        Codec_ReadInfoFn readInfo = CodecTable.Rows[4].ReadInfo;
        int got = conn.Read(buffer.data(), 2 * kProbeRead);
        if (readInfo != nullptr && got > 0 && readInfo(buffer.data(), got, audInfo.get(), nullptr) == CODEC_OK) {
            described = true;
            // The plug-in's size replaces the reader's only when it comes with a play time as
            // well.
            if (audInfo->FileSize != 0 && audInfo->DurationSeconds != 0) fileSize = audInfo->FileSize;
        }
    }
    if (described) {
        if ((streamType == 3 || Contains(ct, "audio/mpeg")) && audInfo->FileSize != 0) fileSize = audInfo->FileSize;
        int64_t rs = 0, rl = 0;
        const int64_t d = audInfo->DurationSeconds;
        // From here on the description covers the wanted range and no longer the whole source.
        ComputeTimeRange(startS, lengthS, d, &rs, &rl);
        // Scales the size to the range: 6,000,000 bytes over 200 seconds with a range of 50 give
        // 1,500,000. Multiplying first keeps the fraction, and the test keeps an unknown play time
        // from being a divisor.
        if (d > 0) fileSize = fileSize * static_cast<uint64_t>(rl) / static_cast<uint64_t>(d);
        audInfo->DurationSeconds = static_cast<uint32_t>(rl);
        audInfo->StartSeconds = static_cast<uint32_t>(rs);
        AudInfo* kept = NewAudInfoCopy(*audInfo);
        if (kept == nullptr) return QEL_OUT_OF_MEMORY;
        // Ownership of the copy passes to `out`. This is the only place that sets the field, and
        // no error return follows it.
        std::memcpy(&out->AudInfo, &kept, sizeof kept);
    }
    std::memcpy(&out->StreamType, &streamType, sizeof streamType);
    std::memcpy(&out->Ranged, &ranged, sizeof ranged);
    // The 32-bit size field holds sizes that fit; the engine reads the 64-bit one.
    const uint32_t fileSize32 = fileSize <= 0xFFFFFFFFull ? static_cast<uint32_t>(fileSize) : 0;
    // A size of 4 GiB or more is stored as 0 here.
    std::memcpy(&out->FileSize, &fileSize32, sizeof fileSize32);
    std::memcpy(&out->FileSize64, &fileSize, sizeof fileSize);
    std::memcpy(&source->StreamType, &streamType, sizeof streamType);
    return 0;
}

// Expands a playlist in place: the first item replaces the node's own text, the others are
// appended at the end of the chain. A list A, B, B, C turns node X into A and adds B and C. Nodes
// already added stay in the chain when memory runs out.
int ParsePlayList(SourceNode* node) {
    if (node == nullptr) return QEL_NULL_POINTER;
    const StreamReaderApi& api = QelStreamReader();
    if (IsStreamReaderReady(api) == 0) return QEL_NULL_POINTER;
    // A copy, because the node's text is overwritten below while the log still needs the old one.
    const std::string text = RecordText(node->Source);
    int length = 0, kind = 0;
    if (api.PlaylistCreate(text.c_str(), 0, &length, &kind) != PLAYLIST_CREATED) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(ParsePlayList): failed to create playlist. (%s)", text.c_str());
        // Called after a failed create too, so each PlaylistCreate is matched by one
        // PlaylistDestroy.
        api.PlaylistDestroy();
        return QEL_FAILED;
    }
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(ParsePlayList): create playlist successfully. (%s)", text.c_str());
    // Texts already in the chain: a list that names itself or an earlier item adds nothing new.
    std::set<std::string> known;
    // The walk below also leaves `last` at the end of the chain, which is where new nodes are
    // linked.
    SourceNode* last = node;
    for (SourceNode* n = node; n != nullptr; n = n->Next) {
        known.insert(RecordText(n->Source));
        last = n;
    }
    std::vector<char> item(STREAM_READER_ITEM_SIZE);
    bool first = true;
    int added = 0, code = 0;
    // The limit counts appended nodes only, not the first item, empty items or repeats. The next
    // item is fetched before the limit is tested, so one is read and dropped when the limit is
    // reached.
    while (api.PlaylistFindNextItem(item.data()) != 0 && added < kMaxPlaylistItems) {
        // Ends the text inside the buffer even if an item fills it completely.
        item.back() = '\0';
        std::string it(item.data());
        if (it.empty()) continue;
        if (first) {
            first = false;
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(ParsePlayList): replace %s with %s", text.c_str(), it.c_str());
            SetRecordText(node->Source, it);
            int32_t type;
            std::memcpy(&type, &node->Source.StreamType, sizeof type);
            if (StartsNoCase(it, "rtsp://") || StartsNoCase(it, "pnm://") || kind == PLAYLIST_KIND_REALMEDIA) type = 6;
            else if (StartsNoCase(it, "mms://")) type = 8;
            else type = 0;  // probed afresh
            std::memcpy(&node->Source.StreamType, &type, sizeof type);
            known.insert(it);
            continue;
        }
        // One call both looks the text up and records it; false means it was there already.
        if (!known.insert(it).second) continue;
        SourceNode* fresh = NewSourceNode();
        if (fresh == nullptr) {
            code = QEL_OUT_OF_MEMORY;
            break;
        }
        SetRecordText(fresh->Source, it);
        // An appended item inherits the list file of the node it was expanded from.
        std::memcpy(fresh->Source.ListFile, node->Source.ListFile, sizeof fresh->Source.ListFile);
        int32_t type = kind == PLAYLIST_KIND_REALMEDIA ? 6 : 0;
        std::memcpy(&fresh->Source.StreamType, &type, sizeof type);
        // Linked only once it is filled in, after which the chain owns it.
        last->Next = fresh;
        last = fresh;
        ++added;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(ParsePlayList): add %s to the source list", it.c_str());
    }
    api.PlaylistDestroy();
    // `first` is still set when the list gave no item with text in it.
    if (first && code == 0) {
        // An empty list (or one naming only itself) leaves nothing to download.
        return QEL_FAILED;
    }
    return code;
}

namespace {

// Each byte is widened before the shift, so a top byte of 0x80 or more does not run into the sign
// bit. Works at any alignment and on any byte order; the caller makes sure that four bytes are
// there.
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads up to `want` bytes of a file from `offset`; empty when the file cannot be read there.
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, size_t want) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) {
        // Sized for the full request and then cut to what was read. Near the end of the file the
        // result is short, and past it empty.
        bytes.resize(want);
        bytes.resize(std::fread(bytes.data(), 1, want, file));
    }
    std::fclose(file);
    return bytes;
}

// One MPEG audio frame header: its length in bytes and what it tells of the stream.
struct MpegFrame {
    uint32_t Length = 0;
    uint32_t SampleRate = 0;
    uint32_t Kbps = 0;
    uint32_t SamplesPerFrame = 0;
    uint32_t Channels = 0;
    uint32_t SideInfo = 0;  // bytes of Layer III side information after the header
    // Version keeps the two raw header bits, Layer the plain number 1 to 3.
    uint8_t Version = 0, Layer = 0;
};

// Needs only the four header bytes; the frame itself may reach past `n`, so callers check Length
// against their data.
bool ParseMpegFrame(const uint8_t* p, size_t n, MpegFrame* frame) {
    if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    static const uint16_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    static const uint16_t kKbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 Layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // MPEG-2/2.5 Layer II/III
    const uint8_t version = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const uint8_t layerBits = (p[1] >> 1) & 3;
    const uint8_t rateIndex = (p[2] >> 2) & 3;
    const uint8_t kbpsIndex = p[2] >> 4;
    // Turns away the reserved values, and with them every index that would fall outside the
    // tables. Bit rate index 0 leaves the rate open, so no frame length could be worked out from
    // it.
    if (version == 1 || layerBits == 0 || rateIndex == 3 || kbpsIndex == 0 || kbpsIndex == 15) return false;
    // The header counts layers backwards: bits 3 are Layer I, 2 Layer II and 1 Layer III.
    const uint8_t layer = static_cast<uint8_t>(4 - layerBits);
    const bool mpeg1 = version == 3;
    const uint32_t rate = kRates[mpeg1 ? 0 : version == 2 ? 1 : 2][rateIndex];
    const uint32_t kbps = kKbps[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][kbpsIndex];
    const uint32_t padding = (p[2] >> 1) & 1;
    frame->Version = version;
    frame->Layer = layer;
    frame->SampleRate = rate;
    frame->Kbps = kbps;
    frame->Channels = (p[3] >> 6) == 3 ? 1 : 2;
    if (layer == 1) {
        frame->Length = (12 * kbps * 1000 / rate + padding) * 4;
        frame->SamplesPerFrame = 384;
    } else {
        const uint32_t spf = (layer == 3 && !mpeg1) ? 576 : 1152;
        // A Layer III frame of MPEG-1 at 128 kbit/s and 44100 Hz is 144 * 128000 / 44100 = 417
        // bytes, 418 with padding.
        frame->Length = spf / 8 * kbps * 1000 / rate + padding;
        frame->SamplesPerFrame = spf;
    }
    // Mp3Duration uses this to find the Xing or Info tag, which sits right behind the side
    // information.
    frame->SideInfo = layer != 3 ? 0 : mpeg1 ? (frame->Channels == 1 ? 17 : 32) : (frame->Channels == 1 ? 9 : 17);
    return frame->Length >= 4;
}

// The offset of the first of four chained frames of one stream within the first bytes of
// `data`, or -1: a single sync word is too common in other data to tell an MP3 by.
int FindMpegStream(const std::vector<uint8_t>& data, MpegFrame* first) {
    // Limits where the first frame may start; the frames chained to it may lie beyond.
    constexpr size_t kSearch = 4096;
    constexpr int kChained = 4;
    for (size_t at = 0; at < kSearch && at + 4 <= data.size(); ++at) {
        MpegFrame head;
        if (!ParseMpegFrame(&data[at], data.size() - at, &head)) continue;
        // Where the next header must stand if this one is real: a 417-byte frame at 0 needs
        // another header at 417.
        size_t next = at + head.Length;
        int chained = 1;
        MpegFrame f;
        // Bit rate and channel mode are not compared, since they may change from frame to frame
        // within one stream.
        while (chained < kChained && next + 4 <= data.size() && ParseMpegFrame(&data[next], data.size() - next, &f) &&
               f.Version == head.Version && f.Layer == head.Layer && f.SampleRate == head.SampleRate) {
            next += f.Length;
            ++chained;
        }
        // A file too short for four frames still counts when its frames run to its end.
        if (chained == kChained || (chained > 0 && next == data.size())) {
            *first = head;
            return static_cast<int>(at);
        }
    }
    return -1;
}

// The size of an ID3v2 tag at the start of `head` (header, body and footer), 0 without one.
uint64_t Id3v2Size(const std::vector<uint8_t>& head) {
    if (head.size() < 10 || std::memcmp(head.data(), "ID3", 3) != 0) return 0;
    // Each size byte carries seven bits, so a set top bit means that this is no valid tag.
    if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return 0;
    // Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, which makes a tag of 267 bytes, or 277 with a
    // footer.
    const uint64_t body = uint64_t{head[6]} << 21 | uint64_t{head[7]} << 14 | uint64_t{head[8]} << 7 | head[9];
    return 10 + body + ((head[5] & 0x10) ? 10 : 0);
}

// Sets just these five fields. The rest of the format keeps the zeros that GetAudioInfoFromFile
// put there until a caller fills them.
void SetDescribed(StreamTransInfo* info, int32_t codecId, int32_t container, uint32_t rate, uint16_t bits,
                  uint32_t channelMode) {
    CodecSet& set = info->Format;
    set.CodecId = codecId;
    set.ContainerKind = container;
    set.SampleRate = rate;
    set.BitsPerSample = bits;
    set.ChannelMode = channelMode;
}

// A local WAV file by its RIFF header: PCM read by the raw codec from the start of its data.
uint8_t DescribeWav(const std::vector<uint8_t>& head, uint64_t fileSize, StreamTransInfo* info) {
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return QEL_SOURCE_UNSUPPORTED;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    // Walks the chunks within the bytes already read. A file whose "data" chunk starts later than
    // that is reported as unsupported.
    for (size_t at = 12; at + 8 <= head.size();) {
        const uint32_t size = Le32(&head[at + 4]);
        if (std::memcmp(&head[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= head.size()) {
            const uint8_t* f = &head[at + 8];
            tag = Le16(f);
            channels = Le16(f + 2);
            rate = Le32(f + 4);
            bits = Le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE names its sample format in the first word of its sub-format.
            if (tag == 0xFFFE && size >= 40 && at + 8 + 26 <= head.size()) tag = Le16(f + 24);
            haveFormat = true;
        } else if (std::memcmp(&head[at], "data", 4) == 0) {
            // The format has to be known before the data chunk is reached. Only plain PCM is
            // accepted: one or two channels of 8 or 16 bits.
            if (!haveFormat || tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0)
                return QEL_SOURCE_UNSUPPORTED;
            const uint64_t dataOffset = at + 8;
            // Stays at 0 instead of wrapping when the file ends at the chunk header.
            const uint64_t available = fileSize > dataOffset ? fileSize - dataOffset : 0;
            // The play time is what the header declares: a file cut short of it is told by the
            // conversion ending early. A header written before its sizes were known says 0 or all ones.
            const uint64_t dataSize = size == 0xFFFFFFFFu || size == 0 ? available : size;
            // For 44100 Hz, two channels and 16 bits this is 176400 bytes a second, so 1,764,000
            // bytes of data last 10 seconds and Bitrate becomes 1411.
            const uint32_t byteRate = rate * channels * bits / 8;
            SetDescribed(info, CODEC_ID_RAW, 1, rate, bits, channels == 2 ? 0 : 3);
            info->Format.Bitrate = static_cast<int32_t>(byteRate * 8 / 1000);
            // The number of bytes in front of the audio. DescribeLocalMp3 stores the ID3v2 size
            // here, and DescribeWindowsMedia 0.
            info->Word8318 = static_cast<int32_t>(dataOffset);
            info->DurationSeconds = static_cast<uint32_t>(dataSize / byteRate);
            info->FileSize = static_cast<uint32_t>(fileSize);
            info->Seekable = 1;
            return QEL_OK;
        }
        // An odd chunk is followed by a pad byte that its size does not count: size 5 moves on by
        // 14.
        at += 8 + size + (size & 1);
    }
    return QEL_SOURCE_UNSUPPORTED;
}

bool IsAsfHeader(const std::vector<uint8_t>& head) {
    static const uint8_t kGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return head.size() >= 16 && std::memcmp(head.data(), kGuid, 16) == 0;
}

// Fills the source information from a Windows Media plug-in's description of an ASF header.
uint8_t DescribeWindowsMedia(const AudInfo& aud, StreamTransInfo* info) {
    const uint32_t rate = aud.SampleRate;
    // The caller's AudInfo starts out zeroed, so a rate of 0 also covers a plug-in that filled in
    // nothing.
    if (rate == 0) return QEL_SOURCE_UNSUPPORTED;
    const uint16_t bits = aud.BitsPerSample;
    // Without a sample size from the plug-in, 16 bits are assumed.
    SetDescribed(info, CODEC_ID_WMA_DEC, 3, rate, bits ? bits : 16, aud.ChannelMode);
    // The plug-in's reader sets its own format; the engine does not check it again.
    info->Format.CheckMode = 1;
    info->Format.Bitrate = static_cast<int32_t>(aud.Bitrate);
    const uint32_t given = aud.HeaderLength;
    // Limits the copy to the room in Format.Header; HeaderLength then tells the bytes really
    // copied, not the length the plug-in gave.
    const uint32_t headerLength = given < sizeof info->Format.Header ? given : static_cast<uint32_t>(sizeof info->Format.Header);
    info->Format.HeaderLength = headerLength;
    std::memcpy(info->Format.Header, aud.Header, headerLength);
    info->DurationSeconds = aud.DurationSeconds;
    // Both callers replace this with the size they know themselves, and both set Seekable, which
    // is left alone here.
    info->FileSize = aud.FileSize;
    info->Word8318 = 0;
    return QEL_OK;
}

// A local Windows Media file through the plug-in's reading of its ASF header.
uint8_t DescribeLocalWindowsMedia(const std::vector<uint8_t>& head, uint64_t fileSize, StreamTransInfo* info) {
    Codec_ReadInfoFn readInfo = CodecTable.Rows[CODEC_ID_WMA_DEC].ReadInfo;
    // The file is accepted only if the row can create a decoder as well as describe the data.
    if (readInfo == nullptr || CodecTable.Rows[CODEC_ID_WMA_DEC].Create == nullptr) return QEL_SOURCE_UNSUPPORTED;
    auto aud = std::make_unique<AudInfo>();
    std::memset(aud.get(), 0, sizeof *aud);
    if (readInfo(head.data(), static_cast<int>(head.size()), aud.get(), nullptr) != CODEC_OK) return QEL_SOURCE_UNSUPPORTED;
    const uint8_t code = DescribeWindowsMedia(*aud, info);
    if (code != QEL_OK) return code;
    info->FileSize = static_cast<uint32_t>(fileSize);
    info->Seekable = 1;
    return QEL_OK;
}

// The duration of an MP3 stream: the frame count of a Xing or Info frame, else the size of the
// audio at the first frame's bit rate.
uint32_t Mp3Duration(const std::vector<uint8_t>& data, size_t at, const MpegFrame& first, uint64_t audioBytes) {
    // For MPEG-1 stereo this is 4 + 32 = 36 bytes into the frame.
    const size_t tag = at + 4 + first.SideInfo;
    // Twelve bytes cover the name, the flags and the frame count. The lowest flag bit tells
    // whether the count is present; without it the estimate by size is used.
    if (tag + 12 <= data.size() &&
        (std::memcmp(&data[tag], "Xing", 4) == 0 || std::memcmp(&data[tag], "Info", 4) == 0) && (data[tag + 7] & 1)) {
        const uint32_t frames = uint32_t{data[tag + 8]} << 24 | uint32_t{data[tag + 9]} << 16 |
                                uint32_t{data[tag + 10]} << 8 | data[tag + 11];
        // 10000 frames of 1152 samples at 44100 Hz give 261 seconds. The count holds for variable
        // bit rates too, which the estimate below does not.
        return static_cast<uint32_t>(uint64_t{frames} * first.SamplesPerFrame / first.SampleRate);
    }
    // 3,200,000 bytes at 128 kbit/s give 200 seconds. Kbps is not 0 here, as ParseMpegFrame
    // refuses such headers.
    return static_cast<uint32_t>(audioBytes * 8 / (uint64_t{first.Kbps} * 1000));
}

// A local MP3 file: after any ID3v2 tag, chained MPEG audio frames that the MP3 plug-in reads.
uint8_t DescribeLocalMp3(const std::string& path, const std::vector<uint8_t>& head, uint64_t fileSize,
                         StreamTransInfo* info) {
    Codec_ReadInfoFn readInfo = CodecTable.Rows[CODEC_ID_MP3_DEC].ReadInfo;
    if (readInfo == nullptr) return QEL_SOURCE_UNSUPPORTED;
    const uint64_t tagSize = Id3v2Size(head);
    // A tag as long as the file leaves no audio, and the size subtraction further down relies on
    // this test.
    if (tagSize >= fileSize) return QEL_SOURCE_UNSUPPORTED;
    // A tag with pictures can be larger than the first block, so the audio is read afresh from
    // behind it. From here on `at` counts from the end of the tag.
    const std::vector<uint8_t> audio = tagSize == 0 ? head : ReadFileBytes(path, tagSize, head.size());
    MpegFrame first;
    const int at = FindMpegStream(audio, &first);
    if (at < 0) return QEL_SOURCE_UNSUPPORTED;
    auto aud = std::make_unique<AudInfo>();
    std::memset(aud.get(), 0, sizeof *aud);
    const int length = static_cast<int>(audio.size()) - at;
    if (readInfo(audio.data() + at, length, aud.get(), nullptr) != CODEC_OK) return QEL_SOURCE_UNSUPPORTED;
    const uint32_t rate = aud->SampleRate;
    const uint16_t bits = aud->BitsPerSample;
    // The plug-in's values come first; the first frame's rate and 16 bits fill in for zeros.
    SetDescribed(info, CODEC_ID_MP3_DEC, 2, rate ? rate : first.SampleRate, bits ? bits : 16, aud->ChannelMode);
    info->Format.Mp3Bitrate = static_cast<int32_t>(first.Kbps);
    info->Word8318 = static_cast<int32_t>(tagSize);
    // Leaves out the tag and whatever lies before the first frame, so neither adds to the play
    // time.
    info->DurationSeconds = Mp3Duration(audio, static_cast<size_t>(at), first, fileSize - tagSize - static_cast<uint64_t>(at));
    info->FileSize = static_cast<uint32_t>(fileSize);
    info->Seekable = 1;
    return QEL_OK;
}

uint8_t DescribeLocalFile(const std::string& path, StreamTransInfo* info) {
    std::error_code ec;
    // The error code form reports a missing file or a directory as unsupported instead of
    // throwing.
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return QEL_SOURCE_UNSUPPORTED;
    const std::vector<uint8_t> head = ReadFileBytes(path, 0, 65536);
    if (head.empty()) return QEL_SOURCE_UNSUPPORTED;
    // What a file is comes from its header, never from its name: a WAV holds PCM in which frame
    // syncs of MPEG audio turn up by chance.
    if (std::memcmp(head.data(), "RIFF", 4) == 0) return DescribeWav(head, size, info);
    if (IsAsfHeader(head)) return DescribeLocalWindowsMedia(head, size, info);
    return DescribeLocalMp3(path, head, size, info);
}

// A URL through the stream reader, as a download probes it: an MP3 stream or file over HTTP
// (ICY or not), or a Windows Media stream, described by the plug-in that decodes it.
uint8_t DescribeUrl(SourceRecord* source, StreamTransInfo* info) {
    auto dl = std::make_unique<DownloadFileInfo>();
    // Needed because the probe sets AudInfo only for a described source; otherwise a stray pointer
    // would be released below.
    std::memset(dl.get(), 0, sizeof *dl);
    const uint8_t code = GetDownloadFileInfo(0, source, dl.get());
    // Nothing to release here: the probe's error returns all come before it stores a description.
    if (code != QEL_OK) return code;
    AudInfo* aud = nullptr;
    std::memcpy(&aud, &dl->AudInfo, sizeof aud);
    const int32_t streamType = dl->StreamType;
    const int32_t ranged = dl->Ranged;
    // Stays so when there is no description, when the type is not one of those below, or when the
    // decoder is not loaded.
    uint8_t result = QEL_SOURCE_UNSUPPORTED;
    if (aud != nullptr) {
        if ((streamType == STREAM_TYPE_SHOUTCAST_MP3 || streamType == STREAM_TYPE_MP3_HTTP) &&
            CodecTable.Rows[CODEC_ID_MP3_DEC].Create != nullptr) {
            const uint32_t rate = aud->SampleRate;
            const uint16_t bits = aud->BitsPerSample;
            if (rate != 0) {
                SetDescribed(info, CODEC_ID_MP3_DEC, 2, rate, bits ? bits : 16, aud->ChannelMode);
                info->Format.Mp3Bitrate = static_cast<int32_t>(aud->Bitrate);
                // Already fitted to the wanted time range by the probe, as is StartSeconds.
                info->DurationSeconds = aud->DurationSeconds;
                info->StartSeconds = aud->StartSeconds;
                info->FileSize = dl->FileSize;
                // The first frames tell no play time: the file's size at their bit rate does.
                const uint32_t bitrate = aud->Bitrate;
                // Values below 1000 are taken as kbit/s, others as bit/s: 128 and 128000 both
                // become 128000, and a file of 3,200,000 bytes then lasts 200 seconds.
                const uint64_t bitsPerSecond = bitrate < 1000 ? uint64_t{bitrate} * 1000 : bitrate;
                const uint32_t size = dl->FileSize;
                if (info->DurationSeconds == 0 && bitsPerSecond != 0)
                    info->DurationSeconds = static_cast<uint32_t>(uint64_t{size} * 8 / bitsPerSecond);
                // A live stream cannot be repositioned; an HTTP file can when the probe marked it
                // as ranged.
                info->Seekable = streamType == STREAM_TYPE_MP3_HTTP && ranged != 0 ? 1 : 0;
                result = QEL_OK;
            }
        } else if (streamType == STREAM_TYPE_WINDOWS_MEDIA && CodecTable.Rows[CODEC_ID_WMA_DEC].Create != nullptr) {
            result = DescribeWindowsMedia(*aud, info);
            if (result == QEL_OK) {
                info->StartSeconds = aud->StartSeconds;
                info->FileSize = dl->FileSize;
                // A stream with a play time is on demand and can be read from any position.
                info->Seekable = aud->DurationSeconds > 0 ? 1 : 0;
            }
        }
    }
    // Comes after the last use of `aud`, and each path that follows a successful probe passes
    // here.
    FreeProbeAudInfo(dl.get());
    if (result == QEL_OK) info->IsUrl = 1;
    return result;
}

}  // namespace

// Sorts the source by its text, then has it described from the stream reader or from the file's
// own header. `info` is cleared before that, so fields a describing function does not set read as
// 0.
uint8_t GetAudioInfoFromFile(SourceRecord* source, StreamTransInfo* info) {
    if (source == nullptr || info == nullptr) return QEL_NULL_POINTER;
    std::string text = RecordText(*source);
    // Turned away before the source record or `info` is touched.
    if (IsWebPageText(text)) return QEL_INVALID_PARAMS;
    const bool url = text.find("://") != std::string::npos;
    int32_t type = STREAM_TYPE_LOCAL_FILE;
    if (url) {
        std::string ext = PathExtension(text);
        // The RealMedia test comes first, or an rtsp address ending in "rm" would be taken for
        // Windows Media by the next one.
        if (StartsNoCase(text, "pnm://") || (StartsNoCase(text, "rtsp://") && (StartsNoCase(ext, "rm") || StartsNoCase(ext, "ra"))))
            type = STREAM_TYPE_REALMEDIA;
        else if (StartsNoCase(text, "mms://") || StartsNoCase(text, "rtsp://"))
            type = STREAM_TYPE_WINDOWS_MEDIA;
        else
            type = STREAM_TYPE_OTHER_URL;
    }
    // A first guess from the text. For a URL the probe replaces it with the type it found.
    std::memcpy(&source->StreamType, &type, sizeof type);
    std::memset(info, 0, sizeof *info);
    if (url) {
        // The stream reader takes the time range out of the text itself.
        if (type == STREAM_TYPE_REALMEDIA) return QEL_SOURCE_UNSUPPORTED;  // no RealMedia decoder here
        return DescribeUrl(source, info);
    }
    int32_t s, l;
    // Cuts a time range off the name, since the file is opened by the bare path.
    TakeTimeRangeParams(source->Text, &s, &l);
    SetRecordText(*source, std::string(source->Text, strnlen(source->Text, sizeof source->Text)));
    return DescribeLocalFile(RecordText(*source), info);
}

int GetNextTransFileNode(SourceNode* node, StreamTransInfo* info) {
    if (node == nullptr || info == nullptr || IsStreamReaderReady(QelStreamReader()) == 0) return QEL_NULL_POINTER;
    return 0;
}
