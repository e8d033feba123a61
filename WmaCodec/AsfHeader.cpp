/*
 * Reads the header of an ASF file from memory into a StreamTransInfo, and rewrites such a header
 * in a file on disk. Objects inside the header are found by searching for their GUIDs, not by
 * walking from object to object, so a hit is checked against the length before its fields are
 * used. read_asf_header collects streams, tags, duration and the data position, and fills the
 * record once its checks have passed. WriteWmHeadInfo works out how many packets the file holds,
 * adds a missing video index and patches sizes, counts and times. WriteSavedAsfHeader puts a saved
 * header back.
 */
#include "AsfHeader.h"

#include "WmaTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Guid = std::array<uint8_t, 16>;

// A GUID as written in text (Data1-Data2-Data3-Data4), in the byte order of the file.
constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint16_t d4, uint64_t d5) {
    // The first three parts are stored low byte first and the last two in reading order, so
    // kHeaderObject begins 30 26 B2 75 8E 66 CF 11 A6 D9. U32 over the first four bytes therefore
    // gives back d1, here 0x75B22630, which is what GuidName and the stream type constants are
    // compared with.
    return Guid{uint8_t(d1), uint8_t(d1 >> 8), uint8_t(d1 >> 16), uint8_t(d1 >> 24), uint8_t(d2), uint8_t(d2 >> 8),
                uint8_t(d3), uint8_t(d3 >> 8), uint8_t(d4 >> 8), uint8_t(d4), uint8_t(d5 >> 40), uint8_t(d5 >> 32),
                uint8_t(d5 >> 24), uint8_t(d5 >> 16), uint8_t(d5 >> 8), uint8_t(d5)};
}

constexpr Guid kHeaderObject = MakeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6D9, 0x00AA0062CE6C);
constexpr Guid kFileProperties = MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE4, 0x00C00C205365);
constexpr Guid kStreamProperties = MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE6, 0x00C00C205365);
constexpr Guid kContentDescription = MakeGuid(0x75B22633, 0x668E, 0x11CF, 0xA6D9, 0x00AA0062CE6C);
constexpr Guid kStreamBitrate = MakeGuid(0x7BF875CE, 0x468D, 0x11D1, 0x8D82, 0x006097C9A2B2);
constexpr Guid kDataObject = MakeGuid(0x75B22636, 0x668E, 0x11CF, 0xA6D9, 0x00AA0062CE6C);
constexpr Guid kSimpleIndex = MakeGuid(0x33000890, 0xE5B1, 0x11CF, 0x89F4, 0x00A0C90349CB);
constexpr Guid kExtAudioStream = MakeGuid(0x31178C9D, 0x03E1, 0x4528, 0xB582, 0x3DF9DB22F503);

// Stream and error-correction types by the first four bytes of their GUIDs.
constexpr uint32_t kTypeAudio = 0xF8699E40;
constexpr uint32_t kTypeVideo = 0xBC19EFC0;
constexpr uint32_t kConcealSpread = 0xBFC3CD50;

constexpr size_t kObjectHead = 24;             // GUID and size
// The last field used is the four-byte maximum bitrate at 100.
constexpr size_t kFilePropertiesEnd = 104;     // the fields used, from the object start
constexpr size_t kStreamPropertiesFixed = 78;  // up to the type-specific data
// GUID and size (24), File ID (16), packet count (8) and two reserved bytes.
constexpr size_t kDataObjectHead = 50;         // up to the first packet
// GUID and size (24), File ID (16), entry interval (8), largest packet count (4) and number of
// entries (4).
constexpr size_t kSimpleIndexHead = 56;
constexpr size_t kIndexEntryBytes = 6;
constexpr size_t kWaveFormatBytes = 18;
constexpr size_t kTextField = 260;
// WriteWmHeadInfo reads this much of the file, and the header plus the 50 bytes of the data
// object's head must fit in it. It is also the longest header WriteSavedAsfHeader takes.
constexpr size_t kWindow = 8192;
constexpr uint64_t kHundredNsPerSecond = 10000000;
constexpr uint32_t kMaxIndexRecords = 1u << 24;  // bounds a list walk, even a looping one
constexpr uint64_t kMaxTailBytes = 64u << 20;    // objects after the data packets, at most

// Little-endian reads and writes at offsets the caller has checked.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before the shift; a plain p[3] << 24 would be done in int and
// could reach its sign bit.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// True when [offset, offset + n) lies within length, without overflow.
bool Within(uint64_t offset, uint64_t n, uint64_t length) { return offset <= length && n <= length - offset; }

// Object start for a search result (the result is the offset past GUID and size), or -1.
int64_t FindObject(const uint8_t* buffer, size_t length, const Guid& guid, size_t start) {
    // The search can match up to 20 bytes before the end, so a full 24-byte object head is not
    // guaranteed by a hit. Callers check the extent they need with Within before reading fields.
    const int64_t past = AsfFindGuid(buffer, length, guid.data(), start);
    return past < 0 ? -1 : past - int64_t(kObjectHead);
}

