// Reading the header chunks of a RealMedia file (RMFF) from the first bytes of a stream: the MP3
// probe takes a duration from the properties chunk when it finds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Every chunk starts with a tag, its size (of the whole chunk) and an object version.
struct RmffChunkHead {
    uint32_t tag = 0;
    uint32_t size = 0;
    uint16_t version = 0;
};

struct RmffFileHeader {
    RmffChunkHead head;
    uint32_t fileVersion = 0;
    uint32_t numHeaders = 0;
};

struct RmffProp {
    RmffChunkHead head;
    uint32_t maxBitRate = 0;
    uint32_t avgBitRate = 0;
    uint32_t maxPacketSize = 0;
    uint32_t avgPacketSize = 0;
    uint32_t numPackets = 0;
    uint32_t duration = 0;  // ms
    uint32_t preroll = 0;
    uint32_t indexOffset = 0;
    uint32_t dataOffset = 0;
    uint16_t numStreams = 0;
    uint16_t flags = 0;
};

struct RmffMdpr {
    RmffChunkHead head;
    uint16_t streamNumber = 0;
    uint32_t maxBitRate = 0;
    uint32_t avgBitRate = 0;
    uint32_t maxPacketSize = 0;
    uint32_t avgPacketSize = 0;
    uint32_t startTime = 0;
    uint32_t preroll = 0;
    uint32_t duration = 0;
    std::string streamName;
    std::string mimeType;
    std::vector<uint8_t> typeSpecificData;
};

struct RmffCont {
    RmffChunkHead head;
    std::string title;
    std::string author;
    std::string copyright;
    std::string comment;
};

struct RmffData {
    RmffChunkHead head;
    uint32_t numPackets = 0;
    uint32_t nextDataHeader = 0;
};

// The scanned header. A media-properties chunk is kept under its stream number when that number
// has a slot, that is when it is below the file header's count of headers.
struct RmffHeader {
    RmffFileHeader fileHeader;
    std::optional<RmffProp> prop;
    std::map<uint16_t, RmffMdpr> streams;
    std::optional<RmffCont> cont;
    std::optional<RmffData> data;
};

// Scans the `length` bytes at `data`; null when they do not start with a whole ".RMF" file
// header. Never reads outside the buffer: a chunk that does not fit ends the walk, as does a
// chunk whose size is smaller than its fixed part. Messages go to the standard output.
// The result is freed with RmffFreeHeader.
RmffHeader* RmffScanHeader(const uint8_t* data, size_t length);

// Frees a scanned header with all its chunks; null is ignored.
void RmffFreeHeader(RmffHeader* header);
