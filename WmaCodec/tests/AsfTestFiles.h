// ASF files for the header tests: fixtures made by ffmpeg, the test's own reading of their
// objects and data packets, "as downloaded" copies (what the engine writes from a stream), the
// engine's index records for them, and a builder of small synthetic headers.
#pragma once

#include "AsfHeader.h"
#include "MediaTools.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace asf_files {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using media_tools::Fixture;
using media_tools::Must;

// ------------------------------------------------------------------ fixtures

// 4 s of a 440 Hz tone, stereo 44.1 kHz, Windows Media Audio 2 at 64 kbit/s, with title, author
// and copyright in its Content Description.
inline fs::path AudioOnlyWma() {
    return Fixture("tone-wmav2-tags.wma", [](const fs::path& dir) {
        Must({"ffmpeg", "-v", "error", "-bitexact", "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-ac", "2",
              "-c:a", "wmav2", "-b:a", "64k", "-metadata", "title=Grüße aus Köln", "-metadata", "author=Corvasso",
              "-metadata", "copyright=none", (dir / "tone-wmav2-tags.wma").string()});
    });
}

// The same in mono.
inline fs::path MonoWma() {
    return Fixture("mono-wmav2.wma", [](const fs::path& dir) {
        Must({"ffmpeg", "-v", "error", "-bitexact", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "1",
              "-c:a", "wmav2", "-b:a", "32k", (dir / "mono-wmav2.wma").string()});
    });
}

// 6 s of test picture (160x120, 25 frames/s, a key frame every 12 frames) with a tone.
inline fs::path VideoWmv() {
    return Fixture("testsrc-wmv2.wmv", [](const fs::path& dir) {
        Must({"ffmpeg", "-v", "error", "-bitexact", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6",
              "-f", "lavfi", "-i", "sine=frequency=660:duration=6", "-c:v", "wmv2", "-g", "12", "-b:v", "200k",
              "-c:a", "wmav2", "-b:a", "64k", (dir / "testsrc-wmv2.wmv").string()});
    });
}

// ------------------------------------------------------------------ reading