const char* GuidName(const uint8_t* guid) {
    // Only the first four bytes are compared, which is enough for a trace label. Object searches
    // compare all 16.
    switch (U32(guid)) {
        case kTypeAudio: return "guid_audio_stream";
        case kTypeVideo: return "guid_video_stream";
        case 0x20FB5700: return "guid_audio_conceal_none";
        case kConcealSpread: return "guid_audio_conceal_interleave";
        case 0x75B22630: return "guid_header";
        case 0xD6E229D1: return "guid_header_2_0";
        case 0x8CABDCA1: return "guid_file_header";
        case 0xB7DC0791: return "guid_stream_header";
        case 0x75B22633: return "guid_content_desc";
        case 0x75B22636: return "guid_data_chunk";
        case 0x33000890: return "guid_index_chunk";
        case 0x31178C9D: return "guid_ext_audio_stream";
        case 0x3AFB65E2: return "guid_ext_stream_embed_stream_header";
        default: return nullptr;
    }
}

void TraceGuid(const char* label, const uint8_t* guid) {
    if (const char* name = GuidName(guid)) {
        WmaCodecTrace(4, "%s: %s\n", label, name);
        return;
    }
    // 32 digits, three hyphens and the terminator take 36 of the 64 bytes. The bytes are printed
    // in file order, so the first three groups appear reversed against the usual text form.
    char hex[64];
    size_t n = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8) hex[n++] = '-';
        n += size_t(std::snprintf(hex + n, sizeof hex - n, "%02X", guid[i]));
    }
    WmaCodecTrace(4, "%s: unknown guid %s\n", label, hex);
}

// Needs at least 18 bytes, as the fixed fields are read without a check; KeepFormat pads shorter
// data before calling.
void TraceWaveFormat(const std::vector<uint8_t>& wf) {
    const uint16_t tag = U16(&wf[0]);
    const uint16_t extra = U16(&wf[16]);
    WmaCodecTrace(4, "======= WAVE Format =======\n");
    WmaCodecTrace(4, "Format Tag: %d (0x%X)\n", tag, tag);
    WmaCodecTrace(4, "Channels: %d\n", U16(&wf[2]));
    WmaCodecTrace(4, "Samplerate: %ld\n", long(U32(&wf[4])));
    WmaCodecTrace(4, "avg byte/sec: %ld\n", long(U32(&wf[8])));
    WmaCodecTrace(4, "Block align: %d\n", U16(&wf[12]));
    WmaCodecTrace(4, "bits/sample: %d\n", U16(&wf[14]));
    WmaCodecTrace(4, "cbSize: %d\n", extra);
    // cbSize is only a claim of the file. With cbSize 12 but 20 bytes held, just the 2 bytes after
    // the fixed part are shown.
    const size_t present = std::min<size_t>(extra, wf.size() - kWaveFormatBytes);
    const uint8_t* x = wf.data() + kWaveFormatBytes;
    // The MP3 fields end at byte 12 of the extra data, so a shorter block is dumped as plain bytes
    // instead.
    if (tag == 85 && present > 11) {
        WmaCodecTrace(4, "mp3.wID=%d\n", U16(x));
        WmaCodecTrace(4, "mp3.fdwFlags=0x%lX\n", long(U32(x + 2)));
        WmaCodecTrace(4, "mp3.nBlockSize=%d\n", U16(x + 6));
        WmaCodecTrace(4, "mp3.nFramesPerBlock=%d\n", U16(x + 8));
        WmaCodecTrace(4, "mp3.nCodecDelay=%d\n", U16(x + 10));
    } else {
        std::string bytes;
        char one[8];
        for (size_t i = 0; i < present; ++i) {
            std::snprintf(one, sizeof one, "[%x] ", x[i]);
            bytes += one;
        }
        if (!bytes.empty()) WmaCodecTrace(4, "%s\n", bytes.c_str());
    }
}

// Up to `maxBytes` of a UTF-16LE text into a terminated UTF-8 field of kTextField bytes, cut at
// the first zero and at a character boundary when the field is full.
void NarrowText(const uint8_t* text, size_t bytes, char* field) {
    // Zeroing the whole field terminates the text wherever the loop stops, and leaves no stale
    // bytes when callers copy all kTextField bytes.
    std::memset(field, 0, kTextField);
    size_t out = 0;
    const size_t units = std::min(bytes, kTextField) / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = U16(text + 2 * i);
        if (c == 0) break;
        // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and the extra ++i skips the second unit. A surrogate without its
        // partner becomes U+FFFD, so the output stays valid UTF-8.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const uint32_t low = U16(text + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        char utf8[4];
        size_t n;
        if (c < 0x80) {
            utf8[0] = char(c), n = 1;
        } else if (c < 0x800) {
            utf8[0] = char(0xC0 | c >> 6), utf8[1] = char(0x80 | (c & 0x3F)), n = 2;
        } else if (c < 0x10000) {
            utf8[0] = char(0xE0 | c >> 12), utf8[1] = char(0x80 | ((c >> 6) & 0x3F)), utf8[2] = char(0x80 | (c & 0x3F)),
            n = 3;
        } else {
            utf8[0] = char(0xF0 | c >> 18), utf8[1] = char(0x80 | ((c >> 12) & 0x3F)),
            utf8[2] = char(0x80 | ((c >> 6) & 0x3F)), utf8[3] = char(0x80 | (c & 0x3F)), n = 4;
        }
        // One byte stays free for the terminator. At most 130 units are read, yet at three bytes
        // each only 86 characters (258 bytes) fit; the 87th would need 261 and is dropped whole.
        if (out + n > kTextField - 1) break;
        std::memcpy(field + out, utf8, n);
        out += n;
    }
}

