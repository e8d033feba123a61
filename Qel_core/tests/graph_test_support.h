// Test support of the media graph: the layer with a routine module that collects what the cores
// post, a scriptable codec plug-in in the codec table, scriptable entries and recording exits.
#pragma once

#include "Qel_core_common.h"
#include "Qel_core_enc.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_plugin.h"
#include "RawPackState.h"
#include "graph_standins.h"
#include "v_test_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace graphtest {

// ---------------------------------------------------------------- layer and routine inbox

inline vostest::Inbox& RoutineInbox() {
    static vostest::Inbox inbox;
    return inbox;
}

inline void RoutineMsg(VOS_MsgHeader* msg) { RoutineInbox().Put(msg); }

// Starts the layer once per process with module 8 collecting messages, and the encoder core.
inline void StartEngine() {
    static bool started = false;
    if (started) return;
    started = true;
    vostest::LayerPlan plan;
    plan.modules.push_back({QEL_MODULE_ROUTINE, nullptr, RoutineMsg});
    vostest::StartLayer(plan);
    ASSERT_EQ(QelCoreEncInit(), 0);
}

struct TaskResult {
    int32_t Module = 0;
    uint8_t Result = 0;
    uint32_t Code = 0;
    void* Session = nullptr;
    std::string Path;
    uint32_t Serial = 0;
};

struct TaskProgress {
    int32_t Module = 0;
    int32_t Percent = 0;
    void* Session = nullptr;
};

// The routine module's messages so far, split by type (waits until `results` results came).
struct Posted {
    std::vector<TaskResult> results;
    std::vector<TaskProgress> progress;
};

inline void Classify(const vostest::Received& r, Posted* out) {
    QelMsgHead head;
    std::memcpy(&head, r.bytes.data(), sizeof head);
    if (head.Type == QelMsg_TaskResult) {
        QelTaskResultMsg m;
        std::memcpy(&m, r.bytes.data(), sizeof m);
        TaskResult t;
        t.Module = m.Module;
        t.Result = m.Result;
        t.Code = m.Detail;
        t.Session = m.Session;
        t.Path = std::string(m.Path, strnlen(m.Path, sizeof m.Path));
        t.Serial = m.SessionSerial;
        out->results.push_back(t);
    } else if (head.Type == QelMsg_TaskDynaInfo) {
        QelTaskDynaInfoMsg m;
        std::memcpy(&m, r.bytes.data(), sizeof m);
        out->progress.push_back({m.Module, m.Percent, m.Session});
    }
}

// Takes every message that has arrived (the layer delivers them on its message task; a message
// sent before this call is waited for through the marker the test sends).
inline Posted DrainInbox() {
    Posted out;
    // A marker from module 10 to 8 that arrives after everything sent before it.
    VOS_MsgHeader* marker = vostest::NewMsg(QEL_MODULE_ENC, QEL_MODULE_ROUTINE, {0xEE, 0xEE});
    EXPECT_NE(marker, nullptr);
    EXPECT_EQ(VOS_SendMsg(QEL_MODULE_ENC, marker), VOS_OK);
    for (;;) {
        vostest::Received r = RoutineInbox().Take();
        if (r.bytes.size() < sizeof(VOS_MsgHeader) + 2) return out;
        if (r.Header().usLength == 2 && r.Payload()[0] == 0xEE && r.Payload()[1] == 0xEE) return out;
        Classify(r, &out);
    }
}

// ---------------------------------------------------------------- a scriptable codec

struct FakeCodecConfig {
    int32_t pcmChunk = 0;
    int32_t codedChunk = 0;
    bool createFails = false;
    int createErr = 86;          // left as it is: the engine's preset
    uint32_t maxPerEncode = 0;   // bytes moved per Codec_Encode; 0 = all
    int32_t packetType = 0;      // CodecState output packet type after each encode
    uint32_t msPerByte = 0;      // advances the ms counter by bytes x this
    bool endKeepsYielding = false;
    bool hasEncodeEnd = true;
    std::function<void()> onEncode;  // runs inside every Codec_Encode
};

struct FakeInstance {
    FakeCodecConfig config;
    uint64_t bytes = 0;
};

struct FakeCodecStats {
    std::atomic<int> creates{0};
    std::atomic<int> destroys{0};
    std::atomic<int> encodes{0};
    std::atomic<int> encodeEnds{0};
    std::atomic<int> versions{0};
};

inline FakeCodecConfig& NextCodecConfig() {
    static FakeCodecConfig config;
    return config;
}

inline FakeCodecStats& CodecStats() {
    static FakeCodecStats stats;
    return stats;
}