inline uint16_t U16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t U32(const Bytes& b, size_t at) { return uint32_t(U16(b, at)) | uint32_t(U16(b, at + 2)) << 16; }
inline uint64_t U64(const Bytes& b, size_t at) { return uint64_t(U32(b, at)) | uint64_t(U32(b, at + 4)) << 32; }
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void Put64(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// GUIDs by their first four bytes (enough to tell the objects used here apart).
constexpr uint32_t kHeader = 0x75B22630, kFileProps = 0x8CABDCA1, kStreamProps = 0xB7DC0791, kData = 0x75B22636,
                   kSimpleIndex = 0x33000890, kContentDesc = 0x75B22633;
constexpr uint32_t kVideoType = 0xBC19EFC0, kAudioType = 0xF8699E40;

struct Object {
    uint32_t id;  // first four GUID bytes
    uint64_t offset;
    uint64_t size;
};

// The top-level objects from the start of the file; stops at the first one that does not fit.
inline std::vector<Object> TopLevel(const Bytes& f) {
    std::vector<Object> objects;
    uint64_t at = 0;
    while (at + 24 <= f.size()) {
        const uint64_t size = U64(f, at + 16);
        objects.push_back({U32(f, at), at, size});
        if (size < 24 || size > f.size() - at) break;
        at += size;
    }
    return objects;
}

// What the test needs of a file's header.
struct Layout {
    uint64_t headerSize = 0;
    size_t fileProps = 0;  // object offsets
    size_t data = 0;
    uint32_t packetSize = 0;
    uint64_t packets = 0;
    uint64_t playDuration = 0;  // 100 ns, preroll included
    uint32_t prerollMs = 0;
    int videoStream = -1;
    int audioStream = -1;
};

inline Layout ReadLayout(const Bytes& f) {
    Layout l;
    l.headerSize = U64(f, 16);
    size_t at = 30;
    while (at + 24 <= l.headerSize) {
        const uint32_t id = U32(f, at);
        if (id == kFileProps) l.fileProps = at;
        if (id == kStreamProps) {
            const uint32_t type = U32(f, at + 24);
            const int number = U16(f, at + 72) & 0x7F;
            if (type == kVideoType) l.videoStream = number;
            if (type == kAudioType) l.audioStream = number;
        }
        at += size_t(U64(f, at + 16));
    }
    l.data = size_t(l.headerSize);
    l.packetSize = U32(f, l.fileProps + 92);
    l.packets = U64(f, l.fileProps + 56);
    l.playDuration = U64(f, l.fileProps + 64);
    l.prerollMs = uint32_t(U64(f, l.fileProps + 80));
    return l;
}

// The play time the stream reader counts: the packets' send times, which start after the
// preroll (the header's Play Duration includes it).
inline uint32_t CountedPlayMs(const Layout& l) {
    const uint64_t ms = l.playDuration / 10000;
    return uint32_t(ms - std::min<uint64_t>(ms, l.prerollMs));
}

// One key frame of a stream as the stream reader records it.
struct KeyFrame {
    uint32_t ms;      // presentation time, preroll included
    uint32_t packet;  // data packet where the frame begins
    uint32_t count;   // packets it spans
};

// Reads the data packets (ASF payload parsing) and collects the key frames of `stream`.
inline std::vector<KeyFrame> KeyFrames(const Bytes& f, const Layout& l, int stream) {
    std::vector<KeyFrame> frames;
    int openObject = -1;  // media object number of the key frame being collected
    for (uint64_t j = 0; j < l.packets; ++j) {
        const size_t p = l.data + 50 + size_t(j) * l.packetSize;
        size_t q = p;
        auto value = [&](int type) -> uint32_t {
            uint32_t v = 0;
            if (type == 1) v = f[q];
            if (type == 2) v = U16(f, q);
            if (type == 3) v = U32(f, q);
            q += type == 3 ? 4 : size_t(type);
            return v;
        };
        uint8_t b = f[q++];
        if (b & 0x80) {
            q += b & 0x0F;
            b = f[q++];
        }
        const uint8_t lengthFlags = b, propertyFlags = f[q++];
        value((lengthFlags >> 5) & 3);  // packet length
        value((lengthFlags >> 1) & 3);  // sequence
        const uint32_t padding = value((lengthFlags >> 3) & 3);
        q += 6;  // send time, duration
        const bool multiple = lengthFlags & 1;
        int payloads = 1, lengthType = 0;
        if (multiple) {
            payloads = f[q] & 0x3F;
            lengthType = f[q] >> 6;
            ++q;
        }
        for (int i = 0; i < payloads; ++i) {
            const uint8_t sn = f[q++];
            const uint32_t object = value((propertyFlags >> 4) & 3);
            const uint32_t offset = value((propertyFlags >> 2) & 3);
            const uint32_t replicated = value(propertyFlags & 3);
            const uint32_t presentation = replicated >= 8 ? U32(f, q + 4) : 0;
            q += replicated;
            const uint32_t length = multiple ? value(lengthType) : uint32_t(p + l.packetSize - q - padding);
            if ((sn & 0x7F) == stream) {
                if ((sn & 0x80) && offset == 0) {
                    frames.push_back({presentation, uint32_t(j), 1});
                    openObject = int(object);
                } else if (int(object) == openObject && !frames.empty()) {
                    frames.back().count = uint32_t(j) - frames.back().packet + 1;
                } else {
                    openObject = -1;
                }
            }
            q += length;
        }
    }
    return frames;
}

// What a download writes from a stream: the header and the data packets, nothing after them,
// with the sizes, durations and packet count unknown (0) and the broadcast flag set.
inline Bytes AsDownloaded(const Bytes& original) {
    const Layout l = ReadLayout(original);
    Bytes f(original.begin(), original.begin() + long(l.data + 50 + l.packets * l.packetSize));
    for (size_t at : {l.fileProps + 40, l.fileProps + 56, l.fileProps + 64, l.fileProps + 72}) Put64(f, at, 0);
    Put32(f, l.fileProps + 88, (U32(f, l.fileProps + 88) | 1u) & ~2u);
    Put64(f, l.data + 16, 0);
    Put64(f, l.data + 40, 0);
    return f;
}

// ------------------------------------------------------------------ the engine's index

// Index records chained by 1-based handles into a table, as the engine keeps them.
struct IndexTable {
    std::vector<IndexRecord> records;
    AsfIndexInfo info{};

    static const IndexRecord* Find(void* context, uint32_t handle) {
        auto* t = static_cast<IndexTable*>(context);
        return handle >= 1 && handle <= t->records.size() ? &t->records[handle - 1] : nullptr;
    }
    IndexRecordLookup Lookup() { return {&IndexTable::Find, this}; }

    IndexTable(uint32_t packets, uint32_t playMs, int videoStream, const std::vector<KeyFrame>& frames) {
        info.DataPacketCount = packets;
        info.PlayDurationMs = playMs;
        uint16_t span = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            IndexRecord r{};
            r.Kind = 2;
            r.StreamNumber = uint16_t(videoStream);
            r.TimeStamp = frames[i].ms;
            r.Offset = frames[i].packet;
            r.PacketCount = frames[i].count;
            r.Next = i + 1 < frames.size() ? uint32_t(i + 2) : 0;
            records.push_back(r);
            span = std::max<uint16_t>(span, uint16_t(frames[i].count));
        }
        if (videoStream >= 0 && videoStream < 16) {
            info.Streams[videoStream].StreamNumber = uint16_t(videoStream);
            info.Streams[videoStream].IndexEntryCount = uint32_t(frames.size());
            info.Streams[videoStream].MaxPacketSpan = span;
            info.Streams[videoStream].ListHead = frames.empty() ? 0 : 1;
        }
    }

    // The table the engine would have for a file made by ffmpeg.
    static IndexTable For(const Bytes& original) {
        const Layout l = ReadLayout(original);
        return IndexTable(uint32_t(l.packets), CountedPlayMs(l), l.videoStream,
                          l.videoStream > 0 ? KeyFrames(original, l, l.videoStream) : std::vector<KeyFrame>{});
    }
};

