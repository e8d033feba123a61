// Source probing and playlist expansion of the file downloader.
#include "Qel_core_probe.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr int kProbeRead = 8192;

bool StartsNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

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
    const StreamReaderApi& api;
    void* handle = nullptr;
    std::unique_ptr<StreamOpenRecord> record = std::make_unique<StreamOpenRecord>();
    explicit Connection(const StreamReaderApi& a) : api(a) { std::memset(record.get(), 0, sizeof *record); }
    ~Connection() { Close(); }
    bool Open(const char* url) {
        Close();
        std::memset(record.get(), 0, sizeof *record);
        int out = 0;
        handle = api.FilterCreate(url, record.get(), &out);
        return handle != nullptr;
    }
    void Close() {
        if (handle != nullptr) api.FilterDelete(&handle);
        handle = nullptr;
    }
    // Reads up to `want` bytes: what the reader has buffered after connecting.
    int Read(uint8_t* buffer, int want) {
        int got = 0;
        while (got < want) {
            int n = api.FilterRead(handle, record.get(), buffer + got, want - got > kProbeRead ? kProbeRead : want - got);
            if (n <= 0) break;
            got += n;
        }
        return got;
    }
    template <typename T> T Field(size_t offset) const {
        T v;
        std::memcpy(&v, reinterpret_cast<const char*>(record.get()) + offset, sizeof v);
        return v;
    }
    std::string ContentType() const {
        return std::string(record->ContentType, strnlen(record->ContentType, sizeof record->ContentType));
    }
};

AudInfo* NewAudInfoCopy(const AudInfo& info) {
    auto* copy = static_cast<AudInfo*>(VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, sizeof(AudInfo)));
    if (copy != nullptr) std::memcpy(copy, &info, sizeof info);
    return copy;
}

void ReportConnecting(int jobId, const SourceRecord& source) {
    CodeInfo info;
    std::memset(&info, 0, sizeof info);
    info.Kind = 1;
    info.State = 3;
    std::snprintf(info.Text, sizeof info.Text, "%s", "Connecting...");
    std::memcpy(&info.Source, &source, sizeof source);
    Qel_ReportsCurrentInfo(jobId, &info);
}

int ReadHms(const char* from, int32_t* seconds) {
    const char* open = std::strchr(from, '"');
    if (open == nullptr) return 0;
    int h = 0, m = 0, s = 0;
    if (std::sscanf(open + 1, "%2i:%2i:%2i", &h, &m, &s) != 3) return 0;
    *seconds = h * 3600 + m * 60 + s;
    return 1;
}

}  // namespace

void TakeTimeRangeParams(char* text, int32_t* startSeconds, int32_t* lengthSeconds) {
    *startSeconds = 0;
    *lengthSeconds = 0;
    char* start = std::strstr(text, "?start=");
    if (start == nullptr) return;
    int32_t s = 0, e = 0, d = 0;
    ReadHms(start, &s);
    if (const char* end = std::strstr(start, "&end="); end != nullptr && ReadHms(end, &e))
        *lengthSeconds = e > s ? e - s : 0;
    if (const char* dur = std::strstr(start, "&dur="); dur != nullptr && ReadHms(dur, &d)) *lengthSeconds = d;
    *startSeconds = s;
    *start = '\0';
}

