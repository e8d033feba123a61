/*
 * Reads ASF headers and data packets and gathers index figures from a stream that arrives in
 * pieces of any size. AsfIndexCounter::Feed first collects the header, takes the stream list and
 * the packet size from it, then cuts the bytes that follow into packets of that fixed size.
 * OnPacket parses each packet and updates the caller's AsfIndexInfo. The running packet number and
 * record spans live in that structure, so the same one must be passed to every Feed of a stream. A
 * header that cannot be used makes the counter ignore all further input.
 */
#include "asf_stream.h"

#include <algorithm>
#include <cstring>

namespace qxf {
namespace {

using Guid = uint8_t[16];

// The GUIDs are kept as the raw bytes of the stream, so IsGuid can compare them with memcmp.
const Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Guid kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Guid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Guid kExtendedStreamProperties = {0xCB, 0xA5, 0xE6, 0x14, 0x72, 0xC6, 0x32, 0x43, 0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A};
const Guid kVideoMedia = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

constexpr size_t kObjectHead = 24;     // GUID and 64-bit size
constexpr size_t kDataObjectHead = 50; // GUID, size, file id, packet count, reserved

bool IsGuid(const uint8_t* p, const Guid& g) { return std::memcmp(p, g, 16) == 0; }

// Goes from the last byte down, so the bytes 34 12 give 0x1234. With n = 0 the value is 0, which
// is how an absent field reads; n may be at most 8.
uint64_t Le(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// A little-endian reader over a bounded range; every read past the end fails it for good.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t left() const { return ok_ ? size_ - pos_ : 0; }
    // Can only shrink the range; an end before the current position fails the reader.
    void Limit(size_t end) {
        if (end < pos_) ok_ = false;
        else size_ = std::min(size_, end);
    }
    uint64_t Take(size_t n) {
        // pos_ never passes size_, so this subtraction cannot wrap, whereas pos_ + n could for a
        // large n.
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return 0;
        }
        uint64_t v = Le(data_ + pos_, n);
        pos_ += n;
        return v;
    }
    // The ASF "length type" codes: 0 absent, 1 byte, 2 word, 3 double word.
    uint32_t TakeTyped(unsigned type) {
        static constexpr size_t kSizes[4] = {0, 1, 2, 4};
        return static_cast<uint32_t>(Take(kSizes[type & 3]));
    }
    void Skip(uint64_t n) {
        if (!ok_ || n > size_ - pos_) ok_ = false;
        else pos_ += static_cast<size_t>(n);
    }
    const uint8_t* here() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// One stream may be described by two kinds of header object. They merge into one entry, and the
// video mark stays once set, so their order does not matter.
void AddStream(AsfHeaderFacts* facts, uint16_t number, bool video) {
    if (number == 0 || number > 127) return;
    for (AsfStreamDesc& s : facts->streams) {
        if (s.number == number) {
            s.video = s.video || video;
            return;
        }
    }
    if (facts->streams.size() < kAsfMaxStreams) facts->streams.push_back({number, video});
}

// Walks the objects in [data, data+size); `depth` keeps nested header extensions bounded.
void WalkObjects(const uint8_t* data, size_t size, AsfHeaderFacts* facts, int depth) {
    size_t pos = 0;
    while (size - pos >= kObjectHead) {
        const uint8_t* obj = data + pos;
        uint64_t len = Le(obj + 16, 8);
        // A length below 24 could stop the walk from advancing, and one past the end would read
        // outside the data. Either ends the walk, and the facts found so far stay.
        if (len < kObjectHead || len > size - pos) return;
        if (IsGuid(obj, kFileProperties) && len >= 104) {
            uint32_t min_size = static_cast<uint32_t>(Le(obj + 92, 4));
            uint32_t max_size = static_cast<uint32_t>(Le(obj + 96, 4));
            // Packets can be cut from the stream only when they all have one size; differing
            // limits give 0, on which Feed gives up.
            facts->packet_size = min_size == max_size ? min_size : 0;
            uint64_t preroll = Le(obj + 80, 8);
            facts->preroll_ms = static_cast<uint32_t>(std::min<uint64_t>(preroll, 0xFFFFFFFFu));
        } else if (IsGuid(obj, kStreamProperties) && len >= 74) {
            AddStream(facts, static_cast<uint16_t>(Le(obj + 72, 2) & 0x7F), IsGuid(obj + 24, kVideoMedia));
        } else if (IsGuid(obj, kExtendedStreamProperties) && len >= 74) {
            // No media type is read from this object, so it adds the stream as not video; a stream
            // properties object can still mark it.
            AddStream(facts, static_cast<uint16_t>(Le(obj + 72, 2) & 0x7F), false);
        } else if (IsGuid(obj, kHeaderExtension) && len >= 46 && depth == 0) {
            uint64_t inner = Le(obj + 42, 4);
            // The extension's fixed part is 46 bytes, and len is at least that here, so len - 46
            // cannot wrap.
            if (inner <= len - 46) WalkObjects(obj + 46, static_cast<size_t>(inner), facts, depth + 1);
        }
        pos += static_cast<size_t>(len);
    }
}

}  // namespace

std::optional<uint64_t> AsfHeaderObjectSize(const uint8_t* data, size_t size) {
    // The size returned is only what the header declares; it may exceed the bytes at hand, and
    // callers must check it.
    if (size < kObjectHead || !IsGuid(data, kHeaderObject)) return std::nullopt;
    return Le(data + 16, 8);
}

std::optional<AsfHeaderFacts> ReadAsfHeaderFacts(const uint8_t* data, size_t size) {
    std::optional<uint64_t> declared = AsfHeaderObjectSize(data, size);
    // The nested objects start at byte 30, after the 24-byte head, a 4-byte object count and 2
    // reserved bytes. The whole declared header must be present.
    if (!declared || *declared < 30 || *declared > size) return std::nullopt;
    AsfHeaderFacts facts;
    facts.header_size = *declared;
    WalkObjects(data + 30, static_cast<size_t>(*declared - 30), &facts, 0);
    return facts;
}

std::optional<AsfPacket> ParseAsfPacket(const uint8_t* data, size_t size) {
    Cursor c(data, size);
    unsigned flags = static_cast<unsigned>(c.Take(1));
    // A set top bit means error-correction data come first, their length in the low four bits:
    // 0x82 skips two bytes, and the byte after them holds the real flags.
    if (flags & 0x80) {
        if (flags & 0x70) return std::nullopt;  // only plain error-correction data is known
        c.Skip(flags & 0x0F);
        flags = static_cast<unsigned>(c.Take(1));
    }
    unsigned props = static_cast<unsigned>(c.Take(1));
    if (!c.ok()) return std::nullopt;
    bool multiple = flags & 0x01;
    // The three length fields follow in this order, each with its own 2-bit type in flags. Flags
    // 0x08 means no packet length, no sequence and a one-byte padding length.
    uint32_t packet_length = c.TakeTyped(flags >> 5);
    c.TakeTyped(flags >> 1);  // sequence
    uint32_t padding = c.TakeTyped(flags >> 3);
    AsfPacket packet;
    packet.send_ms = static_cast<uint32_t>(c.Take(4));
    packet.duration_ms = static_cast<uint16_t>(c.Take(2));
    if (!c.ok()) return std::nullopt;
    // An absent or zero packet length means the packet fills its whole size. With size 3200 and
    // padding 200, the payloads must end by byte 3000.
    size_t end = packet_length != 0 ? std::min<size_t>(packet_length, size) : size;
    if (end < c.pos() || padding > end - c.pos()) return std::nullopt;
    c.Limit(end - padding);

    unsigned count = 1;
    unsigned length_type = 0;
    if (multiple) {
        unsigned pf = static_cast<unsigned>(c.Take(1));
        // The low six bits count the payloads and the top two give the type of their length
        // fields: 0x82 is two payloads with 16-bit lengths.
        count = pf & 0x3F;
        length_type = pf >> 6;
    }
    for (unsigned i = 0; i < count && c.ok(); ++i) {
        AsfPayload p;
        unsigned number = static_cast<unsigned>(c.Take(1));
        p.stream = static_cast<uint8_t>(number & 0x7F);
        p.key = number & 0x80;
        // Each payload repeats these fields with the types from props: 0x5D means a one-byte
        // object number, a four-byte offset and a one-byte replicated length.
        p.object = c.TakeTyped(props >> 4);
        p.object_offset = c.TakeTyped(props >> 2);
        uint32_t replicated = c.TakeTyped(props);
        if (replicated == 1) {
            // A compressed payload: the offset field holds the presentation time, the one
            // replicated byte its delta; the data are sub-payloads.
            p.presentation_ms = p.object_offset;
            p.object_offset = 0;
            c.Skip(1);
        } else {
            // Replicated data of 8 bytes or more start with the object size, followed by the
            // presentation time at byte 4.
            if (replicated >= 8 && c.left() >= 8) p.presentation_ms = static_cast<uint32_t>(Le(c.here() + 4, 4));
            c.Skip(replicated);
        }
        // A single payload has no length field and takes everything up to the padding.
        uint64_t data_length = multiple ? c.TakeTyped(length_type) : c.left();
        c.Skip(data_length);
        if (!c.ok()) break;
        packet.payloads.push_back(p);
    }
    // A damaged payload ends the loop, but those read before it are kept; the packet is refused
    // only when none was read.
    if (!c.ok() && packet.payloads.empty()) return std::nullopt;
    return packet;
}

void AsfIndexCounter::Feed(const uint8_t* data, size_t size, AsfIndexInfo* index) {
    while (size > 0 && !given_up_) {
        if (!header_done_) {
            size_t want = kObjectHead;
            if (pending_.size() >= kObjectHead) {
                std::optional<uint64_t> declared = AsfHeaderObjectSize(pending_.data(), pending_.size());
                // The upper limit bounds how much pending_ may collect on the word of a declared
                // size.
                if (!declared || *declared < 30 || *declared > kMaxHeader) {
                    given_up_ = true;
                    return;
                }
                // The Data Object's own head follows the header in a stream.
                want = static_cast<size_t>(*declared) + kDataObjectHead;
            }
            // The inner min keeps the subtraction from wrapping below zero.
            size_t take = std::min(size, want - std::min(want, pending_.size()));
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            size -= take;
            // The first round gathers only the 24-byte head; the next can then work out the full
            // need, such as 500 + 50 = 550 bytes for a 500-byte header.
            if (pending_.size() < want || want == kObjectHead) continue;
            facts_ = ReadAsfHeaderFacts(pending_.data(), pending_.size());
            if (!facts_ || facts_->packet_size == 0 || facts_->packet_size > (1u << 20)) {
                given_up_ = true;
                return;
            }
            const uint8_t* after = pending_.data() + facts_->header_size;
            size_t after_size = pending_.size() - static_cast<size_t>(facts_->header_size);
            std::vector<uint8_t> rest;
            if (!IsGuid(after, kDataObject)) rest.assign(after, after + after_size);  // packets follow at once
            // Cleared after the copy into rest, because the nested Feed collects packet bytes in
            // pending_ again.
            pending_.clear();
            header_done_ = true;
            for (const AsfStreamDesc& stream : facts_->streams)
                if (stream.number < kAsfMaxStreams) index->Streams[stream.number].StreamNumber = stream.number;
            if (!rest.empty()) Feed(rest.data(), rest.size(), index);  // once: the header is done
            continue;
        }
        size_t want = facts_->packet_size;
        // Whole packets are parsed in place; only a packet split between reads is put together in
        // pending_.
        if (pending_.empty() && size >= want) {
            OnPacket(data, want, index);
            data += want;
            size -= want;
            continue;
        }
        size_t take = std::min(size, want - pending_.size());
        pending_.insert(pending_.end(), data, data + take);
        data += take;
        size -= take;
        if (pending_.size() == want) {
            OnPacket(pending_.data(), want, index);
            pending_.clear();
        }
    }
}

void AsfIndexCounter::OnPacket(const uint8_t* data, size_t size, AsfIndexInfo* index) {
    // Packets are numbered from 0, and one that cannot be parsed still counts, so later record
    // offsets keep matching packet positions.
    const uint32_t number = index->DataPacketCount;
    index->DataPacketCount = number + 1;
    std::optional<AsfPacket> packet = ParseAsfPacket(data, size);
    if (!packet) return;
    uint32_t end = packet->send_ms + packet->duration_ms;
    if (end > index->PlayDurationMs) index->PlayDurationMs = end;
    // Several payloads of unknown streams in one packet raise the count only once.
    bool unknown = false;
    for (const AsfPayload& p : packet->payloads) {
        // A stream's records go into the slot of its stream number (the header rewriter looks
        // there); numbers past the slots get none.
        const AsfStreamDesc* stream = nullptr;
        for (const AsfStreamDesc& s : facts_->streams)
            if (s.number == p.stream) stream = &s;
        if (!stream) {
            unknown = true;
            continue;
        }
        const size_t slot = stream->number;
        if (!stream->video || slot >= kAsfMaxStreams) continue;
        OpenObject& open = open_[slot];
        // A further piece of the open key object widens its record once per packet. An object that
        // starts in packet 7 and runs on in 8 and 9 ends with a PacketCount of 3, however many
        // pieces each packet holds.
        if (open.open && open.object == p.object && p.object_offset != 0) {
            if (open.last_packet != number) {
                open.last_packet = number;
                uint32_t span = index->Streams[slot].LastRecord.PacketCount + 1;
                index->Streams[slot].LastRecord.PacketCount = span;
                // The span is clamped to 65535 to fit the 16-bit maximum.
                uint16_t widest = std::min<uint32_t>(span, 0xFFFF);
                if (widest > index->Streams[slot].MaxPacketSpan) index->Streams[slot].MaxPacketSpan = widest;
            }
            continue;
        }
        if (p.object_offset != 0) continue;  // the middle of an object whose start was not seen
        // The start of a non-key object closes the slot, so its later pieces cannot widen the
        // record of the key object before it.
        open.open = p.key;
        if (!p.key) continue;
        open.object = p.object;
        open.last_packet = number;
        IndexRecord record{};
        record.Kind = 2;
        record.StreamNumber = p.stream;
        // Index times are presentation times, which include the preroll (a player subtracts it
        // again); a packet's send time does not.
        record.TimeStamp = p.presentation_ms.value_or(packet->send_ms + facts_->preroll_ms);
        record.Offset = number;
        record.PacketCount = 1;
        record.Next = 0;
        // Each new key object replaces the slot's record, so only the latest is held here while
        // IndexEntryCount tells how many there were.
        index->Streams[slot].LastRecord = record;
        index->Streams[slot].IndexEntryCount = index->Streams[slot].IndexEntryCount + 1;
        if (index->Streams[slot].MaxPacketSpan < 1) index->Streams[slot].MaxPacketSpan = 1;
    }
    if (unknown) index->UnknownStreamPackets = index->UnknownStreamPackets + 1;
}

}  // namespace qxf