// ------------------------------------------------------------------ synthetic headers

inline void AppendGuid(Bytes& b, uint32_t d1, uint16_t d2, uint16_t d3, uint16_t d4, uint64_t d5) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(d1 >> (8 * i)));
    b.push_back(uint8_t(d2)), b.push_back(uint8_t(d2 >> 8));
    b.push_back(uint8_t(d3)), b.push_back(uint8_t(d3 >> 8));
    b.push_back(uint8_t(d4 >> 8)), b.push_back(uint8_t(d4));
    for (int i = 5; i >= 0; --i) b.push_back(uint8_t(d5 >> (8 * i)));
}
inline void Append16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void Append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Append64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// An object: GUID, size (the real one unless given), body.
struct Guid {
    uint32_t d1;
    uint16_t d2, d3, d4;
    uint64_t d5;
};
constexpr Guid gHeader{0x75B22630, 0x668E, 0x11CF, 0xA6D9, 0x00AA0062CE6C};
constexpr Guid gFileProps{0x8CABDCA1, 0xA947, 0x11CF, 0x8EE4, 0x00C00C205365};
constexpr Guid gStreamProps{0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE6, 0x00C00C205365};
constexpr Guid gContentDesc{0x75B22633, 0x668E, 0x11CF, 0xA6D9, 0x00AA0062CE6C};
constexpr Guid gStreamBitrate{0x7BF875CE, 0x468D, 0x11D1, 0x8D82, 0x006097C9A2B2};
constexpr Guid gData{0x75B22636, 0x668E, 0x11CF, 0xA6D9, 0x00AA0062CE6C};
constexpr Guid gAudio{0xF8699E40, 0x5B4D, 0x11CF, 0xA8FD, 0x00805F5C442B};
constexpr Guid gVideo{0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8FD, 0x00805F5C442B};
constexpr Guid gNoConceal{0x20FB5700, 0x5B55, 0x11CF, 0xA8FD, 0x00805F5C442B};
constexpr Guid gSpread{0xBFC3CD50, 0x618F, 0x11CF, 0x8BB2, 0x00AA00B4E220};
constexpr Guid gEmbedded{0x3AFB65E2, 0x47EF, 0x40F2, 0xAC2C, 0x70A90D71D343};
constexpr Guid gExtAudio{0x31178C9D, 0x03E1, 0x4528, 0xB582, 0x3DF9DB22F503};