// What a pass over the stream objects found. lastVideoNumber stays -1 without a video stream. The
// map is ordered, so formats.begin() is the audio stream with the lowest number, and a repeated
// number replaces the earlier format.
struct StreamScan {
    int audio = 0;
    int video = 0;
    int lastVideoNumber = -1;
    std::map<int, std::vector<uint8_t>> formats;  // audio formats by stream number
};

// Keeps an audio stream's WAVEFORMATEX (at least 18 bytes, zero-padded).
void KeepFormat(StreamScan& scan, int number, const uint8_t* data, size_t bytes) {
    std::vector<uint8_t> wf(data, data + bytes);
    if (wf.size() < kWaveFormatBytes) wf.resize(kWaveFormatBytes, 0);
    TraceWaveFormat(wf);
    scan.formats[number] = std::move(wf);
}

// Scans the Stream Properties Objects of buffer[start, length). False when one runs past the
// length. With `trace` off only the counts and the stream numbers are taken (the rewriter).
bool ScanStreams(const uint8_t* buffer, size_t length, size_t start, StreamScan& scan, bool trace) {
    // Every round moves `from` on by at least 78 bytes, so the loop ends even when the type data
    // is empty. Having no stream object at all is a success with zero counts; the caller decides
    // what that means.
    size_t from = start;
    for (;;) {
        const int64_t found = FindObject(buffer, length, kStreamProperties, from);
        if (found < 0) return true;
        const size_t o = size_t(found);
        if (!Within(o, kStreamPropertiesFixed, length)) return false;
        const uint32_t typeBytes = U32(buffer + o + 64);
        const uint32_t concealBytes = U32(buffer + o + 68);
        if (!Within(o + kStreamPropertiesFixed, typeBytes, length)) return false;
        // The low seven bits of the flags word hold the stream number; 0x8002 has the top bit set
        // as a flag and is stream 2.
        const int number = U16(buffer + o + 72) & 0x7F;
        const uint32_t type = U32(buffer + o + 24);
        const uint8_t* typeData = buffer + o + kStreamPropertiesFixed;
        if (trace) {
            TraceGuid("stream type", buffer + o + 24);
            TraceGuid("stream concealment", buffer + o + 40);
            WmaCodecTrace(4, "type: %d bytes,  stream: %d bytes  ID: %d\n", int(typeBytes), int(concealBytes), number);
            WmaCodecTrace(4, "FILEPOS=0x%X\n", unsigned(o));
        }
        if (type == kTypeVideo) {
            ++scan.video;
            scan.lastVideoNumber = number;
        } else if (type == kTypeAudio) {
            ++scan.audio;
            if (trace) {
                KeepFormat(scan, number, typeData, typeBytes);
                // The concealment data follows the type data, and the traced values take five
                // bytes: one for the first and two each for the others. Its length is checked only
                // here, so a traced scan can fail on a block that the rewriter's scan accepts.
                if (U32(buffer + o + 40) == kConcealSpread) {
                    const size_t at = o + kStreamPropertiesFixed + typeBytes;
                    if (!Within(at, concealBytes, length) || concealBytes < 5) return false;
                    WmaCodecTrace(4, "ASF: audio scrambling: %d x %d x %d\n", buffer[at], U16(buffer + at + 1),
                                  U16(buffer + at + 3));
                } else {
                    WmaCodecTrace(4, "ASF: audio scrambling: %d x %d x %d\n", 1, 1, 1);
                }
            }
        }
        // The search resumes right after the type data. The concealment bytes are not skipped but
        // searched like the rest.
        from = o + kStreamPropertiesFixed + typeBytes;
    }
}

// A DVR-MS audio stream: the extended-stream audio type inside an embedding Stream Properties
// Object, with its WAVEFORMATEX 64 bytes after the type GUID. Gives the offset the stream scan
// starts from (the extended audio object, or 0). False for an object that runs past the length.
bool ScanExtendedAudio(const uint8_t* buffer, size_t length, StreamScan& scan, size_t* scanFrom) {
    *scanFrom = 0;
    // Without an extended audio type the normal scan does all the work from offset 0.
    const int64_t ext = FindObject(buffer, length, kExtAudioStream, 0);
    if (ext < 0) return true;
    const size_t x = size_t(ext);
    *scanFrom = x;
    // The embedding object begins before the type GUID, so the search runs backward from x and
    // takes the nearest one. As the caller's scan starts at x, that object is not met again and
    // its audio stream is counted once.
    const int64_t past = AsfFindGuidBackward(buffer, x, kStreamProperties.data());
    if (past < 0) return true;
    const size_t o = size_t(past) - kObjectHead;
    WmaCodecTrace(4, "read_asf_header found dvr-ms audio stream header pos=%d\n", int(o));
    constexpr size_t kFormatAt = 64;
    if (!Within(o, kStreamPropertiesFixed, length) || !Within(x + kFormatAt, kWaveFormatBytes, length)) return false;
    const size_t extra = U16(buffer + x + kFormatAt + 16);
    // The format is 18 bytes plus cbSize, cut to what the buffer holds. The check above made sure
    // of the 18, so the subtraction cannot wrap and cbSize itself could be read.
    const size_t bytes = std::min(kWaveFormatBytes + extra, length - (x + kFormatAt));
    ++scan.audio;
    KeepFormat(scan, U16(buffer + o + 72) & 0x7F, buffer + x + kFormatAt, bytes);
    return true;
}

