// The ASF header reader over a source's first bytes, and the rewriter over a downloaded file
// with the engine's counters. The input holds the counters and index records first, then the
// file.
#include "AsfHeader.h"
#include "WmaTrace.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Records {
    std::vector<IndexRecord> list;
    static const IndexRecord* Find(void* context, uint32_t handle) {
        auto* self = static_cast<Records*>(context);
        return handle >= 1 && handle <= self->list.size() ? &self->list[handle - 1] : nullptr;
    }
};

const std::string& ScratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_asf_header.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (WmaCodecSetTrace(nullptr), true);
    (void)quiet;
    FuzzedDataProvider in(data, size);

    AsfIndexInfo index{};
    // Counts of what one download can hold: an index entry is written per second of play time,
    // and hours of them only slow the search down.
    index.DataPacketCount = in.ConsumeIntegralInRange<uint32_t>(0, 1u << 16);
    index.PlayDurationMs = in.ConsumeIntegralInRange<uint32_t>(0, 3600u * 1000);
    index.UnknownStreamPackets = in.ConsumeIntegralInRange<uint32_t>(0, 16);
    Records records;
    const unsigned slot = in.ConsumeIntegralInRange<unsigned>(0, 15);
    const unsigned count = in.ConsumeIntegralInRange<unsigned>(0, 32);
    for (unsigned i = 0; i < count; ++i) {
        IndexRecord r{};
        r.Kind = 2;
        r.StreamNumber = uint16_t(slot);
        r.TimeStamp = in.ConsumeIntegral<uint32_t>();
        r.Offset = in.ConsumeIntegralInRange<uint32_t>(0, 4096);
        r.PacketCount = in.ConsumeIntegralInRange<uint32_t>(0, 8);
        r.Next = i + 1 < count ? i + 2 : 0;
        records.list.push_back(r);
    }
    index.Streams[slot].StreamNumber = uint16_t(slot);
    index.Streams[slot].IndexEntryCount = count;
    index.Streams[slot].ListHead = count ? 1 : 0;
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();

    auto probe = std::make_unique<StreamTransInfo>();
    int videos = 0;
    (void)read_asf_header(file.data(), int(file.size()), probe.get(), &videos);

    const std::string& path = ScratchFile();
    if (!WriteAll(path, file)) std::abort();
    (void)WriteWmHeadInfo(path.c_str(), &index, IndexRecordLookup{&Records::Find, &records});
    if (file.size() >= 50 && file.size() <= 8192) {
        if (!WriteAll(path, {})) std::abort();
        (void)WriteSavedAsfHeader(path.c_str(), file.data(), uint32_t(file.size()));
    }
    return 0;
}
