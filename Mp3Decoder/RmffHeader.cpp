// RealMedia header scan. All numbers in the file are big-endian.
#include "RmffHeader.h"

#include "Mp3Decoder_realfix.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>

namespace {

// Puts the first character in the highest byte, so a tag compares directly with a big-endian U32
// from the file: ".RMF" is 0x2E524D46.
constexpr uint32_t Tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

constexpr uint32_t kTagRmf = Tag('.', 'R', 'M', 'F');
constexpr uint32_t kTagProp = Tag('P', 'R', 'O', 'P');
constexpr uint32_t kTagMdpr = Tag('M', 'D', 'P', 'R');
constexpr uint32_t kTagCont = Tag('C', 'O', 'N', 'T');
constexpr uint32_t kTagData = Tag('D', 'A', 'T', 'A');

// Fixed parts: tag, size and version (10 bytes) and the fields that always follow.
constexpr size_t kChunkHeadBytes = 10;
constexpr size_t kFileHeaderBytes = kChunkHeadBytes + 8;
// Nine 32-bit and two 16-bit fields make the 40 bytes, 50 with the chunk head.
constexpr size_t kPropBytes = kChunkHeadBytes + 40;
// The 30 bytes are the stream number and seven 32-bit fields; then come two one-byte text lengths
// and a four-byte data length, 46 in all.
constexpr size_t kMdprBytes = kChunkHeadBytes + 30 + 1 + 1 + 4;  // with empty texts and data
constexpr size_t kContBytes = kChunkHeadBytes + 4 * 2;
constexpr size_t kDataBytes = kChunkHeadBytes + 8;
// How far the scan moves on after a data chunk, in place of the chunk's own size.
constexpr size_t kDataStep = 34;

// Reads big-endian fields from a window of the buffer; every read is checked against the
// window's end, and a failed read leaves the reader failed.
class Reader {
public:
    // `begin` must not be above `end`: Fits subtracts the two as unsigned numbers, and a negative
    // difference would wrap to a huge one.
    Reader(const uint8_t* data, size_t begin, size_t end) : data_(data), pos_(begin), end_(end) {}

    bool ok() const { return ok_; }

    uint32_t U32() { return uint32_t(Take(4)); }
    uint16_t U16() { return uint16_t(Take(2)); }
    uint8_t U8() { return uint8_t(Take(1)); }

    // A text that does not fit comes back empty and moves nothing; as the reader has then failed,
    // later reads give 0 or empty too, so one ok() check after a run of reads is enough.
    std::string Text(size_t n) {
        if (!Fits(n)) return {};
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }

    std::vector<uint8_t> Bytes(size_t n) {
        if (!Fits(n)) return {};
        std::vector<uint8_t> v(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return v;
    }

    RmffChunkHead Head() {
        RmffChunkHead h;
        h.tag = U32();
        h.size = U32();
        h.version = U16();
        return h;
    }

private:
    bool Fits(size_t n) {
        // Compares with the bytes left instead of adding n to pos_, so a huge length taken from
        // the file cannot overflow the sum.
        if (!ok_ || n > end_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    uint64_t Take(size_t n) {
        if (!Fits(n)) return 0;
        uint64_t v = 0;
        // The first byte ends up highest: 00 00 01 02 gives 0x102, or 258.
        for (size_t i = 0; i < n; ++i) v = v << 8 | data_[pos_ + i];
        pos_ += n;
        return v;
    }

    const uint8_t* data_;
    size_t pos_;
    size_t end_;
    bool ok_ = true;
};

// The scanner's remarks go to the plug-in's trace (a plug-in never writes to standard output).
void WarnVersion(const char* name, uint16_t version) {
    if (version != 0) Mp3DecTrace(5, "Debug: warning: unknown object version in %s: 0x%04x", name, version);
}

void DumpUnknown(const uint8_t* data, size_t pos, size_t length) {
    // Needs pos below length. Ten bytes fill 10 of the 16 characters in `ascii` and 25 of the 40
    // in `hex` (20 digits and 5 spaces), which leaves room for both terminators.
    const size_t n = std::min<size_t>(10, length - pos);
    char ascii[16] = {};
    char hex[40] = {};
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        ascii[i] = std::isprint(data[pos + i]) ? char(data[pos + i]) : '.';
        at += size_t(std::snprintf(hex + at, sizeof hex - at, i % 2 == 1 ? "%02x " : "%02x", data[pos + i]));
    }
    Mp3DecTrace(5, "Debug: unknown chunk. rmff: ascii>%s rmff: hexdump> %s", ascii, hex);
}

// The window a chunk's fields may use: its own size, and never past the buffer. Null when the
// size is below the chunk's fixed part.
bool ChunkWindow(uint32_t size, size_t fixed, size_t pos, size_t length, size_t* end) {
    if (size < fixed) return false;
    *end = std::min<size_t>(pos + size, length);
    // The cut at the buffer's end can leave too little even when the size is large enough: a PROP
    // chunk of size 50 with 20 bytes left gets a window of 20 and is refused.
    return *end - pos >= fixed;
}

}  // namespace

// Walks from chunk to chunk by their sizes and fills the header as it goes. Once the file header
// is read, a break ends only the walk: the chunks stored before it are still returned.
RmffHeader* RmffScanHeader(const uint8_t* data, size_t length) {
    if (!data || length < 4 || Reader(data, 0, 4).U32() != kTagRmf) {
        Mp3DecTrace(5, "Debug: rmff: not an real media file header (.RMF tag not found).");
        return nullptr;
    }
    if (length < kFileHeaderBytes) return nullptr;
    std::unique_ptr<RmffHeader> header(new (std::nothrow) RmffHeader);
    if (!header) return nullptr;

    Reader file(data, 0, length);
    header->fileHeader.head = file.Head();
    header->fileHeader.fileVersion = file.U32();
    header->fileHeader.numHeaders = file.U32();
    WarnVersion(".RMF", header->fileHeader.head.version);
    const uint32_t numHeaders = header->fileHeader.numHeaders;
    // The count includes the file header itself, so 1 or less means no chunk follows. A size below
    // 18 would start the walk inside the file header's own fields.
    if (numHeaders <= 1 || header->fileHeader.head.size < kFileHeaderBytes) return header.release();

    size_t pos = header->fileHeader.head.size;
    uint32_t seen = 1;
    bool stoppedAtZero = false;
    while (pos < length) {
        if (data[pos] == 0) {
            stoppedAtZero = true;
            break;
        }
        // Keeps a whole chunk head readable, so the Head() call below needs no ok() check.
        if (seen >= numHeaders || length - pos < kChunkHeadBytes) break;
        const RmffChunkHead head = Reader(data, pos, length).Head();
        size_t end = 0;
        if (head.tag == kTagProp) {
            if (!ChunkWindow(head.size, kPropBytes, pos, length, &end)) break;
            // The window holds at least the 50 fixed bytes, so none of these reads can fail.
            Reader r(data, pos, end);
            RmffProp p;
            p.head = r.Head();
            p.maxBitRate = r.U32();
            p.avgBitRate = r.U32();
            p.maxPacketSize = r.U32();
            p.avgPacketSize = r.U32();
            p.numPackets = r.U32();
            p.duration = r.U32();
            p.preroll = r.U32();
            p.indexOffset = r.U32();
            p.dataOffset = r.U32();
            p.numStreams = r.U16();
            p.flags = r.U16();
            WarnVersion("PROP", p.head.version);
            header->prop = p;
            pos += head.size;
        } else if (head.tag == kTagMdpr) {
            if (!ChunkWindow(head.size, kMdprBytes, pos, length, &end)) break;
            Reader r(data, pos, end);
            RmffMdpr m;
            m.head = r.Head();
            m.streamNumber = r.U16();
            m.maxBitRate = r.U32();
            m.avgBitRate = r.U32();
            m.maxPacketSize = r.U32();
            m.avgPacketSize = r.U32();
            m.startTime = r.U32();
            m.preroll = r.U32();
            m.duration = r.U32();
            // The length byte is read as the argument, before Text runs, so the text starts right
            // behind it.
            m.streamName = r.Text(r.U8());
            m.mimeType = r.Text(r.U8());
            m.typeSpecificData = r.Bytes(r.U32());
            // The window covers only the fixed part for certain; the text and data lengths come
            // from the file and may run past it. Such a chunk is dropped whole, before anything is
            // stored.
            if (!r.ok()) break;
            WarnVersion("MDPR", m.head.version);
            if (m.streamNumber < numHeaders) header->streams[m.streamNumber] = std::move(m);
            pos += head.size;
        } else if (head.tag == kTagCont) {
            if (!ChunkWindow(head.size, kContBytes, pos, length, &end)) break;
            Reader r(data, pos, end);
            RmffCont c;
            c.head = r.Head();
            c.title = r.Text(r.U16());
            c.author = r.Text(r.U16());
            c.copyright = r.Text(r.U16());
            c.comment = r.Text(r.U16());
            if (!r.ok()) break;
            WarnVersion("CONT", c.head.version);
            header->cont = std::move(c);
            pos += head.size;
        } else if (head.tag == kTagData) {
            // The data chunk's size covers the packets that follow, so only its fixed part has
            // to be in the buffer.
            if (head.size < kDataBytes || length - pos < kDataBytes) break;
            // Reads up to the buffer's end instead of the chunk's, since the size may reach far
            // beyond the bytes at hand.
            Reader r(data, pos, length);
            RmffData d;
            d.head = r.Head();
            d.numPackets = r.U32();
            d.nextDataHeader = r.U32();
            WarnVersion("DATA", d.head.version);
            header->data = d;
            pos += kDataStep;
        } else {
            DumpUnknown(data, pos, length);
            // Tries again one byte further on, and each try uses up one of the counted headers:
            // with numHeaders 4 and only unknown bytes after the file header, the walk gives up
            // after three tries.
            pos += 1;
        }
        ++seen;
    }
    if (stoppedAtZero)
        Mp3DecTrace(5, "Debug: rmff: warning: only %d of %d header found.", int(seen), int(numHeaders));
    return header.release();
}

// Takes back the ownership that RmffScanHeader gave away with release().
void RmffFreeHeader(RmffHeader* header) { std::unique_ptr<RmffHeader> owner(header); }