// Returns the failure value of read_asf_header, so a check there can trace and leave in one
// statement.
int Invalid() {
    WmaCodecTrace(-1, "Invalid length in ASF header!\n");
    return 0;
}

}  // namespace

// Looks at every byte offset from `start`, with no alignment assumed. The result is the match plus
// 24, the place where an object's fields begin, and can lie up to 4 bytes past `length`. A `start`
// beyond the last possible match gives -1; the length test comes first because length - 20 would
// wrap.
int64_t AsfFindGuid(const uint8_t* buffer, size_t length, const uint8_t guid[16], size_t start) {
    if (!buffer || !guid || length < 20) return -1;
    for (size_t off = start; off <= length - 20; ++off)
        if (std::memcmp(buffer + off, guid, 16) == 0) return int64_t(off + kObjectHead);
    return -1;
}

// Gives the match nearest the end, also as the offset 24 bytes past the GUID's start. The loop
// stops at 1 because an unsigned offset cannot go below zero, so a GUID at offset 0 is not
// reported.
int64_t AsfFindGuidBackward(const uint8_t* buffer, size_t length, const uint8_t guid[16]) {
    if (!buffer || !guid || length < 17) return -1;
    for (size_t off = length - 16; off >= 1; --off)
        if (std::memcmp(buffer + off, guid, 16) == 0) return int64_t(off + kObjectHead);
    return -1;
}