void ComputeTimeRange(int64_t s, int64_t l, int64_t d, int64_t* rangeStart, int64_t* rangeLength) {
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

void FreeProbeAudInfo(DownloadFileInfo* info) {
    if (info == nullptr) return;
    AudInfo* aud;
    std::memcpy(&aud, &info->AudInfo, sizeof aud);
    QelFreeAudInfo(aud);
    aud = nullptr;
    std::memcpy(&info->AudInfo, &aud, sizeof aud);
}

uint8_t GetDownloadFileInfo(uint32_t jobId, SourceRecord* source, DownloadFileInfo* out) {
    if (source == nullptr || out == nullptr) return QEL_NULL_POINTER;
    const StreamReaderApi& api = QelStreamReader();
    if (IsStreamReaderReady(api) == 0) return QEL_RESOURCE_UNAVAILABLE;
    std::string text = RecordText(*source);
    const std::string ext = PathExtension(text);
    if ((StartsNoCase(text, "rtsp://") && (StartsNoCase(ext, "rm") || StartsNoCase(ext, "ra"))) ||
        StartsNoCase(text, "pnm://"))
        return QEL_RTSP_REALMEDIA_REFUSED;
    ReportConnecting(jobId, *source);

    int32_t startS = 0, lengthS = 0;
    TakeTimeRangeParams(source->Text, &startS, &lengthS);
    SetRecordText(*source, std::string(source->Text, strnlen(source->Text, sizeof source->Text)));
    text = RecordText(*source);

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
    int32_t streamType = 1, ranged = 0;
    uint64_t fileSize = 0;
    if (icy != 0) {
        int32_t codec = conn.Field<int32_t>(offsetof(StreamOpenRecord, IcyCodec));
        streamType = codec == STREAM_ICY_CODEC_AAC ? 9 : codec == STREAM_ICY_CODEC_OGG ? 10 : 3;
    } else if (conn.Field<int32_t>(offsetof(StreamOpenRecord, HttpFile)) != 0) {
        if (Contains(ct, "audio/mpeg")) streamType = 18;
        else if (Contains(ct, "x-ms-asf")) streamType = 7;
        else if (IsRealMediaContentType(ct)) streamType = 6;
        else if (Contains(ct, "smil")) streamType = 7;
        else if (IsWebPageText(text) || Contains(ct, "text") || Contains(ct, "Text")) streamType = 2;
        else if (Contains(ct, "video/flv")) streamType = 11;
        else streamType = 1;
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
    if (streamType == 9) mp3Row = 31;
    else if (QelMp3DecoderIndx() == 1 && CodecTable.Rows[30].ReadInfo != nullptr) mp3Row = 30;
    auto audInfo = std::make_unique<AudInfo>();
    std::memset(audInfo.get(), 0, sizeof *audInfo);
    bool described = false;
    std::vector<uint8_t> buffer(2 * kProbeRead);
    if (streamType == 3 || Contains(ct, "audio/mpeg")) {
        Codec_ReadInfoFn readInfo = CodecTable.Rows[mp3Row].ReadInfo;
        if (readInfo != nullptr) {
            int got = conn.Read(buffer.data(), kProbeRead);
            described = got > 0 && readInfo(buffer.data(), got, audInfo.get(), nullptr) == CODEC_OK;
        }
    } else if (kind == 21 || IsRealMediaContentType(ct) || kind == 18) {
        Codec_ReadInfoFn readInfo = CodecTable.Rows[5].ReadInfo;
        int got = conn.Read(buffer.data(), kind == 21 ? 2 * kProbeRead : kProbeRead);
        if (got == 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "Warning(GetDownloadFileInfo): (Read from MP return %d; eof:%d)%s!%s(%u)", got,
                        conn.Field<int32_t>(offsetof(StreamOpenRecord, EndOfStream)), text.c_str(),
                        __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        if (readInfo != nullptr && readInfo(buffer.data(), got, audInfo.get(), nullptr) == CODEC_OK) {
            described = true;
        } else if (got < kProbeRead) {
            streamType = 7, ranged = 1, fileSize = length;
        }
    } else if (streamType == 8) {
        Codec_ReadInfoFn readInfo = CodecTable.Rows[4].ReadInfo;
        int got = conn.Read(buffer.data(), 2 * kProbeRead);
        if (readInfo != nullptr && got > 0 && readInfo(buffer.data(), got, audInfo.get(), nullptr) == CODEC_OK) {
            described = true;
            if (audInfo->FileSize != 0 && audInfo->DurationSeconds != 0) fileSize = audInfo->FileSize;
        }
    }
    if (described) {
        if ((streamType == 3 || Contains(ct, "audio/mpeg")) && audInfo->FileSize != 0) fileSize = audInfo->FileSize;
        int64_t rs = 0, rl = 0;
        const int64_t d = audInfo->DurationSeconds;
        ComputeTimeRange(startS, lengthS, d, &rs, &rl);
        if (d > 0) fileSize = fileSize * static_cast<uint64_t>(rl) / static_cast<uint64_t>(d);
        audInfo->DurationSeconds = static_cast<uint32_t>(rl);
        audInfo->StartSeconds = static_cast<uint32_t>(rs);
        AudInfo* kept = NewAudInfoCopy(*audInfo);
        if (kept == nullptr) return QEL_OUT_OF_MEMORY;
        std::memcpy(&out->AudInfo, &kept, sizeof kept);
    }
    std::memcpy(&out->StreamType, &streamType, sizeof streamType);
    std::memcpy(&out->Ranged, &ranged, sizeof ranged);
    // The 32-bit size field holds sizes that fit; the engine reads the 64-bit one.
    const uint32_t fileSize32 = fileSize <= 0xFFFFFFFFull ? static_cast<uint32_t>(fileSize) : 0;
    std::memcpy(&out->FileSize, &fileSize32, sizeof fileSize32);
    std::memcpy(&out->FileSize64, &fileSize, sizeof fileSize);
    std::memcpy(&source->StreamType, &streamType, sizeof streamType);
    return 0;
}

int ParsePlayList(SourceNode* node) {
    if (node == nullptr) return QEL_NULL_POINTER;
    const StreamReaderApi& api = QelStreamReader();
    if (IsStreamReaderReady(api) == 0) return QEL_NULL_POINTER;
    const std::string text = RecordText(node->Source);
    int length = 0, kind = 0;
    if (api.PlaylistCreate(text.c_str(), 0, &length, &kind) != PLAYLIST_CREATED) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(ParsePlayList): failed to create playlist. (%s)", text.c_str());
        api.PlaylistDestroy();
        return QEL_FAILED;
    }
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(ParsePlayList): create playlist successfully. (%s)", text.c_str());
    // Texts already in the chain: a list that names itself or an earlier item adds nothing new.
    std::set<std::string> known;
    SourceNode* last = node;
    for (SourceNode* n = node; n != nullptr; n = n->Next) {
        known.insert(RecordText(n->Source));
        last = n;
    }
    std::vector<char> item(STREAM_READER_ITEM_SIZE);
    bool first = true;
    int added = 0, code = 0;
    while (api.PlaylistFindNextItem(item.data()) != 0 && added < kMaxPlaylistItems) {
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
        if (!known.insert(it).second) continue;
        SourceNode* fresh = NewSourceNode();
        if (fresh == nullptr) {
            code = QEL_OUT_OF_MEMORY;
            break;
        }
        SetRecordText(fresh->Source, it);
        std::memcpy(fresh->Source.ListFile, node->Source.ListFile, sizeof fresh->Source.ListFile);
        int32_t type = kind == PLAYLIST_KIND_REALMEDIA ? 6 : 0;
        std::memcpy(&fresh->Source.StreamType, &type, sizeof type);
        last->Next = fresh;
        last = fresh;
        ++added;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(ParsePlayList): add %s to the source list", it.c_str());
    }
    api.PlaylistDestroy();
    if (first && code == 0) {
        // An empty list (or one naming only itself) leaves nothing to download.
        return QEL_FAILED;
    }
    return code;
}

uint8_t GetAudioInfoFromFile(SourceRecord* source, StreamTransInfo* info) {
    if (source == nullptr || info == nullptr) return QEL_NULL_POINTER;
    std::string text = RecordText(*source);
    if (IsWebPageText(text)) return QEL_INVALID_PARAMS;
    int32_t type = 4;
    if (text.find("://") != std::string::npos) {
        std::string ext = PathExtension(text);
        if (StartsNoCase(text, "pnm://") || (StartsNoCase(text, "rtsp://") && (StartsNoCase(ext, "rm") || StartsNoCase(ext, "ra"))))
            type = 6;
        else if (StartsNoCase(text, "mms://") || StartsNoCase(text, "rtsp://"))
            type = 8;
        else
            type = 5;
    }
    std::memcpy(&source->StreamType, &type, sizeof type);
    int32_t s, l;
    TakeTimeRangeParams(source->Text, &s, &l);
    SetRecordText(*source, std::string(source->Text, strnlen(source->Text, sizeof source->Text)));
    return QEL_SOURCE_UNSUPPORTED;
}

int GetNextTransFileNode(SourceNode* node, StreamTransInfo* info) {
    if (node == nullptr || info == nullptr || IsStreamReaderReady(QelStreamReader()) == 0) return QEL_NULL_POINTER;
    return 0;
}