inline FakeInstance* InstanceOf(CodecState* state) { return static_cast<FakeInstance*>(state->Instance); }

inline int FakeVersion(CodecVersion* version) {
    ++CodecStats().versions;
    std::snprintf(version->Name, sizeof version->Name, "%s", "fake");
    return 0;
}

inline CodecState* FakeCreate(const CodecSet*, int, int* err) {
    const FakeCodecConfig& config = NextCodecConfig();
    if (config.createFails) {
        if (config.createErr != 86) *err = config.createErr;
        return nullptr;
    }
    auto* state = new CodecState{};
    state->PcmChunk = config.pcmChunk;
    state->CodedChunk = config.codedChunk;
    state->Instance = new FakeInstance{config, 0};
    ++CodecStats().creates;
    return state;
}

inline int FakeDestroy(CodecState* state) {
    delete InstanceOf(state);
    delete state;
    ++CodecStats().destroys;
    return 64;
}

inline void SetCounters(CodecState* state, uint64_t bytes, uint32_t msPerByte) {
    state->BytesLow = static_cast<uint32_t>(bytes);
    state->BytesHigh = static_cast<uint32_t>(bytes >> 32);
    state->MsPassed = static_cast<uint32_t>(bytes * msPerByte);
}

inline int FakeEncode(CodecState* state, CodecPack* in, CodecPack* out) {
    FakeInstance* inst = InstanceOf(state);
    ++CodecStats().encodes;
    if (inst->config.onEncode) inst->config.onEncode();
    RawPack& from = in->Pack;
    RawPack& to = out->Pack;
    uint32_t want = from.Length;
    if (inst->config.maxPerEncode && want > inst->config.maxPerEncode) want = inst->config.maxPerEncode;
    const uint32_t room = to.Capacity - to.Length;
    if (want > room) {
        if (room == 0) return 70;
        want = room;
    }
    const uint32_t moved = MovePackBytes(&to, &from, want);
    inst->bytes += moved;
    SetCounters(state, inst->bytes, inst->config.msPerByte);
    state->OutPacketType = inst->config.packetType;
    return 64;
}

inline int FakeEncodeEnd(CodecState* state, CodecPack* in, CodecPack* out) {
    FakeInstance* inst = InstanceOf(state);
    ++CodecStats().encodeEnds;
    if (inst->config.endKeepsYielding) {
        RawPack& to = out->Pack;
        if (to.Length < to.Capacity) {
            to.Data[to.Length] = 0x5A;
            to.Length += 1;
            UpdatePackState(&to);
        }
        return 64;
    }
    const uint32_t moved = MovePackBytes(&out->Pack, &in->Pack, in->Pack.Length);
    inst->bytes += moved;
    return moved ? 64 : 71;
}

constexpr int kFakeCodecId = 40;
constexpr int kFakeContainer = 11;

// The scriptable codec in row 40 and an empty container row 11 (used by most tests).
inline void InstallFakeCodec(const FakeCodecConfig& config = FakeCodecConfig{}) {
    NextCodecConfig() = config;
    CodecTableRow& row = CodecTable.Rows[kFakeCodecId];
    row = CodecTableRow{};
    FillCodecTableRow(nullptr, &row, FakeCreate, nullptr, FakeDestroy, nullptr, FakeEncode,
                      config.hasEncodeEnd ? FakeEncodeEnd : nullptr, nullptr, nullptr, nullptr, nullptr, FakeVersion,
                      nullptr, nullptr, 320, nullptr);
    ContainerTable.Rows[kFakeContainer] = ContainerTableRow{};
}

inline CodecSet MakeCodecSet(int32_t codecId = kFakeCodecId, int32_t container = kFakeContainer) {
    CodecSet set;
    std::memset(&set, 0, sizeof set);
    set.SettingId = 77;
    set.CodecId = codecId;
    set.SampleRate = 44100;
    set.BitsPerSample = 16;
    set.ContainerKind = container;
    return set;
}

inline SourceRecord MakeSource(const std::string& text, int32_t type = STREAM_TYPE_HTTP_FILE) {
    SourceRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.Text, sizeof rec.Text, "%s", text.c_str());
    rec.TextLength = static_cast<int32_t>(text.size());
    rec.StreamType = type;
    return rec;
}

// ---------------------------------------------------------------- scriptable entries

// What a scripted entry delivers: chunks in turn, then nothing. For an HTTP entry the script also
// sets the open record's end-of-stream or read-error word once its chunks are gone.
struct EntryScript {
    std::vector<std::string> chunks;
    size_t next = 0;
    uint32_t perRead = 0;         // at most this many bytes per read (0: the wanted length)
    bool endOfStream = false;     // set EndOfStream when exhausted
    int32_t readError = 0;        // set ReadError when exhausted
    uint8_t outCodeWhenEmpty = 0; // out code of a read that delivers nothing
    std::vector<uint32_t> steps;  // the step numbers of the calls
    EntryNode* node = nullptr;
    std::string pending;
};