// Returns 1 with the record filled, or 0. Tags, durations and streams are gathered in locals
// first, so a failure leaves both the record and *videoCount untouched. The buffer must reach the
// first data packet, since the head of the data object is kept as part of the header. videoCount
// may be null.
int read_asf_header(const uint8_t* buffer, int length, StreamTransInfo* record, int* videoCount) {
    if (!buffer || !record || length <= 0) return 0;
    const size_t len = size_t(length);

    StreamScan scan;
    size_t scanFrom = 0;
    if (!ScanExtendedAudio(buffer, len, scan, &scanFrom)) return Invalid();
    if (!ScanStreams(buffer, len, scanFrom, scan, true)) return Invalid();

    uint64_t sendDuration = 0;
    uint32_t maxBitrate = 0;
    int32_t seekable = 0;
    const int64_t fp = FindObject(buffer, len, kFileProperties, 0);
    if (fp >= 0) {
        const uint8_t* o = buffer + fp;
        if (!Within(uint64_t(fp), kFilePropertiesEnd, len)) return Invalid();
        WmaCodecTrace(4,
                      "ASF: packets: %d  flags: %d  max_packet_size: %d  min_packet_size: %d  max_bitrate: %d  "
                      "preroll: %d\n",
                      int(U64(o + 56)), int(U32(o + 88)), int(U32(o + 92)), int(U32(o + 96)), int(U32(o + 100)),
                      int(U64(o + 80)));
        // The send duration counts in units of 100 ns and goes into PlayLength unchanged;
        // DurationSeconds is the same value divided down, so 1855000000 becomes 185.
        sendDuration = U64(o + 72);
        maxBitrate = U32(o + 100);
        seekable = (U32(o + 88) & 2) ? 1 : 0;
    }

    TagInfo tags{};
    const int64_t cd = FindObject(buffer, len, kContentDescription, 0);
    if (cd >= 0) {
        if (!Within(uint64_t(cd), kObjectHead + 10, len)) return Invalid();
        const uint8_t* o = buffer + cd;
        char* fields[4] = {tags.Title, tags.Author, tags.Copyright, tags.Description};
        static const char* const labels[4] = {" Title: ", " Author: ", " Copyright: ", " Comment: "};
        // Five 16-bit lengths come first and the texts follow in the same order without gaps. `at`
        // walks over them: lengths of 10, 0 and 6 put the third text 10 bytes after the first. An
        // empty text leaves its zeroed tag as it is.
        uint64_t at = uint64_t(cd) + kObjectHead + 10;
        for (int i = 0; i < 4; ++i) {
            const uint16_t bytes = U16(o + kObjectHead + 2 * i);
            if (bytes == 0) continue;
            if (!Within(at, bytes, len)) return Invalid();
            char text[kTextField];
            NarrowText(buffer + at, bytes, text);
            std::memcpy(fields[i], text, kTextField);
            WmaCodecTrace(4, "%s%s\n", labels[i], text);
            at += bytes;
        }
        // The fifth text is not kept, but its extent must still lie within the buffer.
        if (!Within(at, U16(o + kObjectHead + 8), len)) return Invalid();
    }

    const int64_t sb = FindObject(buffer, len, kStreamBitrate, 0);
    if (sb >= 0) {
        if (!Within(uint64_t(sb), kObjectHead + 2, len)) return Invalid();
        const uint16_t count = U16(buffer + sb + kObjectHead);
        WmaCodecTrace(4, "============ ASF Stream group == START ===\n");
        WmaCodecTrace(4, " stream count=[0x%x][%u]\n", count, count);
    }

    const int64_t data = FindObject(buffer, len, kDataObject, 0);
    if (data < 0) {
        WmaCodecTrace(4, "No data chunk following header!\n");
        return 0;
    }
    // Everything up to the first packet, which is the part copied into Format.Header; it has to
    // fit both the input and that array.
    const uint64_t headerLength = uint64_t(data) + kDataObjectHead;
    if (headerLength > len || headerLength > sizeof record->Format.Header) return Invalid();
    const uint64_t dataSize = U64(buffer + data + 16);
    // A declared data size smaller than the object's own head gives 0, the value FileSize then
    // gets. Otherwise this is the end of the data object, which leaves out an index behind it.
    const uint64_t movieEnd = dataSize >= kDataObjectHead ? uint64_t(data) + dataSize : 0;
    WmaCodecTrace(4, "Found movie at 0x%X - 0x%X\n", unsigned(headerLength), unsigned(movieEnd));
    WmaCodecTrace(4, "ASF: %d audio and %d video streams found\n", scan.audio, scan.video);

    if (scan.audio == 0) WmaCodecTrace(-1, "no audio in this stream");
    if (scan.video == 0) {
        // Either kind of stream is enough to go on; only a header with neither is refused.
        if (scan.audio == 0) {
            WmaCodecTrace(-1, "no audio or video headers found - broken file?");
            return 0;
        }
        WmaCodecTrace(-1, "no video in this stream");
    }

    CodecSet& set = record->Format;
    set.CodecId = CODEC_ID_WMA_DEC;
    if (!scan.formats.empty()) {
        // Several audio streams may be present; the one with the lowest stream number describes
        // the file. KeepFormat made it at least 18 bytes long, so these reads need no check. A
        // file with video only gets zeros.
        const std::vector<uint8_t>& wf = scan.formats.begin()->second;
        set.SampleRate = U32(&wf[4]);
        set.BitsPerSample = U16(&wf[14]);
        // One channel maps to mode 3, any other count to 0.
        set.ChannelMode = U16(&wf[2]) == 1 ? 3 : 0;
    } else {
        set.SampleRate = 0;
        set.BitsPerSample = 0;
        set.ChannelMode = 0;
    }
    set.StartPosition = 0;
    set.PlayLength = int64_t(sendDuration);
    set.ContainerKind = 3;
    set.Bitrate = int32_t(maxBitrate);
    std::memcpy(set.Header, buffer, size_t(headerLength));
    set.HeaderLength = uint32_t(headerLength);
    record->Word8318 = int32_t(headerLength);
    record->DurationSeconds = uint32_t(sendDuration / kHundredNsPerSecond);
    std::memcpy(&record->Tags, &tags, sizeof tags);
    record->IsUrl = 1;
    record->Seekable = seekable;
    // The field has 32 bits, so an end beyond 4 GiB is held at the largest value and does not wrap
    // to a small one.
    record->FileSize = uint32_t(std::min<uint64_t>(movieEnd, UINT32_MAX));
    if (videoCount) *videoCount = scan.video;
    return 1;
}