inline Bytes Obj(const Guid& g, const Bytes& body, int64_t size = -1) {
    Bytes b;
    AppendGuid(b, g.d1, g.d2, g.d3, g.d4, g.d5);
    Append64(b, size < 0 ? 24 + body.size() : uint64_t(size));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes GuidBytes(const Guid& g) {
    Bytes b;
    AppendGuid(b, g.d1, g.d2, g.d3, g.d4, g.d5);
    return b;
}

inline Bytes FileProps(uint64_t sendDuration, uint32_t flags, uint32_t maxBitrate, uint32_t packetSize = 3200) {
    Bytes b(16, 0x11);  // File ID
    Append64(b, 0);     // file size
    Append64(b, 0);     // creation date
    Append64(b, 0);     // packets
    Append64(b, sendDuration + 31000000);  // play duration
    Append64(b, sendDuration);
    Append64(b, 3100);  // preroll
    Append32(b, flags);
    Append32(b, packetSize);
    Append32(b, packetSize);
    Append32(b, maxBitrate);
    return Obj(gFileProps, b);
}

inline Bytes WaveFormat(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& extra = {}) {
    Bytes w;
    Append16(w, 0x161);
    Append16(w, channels);
    Append32(w, rate);
    Append32(w, 8000);
    Append16(w, 2230);
    Append16(w, bits);
    Append16(w, uint16_t(extra.size()));
    w.insert(w.end(), extra.begin(), extra.end());
    return w;
}

// A Stream Properties Object with its type-specific data (and its declared length, if given).
inline Bytes StreamProps(const Guid& type, int number, const Bytes& typeData, const Guid& conceal = gNoConceal,
                         const Bytes& concealData = {}, int64_t typeLength = -1) {
    Bytes b = GuidBytes(type);
    const Bytes c = GuidBytes(conceal);
    b.insert(b.end(), c.begin(), c.end());
    Append64(b, 0);  // time offset
    Append32(b, typeLength < 0 ? uint32_t(typeData.size()) : uint32_t(typeLength));
    Append32(b, uint32_t(concealData.size()));
    Append16(b, uint16_t(number));
    Append32(b, 0);
    b.insert(b.end(), typeData.begin(), typeData.end());
    b.insert(b.end(), concealData.begin(), concealData.end());
    return Obj(gStreamProps, b);
}

// UTF-16LE of an ASCII text, with its terminator.
inline Bytes Wide(const std::string& s) {
    Bytes b;
    for (char c : s) Append16(b, uint8_t(c));
    Append16(b, 0);
    return b;
}

inline Bytes ContentDesc(const std::vector<Bytes>& texts, uint16_t ratingLength = 0, int cutTo = -1) {
    Bytes b;
    for (int i = 0; i < 4; ++i) Append16(b, uint16_t(i < int(texts.size()) ? texts[i].size() : 0));
    Append16(b, ratingLength);
    for (const Bytes& t : texts) b.insert(b.end(), t.begin(), t.end());
    b.insert(b.end(), ratingLength, 0);
    Bytes o = Obj(gContentDesc, b);
    if (cutTo >= 0) o.resize(size_t(cutTo));
    return o;
}

inline Bytes DataHead(uint64_t size = 0) {
    Bytes b(16, 0x11);
    Append64(b, 0);
    Append16(b, 0x0101);
    return Obj(gData, b, int64_t(size ? size : 50));
}

// A Header Object holding `children`, followed by a Data Object header and `tail` bytes.
inline Bytes Header(const std::vector<Bytes>& children, const Bytes& tail = {}, uint64_t dataSize = 0) {
    Bytes body;
    Append32(body, uint32_t(children.size()));
    body.push_back(1), body.push_back(2);
    for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
    Bytes f = Obj(gHeader, body);
    const Bytes d = DataHead(dataSize);
    f.insert(f.end(), d.begin(), d.end());
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

}  // namespace asf_files
