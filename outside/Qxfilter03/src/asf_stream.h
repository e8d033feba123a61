// Reading an ASF stream as it arrives: the header's packet layout and streams, the data packets'
// payload headers, and the index counters of what was read so far.
//
// Everything here takes untrusted bytes: every field is bounds-checked, a malformed packet is
// counted as a packet and otherwise skipped, and nothing is kept beyond one header and one packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "MediaRecords.h"

namespace qxf {

constexpr size_t kAsfMaxStreams = 16;

struct AsfStreamDesc {
    uint16_t number = 0;  // 1..127
    bool video = false;
};

struct AsfHeaderFacts {
    uint64_t header_size = 0;
    uint32_t packet_size = 0;  // 0 when the packets are not of one fixed size
    uint32_t preroll_ms = 0;
    std::vector<AsfStreamDesc> streams;  // in header order, at most kAsfMaxStreams
};

// Reads the facts out of a whole ASF header object; nullopt when it is no ASF header.
std::optional<AsfHeaderFacts> ReadAsfHeaderFacts(const uint8_t* data, size_t size);

// The size the header object at the start of `data` declares; nullopt when fewer than 24 bytes
// are there or they do not start an ASF header object.
std::optional<uint64_t> AsfHeaderObjectSize(const uint8_t* data, size_t size);

struct AsfPayload {
    uint8_t stream = 0;  // stream number (1..127)
    bool key = false;
    uint32_t object = 0;         // media object number
    uint32_t object_offset = 0;  // offset into the media object
    std::optional<uint32_t> presentation_ms;
};

struct AsfPacket {
    uint32_t send_ms = 0;
    uint16_t duration_ms = 0;
    std::vector<AsfPayload> payloads;
};

// Parses one data packet's headers; nullopt when they do not fit the packet.
std::optional<AsfPacket> ParseAsfPacket(const uint8_t* data, size_t size);

// Counts the packets of a byte stream that starts with the ASF header: feed it the bytes in the
// order they are delivered and it updates an `AsfIndexInfo`.
//
// The data packet count and the count of packets of unknown streams grow by the packets
// completed in each call, so a caller that clears them (the start of a new output part) counts
// afresh; the packet numbers in the index records count from the same base. Only video streams
// get key-frame records (kind 2).
class AsfIndexCounter {
public:
    void Feed(const uint8_t* data, size_t size, AsfIndexInfo* index);

    const std::optional<AsfHeaderFacts>& Header() const { return facts_; }

private:
    void OnPacket(const uint8_t* data, size_t size, AsfIndexInfo* index);

    static constexpr uint64_t kMaxHeader = 16u << 20;  // larger headers are not counted

    std::vector<uint8_t> pending_;  // the header while it is incomplete, then one packet
    bool header_done_ = false;
    bool given_up_ = false;
    std::optional<AsfHeaderFacts> facts_;
    struct OpenObject {
        bool open = false;
        uint32_t object = 0;
        uint32_t last_packet = 0;
    };
    OpenObject open_[kAsfMaxStreams];
};

}  // namespace qxf