inline uint32_t ScriptRead(uintptr_t, RawPack* pack, uint32_t wanted, void* context, RawPack*, uint32_t step,
                           uint8_t* outCode) {
    auto* script = static_cast<EntryScript*>(context);
    script->steps.push_back(step);
    *outCode = 0;
    if (script->pending.empty() && script->next < script->chunks.size()) script->pending = script->chunks[script->next++];
    if (script->pending.empty()) {
        if (script->node && script->node->Kind == ENTRY_KIND_NET) {
            if (script->endOfStream) script->node->Body.Http.Open.EndOfStream = 1;
            if (script->readError) script->node->Body.Http.Open.ReadError = script->readError;
        }
        *outCode = script->outCodeWhenEmpty;
        return 0;
    }
    uint32_t n = std::min<uint32_t>(wanted, static_cast<uint32_t>(script->pending.size()));
    if (script->perRead) n = std::min(n, script->perRead);
    n = std::min(n, pack->Capacity - pack->Length);
    std::memcpy(pack->Data + pack->Length, script->pending.data(), n);
    script->pending.erase(0, n);
    pack->Length += n;
    UpdatePackState(pack);
    return n;
}

// An entry node from module memory, as the creators make them, read through the script.
inline EntryNode* ScriptedEntry(EntryScript* script, int32_t kind, const SourceRecord& source) {
    auto* node = static_cast<EntryNode*>(VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, sizeof(EntryNode)));
    std::memset(node, 0, sizeof(EntryNode));
    node->Kind = kind;
    node->Id = 5;
    if (kind == ENTRY_KIND_FILE) std::memcpy(&node->Body.File.Source, &source, sizeof source);
    if (kind == ENTRY_KIND_NET) {
        node->Body.Http.HttpFlag = 1;
        std::memcpy(&node->Body.Http.Source, &source, sizeof source);
    }
    node->ReadFromEntry = ScriptRead;
    node->Handle = reinterpret_cast<uintptr_t>(script);
    node->Context = script;
    script->node = node;
    return node;
}

// ---------------------------------------------------------------- recording exits

struct ExitCall {
    char what;            // 'w' write, 's' seek
    uint32_t origin = 0;
    uint64_t offset = 0;
    std::string bytes;
};

struct ExitRecorder {
    std::vector<ExitCall> calls;
    uint8_t writeResult = 0;
    bool busy = false;
    std::string Written() const {
        std::string all;
        for (const ExitCall& c : calls) {
            if (c.what == 'w') all += c.bytes;
        }
        return all;
    }
};

inline uint8_t RecordWrite(void* handle, RawPack* pack, void*) {
    auto* rec = static_cast<ExitRecorder*>(handle);
    if (pack->Length == 0) return 0;
    ExitCall call;
    call.what = 'w';
    call.bytes.assign(reinterpret_cast<const char*>(pack->Data), pack->Length);
    rec->calls.push_back(call);
    if (rec->writeResult != 0) return rec->writeResult;
    pack->Length = 0;
    UpdatePackState(pack);
    return 0;
}

inline uint8_t RecordSeek(void* handle, uint32_t mode, uint32_t origin, uint32_t low, uint32_t high) {
    auto* rec = static_cast<ExitRecorder*>(handle);
    ExitCall call;
    call.what = 's';
    call.origin = mode == 0 ? origin : 99;
    call.offset = (static_cast<uint64_t>(high) << 32) | low;
    rec->calls.push_back(call);
    return 0;
}

// A file-kind exit node writing into the recorder; `method` is its division method (7: the shared
// exit of a byte-range segmented download).
inline ExitNode* RecordingExit(ExitRecorder* rec, uint32_t id = 9, int32_t method = 0, bool withSetting = true) {
    auto* node = static_cast<ExitNode*>(VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, sizeof(ExitNode)));
    std::memset(node, 0, sizeof(ExitNode));
    node->Kind = EXIT_KIND_FILE;
    node->Id = id;
    node->Body.File.HasSetting = withSetting ? 1 : 0;
    node->Body.File.Setting.DivideFileMethod = method;
    node->WriteToExit = RecordWrite;
    node->SeekOnExit = RecordSeek;
    node->Handle = rec;
    return node;
}

inline std::string Bytes(size_t n, char seed = 'a') {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
    return s;
}

}  // namespace graphtest