namespace {

// An open file, closed when it goes.
class File {
public:
    // Opened for reading and writing without O_CREAT: a missing file makes ok() false and is not
    // created.
    explicit File(const char* path) : fd_(open(path, O_RDWR | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool ok() const { return fd_ >= 0; }

    bool Size(uint64_t* size) const {
        struct stat st {};
        if (fstat(fd_, &st) != 0) return false;
        *size = uint64_t(st.st_size);
        return true;
    }

    // Reads up to n bytes at offset; the number read, or -1.
    int64_t ReadAt(uint8_t* into, size_t n, uint64_t offset) const {
        // pread may return less than asked, so it is repeated until n bytes or the end of the
        // file. Callers compare the result with n to notice a short read.
        size_t got = 0;
        while (got < n) {
            const ssize_t r = pread(fd_, into + got, n - got, off_t(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += size_t(r);
        }
        return int64_t(got);
    }

    bool WriteAt(const uint8_t* from, size_t n, uint64_t offset) const {
        size_t put = 0;
        while (put < n) {
            const ssize_t w = pwrite(fd_, from + put, n - put, off_t(offset + put));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as failure, or the loop could repeat forever.
            if (w <= 0) return false;
            put += size_t(w);
        }
        return true;
    }

    bool Truncate(uint64_t size) const { return ftruncate(fd_, off_t(size)) == 0; }

private:
    int fd_;
};

// Whether the bytes from `at` to the end of the file are whole top-level objects (none at all
// counts); notes a Simple Index Object among them.
bool WholeObjectsToEnd(const File& f, uint64_t at, uint64_t fileSize, bool* hasIndex) {
    *hasIndex = false;
    for (int objects = 0; at < fileSize; ++objects) {
        uint8_t head[kObjectHead];
        // The limit of 64 objects keeps a run of tiny ones, read one head at a time, from making
        // each attempt long.
        if (objects >= 64 || !Within(at, kObjectHead, fileSize) ||
            f.ReadAt(head, kObjectHead, at) != int64_t(kObjectHead))
            return false;
        const uint64_t size = U64(head + 16);
        // A size below 24 could not cover its own head, and zero would keep `at` in place. The
        // size must also end within the file, so the loop can finish only exactly at fileSize.
        if (size < kObjectHead || !Within(at, size, fileSize)) return false;
        if (std::memcmp(head, kSimpleIndex.data(), 16) == 0) *hasIndex = true;
        at += size;
    }
    return true;
}

// One entry of the Simple Index: the packet to start from and how many packets to take. On disk it
// is written by hand as 6 bytes, so the padding of this struct does not matter.
struct IndexEntry {
    uint32_t packet;
    uint16_t count;
};

// The index entries of one stream's records (see the header for the rule).
std::vector<IndexEntry> BuildIndexEntries(const AsfStreamIndex& slot, uint32_t playDurationMs, uint64_t packets,
                                          const IndexRecordLookup& lookup, uint16_t* maxCount) {
    struct Record {
        uint32_t ms, packet, count;
    };
    std::vector<Record> records;
    uint32_t handle = slot.ListHead;
    for (uint32_t steps = 0; handle != 0 && steps < kMaxIndexRecords; ++steps) {
        // A handle that the lookup does not know ends the walk, and the records collected so far
        // are used.
        const IndexRecord* r = lookup.find(lookup.context, handle);
        if (!r) break;
        IndexRecord rec;
        std::memcpy(&rec, r, sizeof rec);
        // Taken before the two skips below, so that a dropped record still leads on to the next
        // one.
        handle = rec.Next;
        if (rec.Offset >= packets) continue;  // not a packet of this file
        if (!records.empty() && rec.TimeStamp < records.back().ms) continue;  // goes back in time
        records.push_back({rec.TimeStamp, rec.Offset, rec.PacketCount});
    }
    std::vector<IndexEntry> entries;
    *maxCount = slot.MaxPacketSpan;
    // No usable record gives no entries, and the caller then writes no index. Past this point
    // `current` is set by the loop before the final emit uses it.
    if (records.empty()) return entries;

    const uint64_t endMs = std::max<uint64_t>(playDurationMs, records.back().ms);
    // One entry for each second from 0 up to and including the end: 5200 ms gives 6, for seconds 0
    // to 5.
    const uint64_t total = endMs / 1000 + 1;
    entries.reserve(size_t(total));
    const Record* current = nullptr;
    auto emit = [&](const Record& r) {
        entries.push_back({r.packet, uint16_t(r.count)});
        *maxCount = std::max(*maxCount, uint16_t(r.count));
    };
    // Entry i gets the last record at or before i seconds, and seconds before the first record get
    // the first. With records at 0, 2500 and 4000 ms and 6 entries, seconds 0 to 2 point to the
    // first, 3 to the second, and 4 and 5 to the third. This relies on times that do not go back,
    // which the collecting loop ensures.
    for (const Record& r : records) {
        while (entries.size() < total && uint64_t(entries.size()) * 1000 < r.ms) emit(current ? *current : r);
        if (!current || current->packet != r.packet || current->ms != r.ms)
            WmaCodecTrace(4, "Key: WriteWmHeadInfo . packet_number:%u; packet_count:%u", r.packet, r.count);
        current = &r;
    }
    while (entries.size() < total) emit(*current);
    return entries;
}

int Fail(const char* why) {
    WmaCodecTrace(1, "WriteWmHeadInfo: %s", why);
    return 0;
}

}  // namespace

// The header object's declared size plus the 50 bytes of the data object's head: a header of 500
// bytes gives 550. Returns 0 when the buffer does not start with a header object. The result may
// exceed `length`, as only the first 24 bytes are needed.
uint64_t AsfDeclaredHeadLength(const uint8_t* buffer, size_t length) {
    if (!buffer || length < kObjectHead || std::memcmp(buffer, kHeaderObject.data(), 16) != 0) return 0;
    return U64(buffer + 16) + kDataObjectHead;
}

// Returns 1 when the header was refreshed or there are no file properties to refresh, otherwise 0.
// Everything is worked out in memory first; the file is changed only in the last steps, so any
// earlier return leaves it as it was. An index is added only when `lookup.find` is set.
int WriteWmHeadInfo(const char* path, const AsfIndexInfo* index, IndexRecordLookup lookup) {
    if (!path || !index) return 0;
    AsfIndexInfo info;
    std::memcpy(&info, index, sizeof info);
    if (info.DataPacketCount == 0 && info.PlayDurationMs == 0) return 0;

    File file(path);
    uint64_t fileSize = 0;
    if (!file.ok() || !file.Size(&fileSize)) return Fail("cannot open the file");
    std::vector<uint8_t> head(kWindow);
    const int64_t got = file.ReadAt(head.data(), kWindow, 0);
    if (got < 0) return Fail("cannot read the file");
    const size_t n = size_t(got);

    // The Header Object at 0 and the Data Object right after it, both in the bytes read.
    if (n < kObjectHead + 6 || std::memcmp(head.data(), kHeaderObject.data(), 16) != 0)
        return Fail("no ASF header object");
    const uint64_t headerSize = U64(&head[16]);
    if (headerSize < kObjectHead + 6 || !Within(headerSize, kDataObjectHead, n))
        return Fail("the header does not fit in the bytes read");
    const size_t dataAt = size_t(headerSize);
    if (std::memcmp(&head[dataAt], kDataObject.data(), 16) != 0) return Fail("no data object after the header");

    const int64_t fp = FindObject(head.data(), dataAt, kFileProperties, 0);
    if (fp < 0) {
        WmaCodecTrace(4, "WriteWmHeadInfo: no file properties, nothing refreshed");
        return 1;
    }
    if (!Within(uint64_t(fp), kFilePropertiesEnd, dataAt)) return Fail("file properties past the header");
    uint8_t* props = &head[size_t(fp)];
    // With many packets of unknown streams the counts are not used over a play duration that is
    // already there. When that field is still zero, the refresh goes ahead.
    if (info.UnknownStreamPackets > 10 && U64(props + 64) != 0) {
        WmaCodecTrace(4, "WriteWmHeadInfo: too many(%u) unkown packet, so we don't refresh the headinformation",
                      info.UnknownStreamPackets);
        return 0;
    }
    // Packet positions are computed as a multiple of one size, so the minimum and maximum packet
    // size must agree and not be zero.
    const uint32_t packetSize = U32(props + 92);
    if (packetSize == 0 || packetSize != U32(props + 96)) return Fail("no fixed packet size");

    // The data packets: the engine's count, bounded by the whole packets in the file, and
    // moved to where whole objects (an index) follow the packets up to the end of the file.
    const uint64_t packetsAt = dataAt + kDataObjectHead;
    if (fileSize < packetsAt) return Fail("the file ends inside the data object header");
    // Objects after the packets (indexes) are small beside them: the packets end at most
    // kMaxTailBytes before the end of the file.
    const uint64_t whole = (fileSize - packetsAt) / packetSize;
    // Limits how far down the search may go: packets of 8192 bytes allow 8192 steps below `whole`.
    // Taking the smaller of the two keeps a short file from going below zero.
    const uint64_t lowest = whole - std::min<uint64_t>(whole, kMaxTailBytes / packetSize);
    const uint64_t counted = std::clamp<uint64_t>(info.DataPacketCount, lowest, whole);
    uint64_t packets = whole;
    bool hasIndex = false, tailFound = false;
    // Candidates nearest the engine's count first, above and below it.
    auto tryPackets = [&](uint64_t k) {
        if (WholeObjectsToEnd(file, packetsAt + k * packetSize, fileSize, &hasIndex)) {
            packets = k;
            tailFound = true;
        }
    };
    // Suppose packets of 1000 bytes, a count of 1000 and an index of 2500 bytes. Then `whole` is
    // 1002, because the index looks like two more packets, but the first try at 1000 finds a whole
    // object up to the end and settles it. A file that ends exactly after its last packet matches
    // at `whole`. The loop stops when both sides have left the range.
    for (uint64_t d = 0; !tailFound; ++d) {
        const bool above = counted + d <= whole, below = d > 0 && d <= counted - lowest;
        if (!above && !below) break;
        if (above) tryPackets(counted + d);
        if (below && !tailFound) tryPackets(counted - d);
    }
    const uint64_t packetsEnd = packetsAt + packets * packetSize;
    // Without whole objects after them, what follows the last whole packet is a cut-off packet.
    const uint64_t contentEnd = tailFound ? fileSize : packetsEnd;

    // The index of the last video stream, when the file has none yet.
    StreamScan scan;
    if (!ScanStreams(head.data(), dataAt, 0, scan, false)) return Fail("stream properties past the header");
    std::vector<uint8_t> indexObject;
    uint16_t maxCount = 0;
    const int video = scan.lastVideoNumber;
    // The range test keeps the subscript within 1 to 15, and also rejects the -1 of a file without
    // video. A file that already has an index keeps it.
    if (video >= 1 && video <= 15 && !hasIndex && lookup.find && info.Streams[video].IndexEntryCount != 0) {
        AsfStreamIndex slot;
        std::memcpy(&slot, &info.Streams[video], sizeof slot);
        // Index times count from the start of the preroll, like the records' presentation times.
        const uint64_t indexedMs = uint64_t(info.PlayDurationMs) + U64(props + 80);
        const std::vector<IndexEntry> entries = BuildIndexEntries(
            slot, uint32_t(std::min<uint64_t>(indexedMs, UINT32_MAX)), packets, lookup, &maxCount);
        if (!entries.empty()) {
            // Six entries make 56 + 36 = 92 bytes. The size field at 16 covers the whole object,
            // head included.
            indexObject.resize(kSimpleIndexHead + kIndexEntryBytes * entries.size());
            uint8_t* o = indexObject.data();
            std::memcpy(o, kSimpleIndex.data(), 16);
            Put64(o + 16, indexObject.size());
            std::memcpy(o + 24, props + 24, 16);  // the file's File ID
            Put64(o + 40, kHundredNsPerSecond);    // one entry a second
            Put32(o + 48, maxCount);
            Put32(o + 52, uint32_t(entries.size()));
            uint8_t* e = o + kSimpleIndexHead;
            for (const IndexEntry& entry : entries) {
                Put32(e, entry.packet);
                e[4] = uint8_t(entry.count), e[5] = uint8_t(entry.count >> 8);
                e += kIndexEntryBytes;
            }
            WmaCodecTrace(4, "Key: WriteWmHeadInfo . num_indices:%u; max segments:%u; count:%u",
                          slot.IndexEntryCount, slot.MaxPacketSpan, unsigned(entries.size()));
        }
    }

    // The refreshed header.
    const std::vector<uint8_t> original(head.begin(), head.begin() + long(packetsAt));
    // The file size counts the index, while the data object's size further down covers only its
    // own head and the packets.
    const uint64_t finalSize = contentEnd + indexObject.size();
    // The counted time is the packets' send time; the Play Duration includes the preroll (what
    // players subtract again), the Send Duration does not.
    const uint64_t duration = uint64_t(info.PlayDurationMs) * 10000;
    // Preroll is in milliseconds and durations in 100 ns units. For 60000 ms played and a preroll
    // of 3000 ms, the send duration is 600000000 and the play duration 630000000.
    const uint64_t playDuration = duration + U64(props + 80) * 10000;
    // `props` points into `head`, so these edits change the buffer that is written back. The copy
    // in `original` was taken before them, for the restore further down.
    Put64(props + 40, finalSize);
    Put64(props + 56, packets);
    Put64(props + 64, playDuration);
    Put64(props + 72, duration);
    // Clears the broadcast bit, which marks sizes and counts as not valid, and sets the seekable
    // bit that read_asf_header tests.
    Put32(props + 88, (U32(props + 88) & ~1u) | 2u);
    Put64(&head[dataAt + 16], kDataObjectHead + packets * packetSize);
    Put64(&head[dataAt + 40], packets);
    WmaCodecTrace(4, "WriteWmHeadInfo: num: %d  filesize: %d  play_duration: %u  send_duration:%u", int(packets),
                  int(finalSize), unsigned(playDuration), unsigned(duration));
    WmaCodecTrace(4, "Data chunk length: 0x%X", unsigned(kDataObjectHead + packets * packetSize));

    // Index first, header second: a failure leaves the header as it was and no index behind.
    if (contentEnd < fileSize && !file.Truncate(contentEnd)) return Fail("cannot cut the partial packet");
    // The cut-off packet has to be gone by now: a 92-byte index written over 500 leftover bytes
    // would have 408 of them behind it, and the file would no longer end in whole objects.
    if (!indexObject.empty() && !file.WriteAt(indexObject.data(), indexObject.size(), contentEnd)) {
        file.Truncate(contentEnd);
        return Fail("cannot write the index");
    }
    if (!file.WriteAt(head.data(), size_t(packetsAt), 0)) {
        // Part of the new header may have been written, so the old bytes go back and the cut at
        // contentEnd removes an index just added.
        file.WriteAt(original.data(), original.size(), 0);
        file.Truncate(contentEnd);
        return Fail("cannot write the header");
    }
    return 1;
}

// Returns 0 when the header was written or `length` is 0, 1 for arguments that do not hold a
// complete header, and 2 when the file cannot be used or does not match.
int WriteSavedAsfHeader(const char* path, const uint8_t* header, uint32_t length) {
    if (!path) return 1;
    if (length == 0) return 0;
    if (!header || length > kWindow || length < kObjectHead ||
        std::memcmp(header, kHeaderObject.data(), 16) != 0 || U64(header + 16) > length)
        return 1;
    File file(path);
    uint64_t size = 0;
    if (!file.ok() || !file.Size(&size)) return 2;
    // An empty file simply receives the header. Otherwise the header in place must declare the
    // same size as the saved one, because the packets behind it do not move; a file shorter than
    // 24 bytes is refused too.
    if (size != 0) {
        uint8_t first[kObjectHead];
        if (file.ReadAt(first, kObjectHead, 0) != int64_t(kObjectHead) ||
            std::memcmp(first, kHeaderObject.data(), 16) != 0 || U64(first + 16) != U64(header + 16)) {
            WmaCodecTrace(2, "Warning: the file does not start with a header of the saved size; left as it is");
            return 2;
        }
    }
    return file.WriteAt(header, length, 0) ? 0 : 2;
}
