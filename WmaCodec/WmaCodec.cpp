// The entry points of the Windows Media audio plug-in.
#include "WmaCodec.h"

#include "AsfHeader.h"
#include "RawPackState.h"
#include "WmaIndexLookup.h"
#include "WmaMain.h"
#include "WmaTrace.h"
#include "loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

// Ties each exported signature to its function type, so a changed parameter or return type fails
// the build here rather than going wrong in a caller that binds the entry point by name.
static_assert(std::is_same_v<decltype(&Codec_Version), Codec_VersionFn>);
static_assert(std::is_same_v<decltype(&Codec_Create), Codec_CreateFn>);
static_assert(std::is_same_v<decltype(&Codec_Reset), Codec_ResetFn>);
static_assert(std::is_same_v<decltype(&Codec_Destroy), Codec_DestroyFn>);
static_assert(std::is_same_v<decltype(&Codec_Decode), Codec_DecodeFn>);
static_assert(std::is_same_v<decltype(&Codec_DecodeEnd), Codec_DecodeEndFn>);
static_assert(std::is_same_v<decltype(&Codec_Encode), Codec_EncodeFn>);
static_assert(std::is_same_v<decltype(&Codec_EncodeEnd), Codec_EncodeEndFn>);
static_assert(std::is_same_v<decltype(&Codec_ReadInfo), Codec_ReadInfoFn>);
static_assert(std::is_same_v<decltype(&Codec_ReadHead), Codec_ReadHeadFn>);
static_assert(std::is_same_v<decltype(&CTN_WriteHead), CTN_WriteHeadFn>);
static_assert(std::is_same_v<decltype(&CTN_WriteTail), CTN_WriteTailFn>);
static_assert(std::is_same_v<decltype(&Codec_RegTrace), Codec_RegTraceFn>);
static_assert(std::is_same_v<decltype(&Codec_RegInfoReport), Codec_RegInfoReportFn>);

namespace {

constexpr const char* kSourceName = "WmaCodec";
// Codec_Reset reports this size and the next one to the engine as PcmChunk and CodedChunk.
// Codec_Decode and Codec_Encode work from the lengths and capacities of the packs instead.
constexpr int32_t kOutputChunk = 17208;
constexpr int32_t kInputChunk = 5976;
// The first 19 end-of-file answers of a reader come back from Codec_Decode as CODEC_OK, the 20th
// and later ones as CODEC_STREAM_END.
constexpr uint32_t kEofPollLimit = 20;
// CTN_WriteTail keeps bits 16 to 18 of AttrWord and wants exactly 0x60000: bits 17 and 18 set, bit
// 16 clear. A word with all three bits set gives 0x70000 and does not match.
constexpr uint32_t kWholeFileMask = 0x70000;
constexpr uint32_t kWholeFile = 0x60000;
constexpr int32_t kAsfContainer = 3;  // the Windows Media row of the container table

// What one instance owns: a reader (decoder) or a writer (encoder), and the end-of-file polls.
struct WmaCodecInstance {
    // WmaCreateCodec fills either this or the writer, according to the codec id; the other stays
    // null. The instance owns both pointers, and DestroyInstance gives them up.
    CReader* reader = nullptr;
    // Kept here rather than in the engine's record, so the clearing in Codec_Reset does not
    // restart the count.
    uint32_t eofPolls = 0;
    CWriter* writer = nullptr;
};

// The allocation behind a CodecState handed to the engine: the engine's record first, then the
// plug-in's own numbers.
struct WmaCodecState {
    // Must stay the first member: the engine holds a pointer to this field, and Owner casts it
    // back to the whole allocation.
    CodecState state;
    uint32_t bytesPerSample;
    // The divisor that turns PCM bytes into milliseconds in Codec_Encode; 0 when the channel mode
    // is unknown, and then no time is counted.
    uint32_t pcmBytesPerSecond;
};
// The cast in Owner is valid only while the type is standard layout with the record at offset 0;
// both asserts stop the build if a new member breaks that.
static_assert(std::is_standard_layout_v<WmaCodecState>);
static_assert(offsetof(WmaCodecState, state) == 0);

// Valid only for a state that Codec_Create made; a bare CodecState from elsewhere has no plug-in
// fields behind it.
WmaCodecState* Owner(CodecState* state) { return reinterpret_cast<WmaCodecState*>(state); }
WmaCodecInstance* InstanceOf(CodecState* state) { return static_cast<WmaCodecInstance*>(state->Instance); }

// Channels of a CodecSet channel mode: 0 stereo, 1..3 one channel, others none.
uint32_t ChannelsOf(uint32_t mode) {
    if (mode == 0) return 2;
    if (mode <= 3) return 1;
    return 0;
}

// Takes null, and passes on whichever of the two pointers is null, since both destroy functions
// return at once for it.
void DestroyInstance(WmaCodecInstance* instance) {
    if (!instance) return;
    Cpp_WmaDec_Destroy(instance->reader);
    Cpp_WmaEnc_Destroy(instance->writer);
    delete instance;
}

// Builds the instance and opens its source or destination. Every failure leaves a code in *err and
// returns null, while the unique_ptr frees the half-built instance; at those points it holds
// neither a reader nor a writer, so nothing else has to be closed.
WmaCodecInstance* WmaCreateCodec(const CodecSet* set, int* err) {
    if (!set) {
        *err = CODEC_INVALID_PARAM;
        return nullptr;
    }
    // The Windows-only check of the runtime's installation has no counterpart here: the runtime
    // is part of the plug-in.
    std::unique_ptr<WmaCodecInstance> instance(new (std::nothrow) WmaCodecInstance{});
    if (!instance) {
        *err = CODEC_NO_MEMORY;
        return nullptr;
    }
    // Any id other than the decoder's is taken as the encoder here; Codec_Create has already
    // turned away everything but these two.
    if (set->CodecId == CODEC_ID_WMA_DEC) {
        const SourceRecord* source = set->Source;
        if (!source) {
            *err = CODEC_UNSUPPORTED_TYPE;
            return nullptr;
        }
        // The text field may be full with no terminator, so the length is bounded by the field
        // size and the copy has one extra byte for the zero.
        char text[QEL_TEXT_SIZE + 1];
        const size_t n = strnlen(source->Text, sizeof source->Text);
        std::memcpy(text, source->Text, n);
        text[n] = '\0';
        // On failure the reader's creation has already put its code in *err, so the null return is
        // enough.
        instance->reader = Cpp_WmaDec_Create(set, text, set->StartPosition, set->PlayLength, err);
        if (!instance->reader) return nullptr;
    } else {
        const SourceRecord* dest = set->Dest;
        if (!dest) {
            *err = CODEC_UNSUPPORTED_TYPE;
            return nullptr;
        }
        char path[QEL_TEXT_SIZE + 1];
        const size_t n = strnlen(dest->Text, sizeof dest->Text);
        std::memcpy(path, dest->Text, n);
        path[n] = '\0';
        instance->writer = Cpp_WmaEnc_Create(set, path, err);
        if (!instance->writer) return nullptr;
    }
    return instance.release();
}

// The common checks of the processing calls: 0 when the call may go on.
int CheckPack(CodecState* state, const CodecPack* pack, const char* call, const char* notReadyText) {
    // Stores the error in the state as well as returning it, so a caller that looks at LastError
    // sees the same code.
    if (!pack || !IsBufExist(&pack->Pack)) {
        state->LastError = CODEC_BUF_NOTREADY;
        WmaCodecTrace(1, "Error %s: %s", call, notReadyText);
        return CODEC_BUF_NOTREADY;
    }
    return 0;
}

// Keeps a decoder call away from an encoder's state and the reverse; the instance holds just one
// of reader and writer, so the wrong call would work on a null pointer.
int CheckType(CodecState* state, int32_t type, const char* call, const char* mismatchText) {
    if (state->CodecType != type) {
        state->LastError = CODEC_MISMATCH_PROTOCOL;
        WmaCodecTrace(1, "Error %s: %s", call, mismatchText);
        return CODEC_MISMATCH_PROTOCOL;
    }
    return 0;
}

// Cuts a text that is too long and terminates the result in every case. `size` must be at least 1,
// because `size` - 1 would wrap for 0.
void CopyField(char* to, size_t size, const char* from, size_t fromSize) {
    const size_t n = std::min(strnlen(from, fromSize), size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

// Success answers the encoder's codec id, not 0, so a caller has to test for -1 to see a failure.
int Codec_Version(CodecVersion* version) {
    WmaCodecTrace(5, "Debug: Codec_Version enter. %s(%u)", kSourceName, __LINE__);
    if (!version) return -1;
    std::memcpy(version->Name, "WMA9.0 CODEC.", sizeof "WMA9.0 CODEC.");
    std::memcpy(version->Version, " WMA version 0.99.99 ", sizeof " WMA version 0.99.99 ");
    WmaCodecTrace(5, "Debug: Codec_Version ok. %s(%u)", kSourceName, __LINE__);
    return CODEC_ID_WMA_ENC;
}

// Has two uses. With a null state or set it cancels, and that reaches all registered readers of
// the process, not those of one state. Otherwise it prepares the state for `set`; an unknown codec
// id also returns 0 but leaves the state as it was.
int Codec_Reset(CodecState* state, const CodecSet* set, int) {
    WmaCodecTrace(5, "Debug: Codec_Reset enter. %s(%u)", kSourceName, __LINE__);
    if (!state || !set) {
        // A cancel: every reader of the library stops waiting.
        Cpp_WmaDec_AbortAll();
        return 0;
    }
    if (set->CodecId != CODEC_ID_WMA_ENC && set->CodecId != CODEC_ID_WMA_DEC) return 0;
    // The instance and the engine's index pointer survive the reset; everything else is cleared.
    void* const instance = state->Instance;
    AsfIndexInfo* const index = state->AsfIndex;
    // Clears the engine's record only; the plug-in's two numbers behind it are worked out again
    // below.
    std::memset(state, 0, sizeof *state);
    state->Instance = instance;
    state->AsfIndex = index;
    WmaCodecState* owner = Owner(state);
    owner->bytesPerSample = set->BitsPerSample / 8u;
    // For 44100 Hz, 16 bits and mode 0 (stereo) this is 44100 x 2 x 2 = 176400 bytes per second.
    owner->pcmBytesPerSecond = set->SampleRate * owner->bytesPerSample * ChannelsOf(set->ChannelMode);
    state->CodecType = set->CodecId;
    state->PcmChunk = kOutputChunk;
    state->CodedChunk = kInputChunk;
    state->InputEnded = 0;
    return 0;
}

// Returns a state that Codec_Destroy must free, or null. With a null `set` or `err` there is no
// code to read; the other failures fill *err.
CodecState* Codec_Create(const CodecSet* set, int flag, int* err) {
    WmaCodecTrace(5, "Debug: Codec_Create enter. %s(%u)", kSourceName, __LINE__);
    if (!set || !err) return nullptr;
    if (set->CodecId != CODEC_ID_WMA_ENC && set->CodecId != CODEC_ID_WMA_DEC) {
        *err = CODEC_UNSUPPORTED_TYPE;
        return nullptr;
    }
    std::unique_ptr<WmaCodecState> owner(new (std::nothrow) WmaCodecState{});
    if (!owner) {
        *err = CODEC_NO_MEMORY;
        return nullptr;
    }
    // Runs while Instance is still null, and before the instance is built: the reset carries the
    // null over, and the real pointer is stored once WmaCreateCodec has succeeded.
    Codec_Reset(&owner->state, set, flag);
    int code = 0;
    WmaCodecInstance* instance = WmaCreateCodec(set, &code);
    if (!instance) {
        *err = code;
        WmaCodecTrace(1, "Error Codec_Create: WmaCreateCodec failed. Error code: %d", code);
        return nullptr;
    }
    owner->state.Instance = instance;
    WmaCodecTrace(5, "Debug: Codec_Create ok. %s(%u)", kSourceName, __LINE__);
    return &owner.release()->state;
}

int Codec_Destroy(CodecState* state) {
    WmaCodecTrace(5, "Debug: Codec_Destroy enter. %s(%u)", kSourceName, __LINE__);
    if (!state) return 0;
    // Takes the allocation back from the engine. It is freed on return, after DestroyInstance has
    // read the instance pointer out of it.
    std::unique_ptr<WmaCodecState> owner(Owner(state));
    DestroyInstance(InstanceOf(state));
    WmaCodecTrace(5, "Debug: Codec_Destroy ok. %s(%u)", kSourceName, __LINE__);
    return 0;
}

// Asks the reader for one portion of PCM and appends it to `out`. The reader fetches the coded
// data from its own source, so `in` has to be a valid pack but its contents are not used. CODEC_OK
// may come with no new bytes, for example while the source is still opening; the caller then calls
// again.
int Codec_Decode(CodecState* state, CodecPack* in, CodecPack* out) {
    if (!state || !InstanceOf(state)) return CODEC_INVALID_HANDLE;
    if (int rc = CheckPack(state, out, "Codec_Decode", "CODEC_BUF_NOTREADY. ")) return rc;
    if (int rc = CheckPack(state, in, "Codec_Decode", "CODEC_BUF_NOTREADY. ")) return rc;
    if (int rc = CheckType(state, CODEC_ID_WMA_DEC, "Codec_Decode", "CODEC_MISMATCH_PROTOCOL. ")) return rc;
    WmaCodecInstance* instance = InstanceOf(state);

    RawPack& pack = out->Pack;
    // Nothing is decoded until the caller has drained the pack to half or less. With a capacity of
    // 40000, a length of 20001 returns here and 20000 goes on.
    if (pack.Length > pack.Capacity / 2) {
        WmaCodecTrace(5, "Unexpected: Codec_Decode: raw pack half full(%d). ", int(pack.Length));
        return CODEC_OK;
    }
    // Offers half of the free space: capacity 40000 and length 10000 give 15000 bytes.
    const uint32_t room = (pack.Capacity - pack.Length) / 2;
    // Starts at 0 because the opening and starting steps of Cpp_WmaDec_Decode return without
    // setting it; the addition to the length below then changes nothing.
    uint32_t written = 0;
    int32_t hr = 0;
    const int status = Cpp_WmaDec_Decode(instance->reader, pack.Data + pack.Length, room, &written, &hr);
    // The length is updated before the status is looked at, so bytes delivered together with an
    // end or an error are still counted.
    pack.Length = pack.Length + written;
    out->Flag = 0;
    UpdatePackState(&pack);

    switch (status) {
    case kDecodeStatusEof:
        ++instance->eofPolls;
        // Traces polls 1, 21, 41 and so on, so a caller that keeps polling at the end does not
        // flood the trace.
        if (instance->eofPolls % 20 == 1) {
            WmaCodecTrace(5, "Debug Codec_Decode: Eof times: %u; Output length:%u", instance->eofPolls,
                          unsigned(pack.Length));
        }
        return instance->eofPolls < kEofPollLimit ? CODEC_OK : CODEC_STREAM_END;
    case kDecodeStatusError: {
        const uint32_t code = uint32_t(hr);
        // The same four codes that IsProtocolRefusal in WmaMain.cpp tests; the two lists have to
        // be kept in step. Any other result becomes CODEC_DECODE_FAILED.
        if (code == 0xC00D2EE0 || code == 0xC00D2EFA || code == 0xC00D0033 || code == 0xC00D0032) {
            return CODEC_PROTOCOL_ERROR;
        }
        return CODEC_DECODE_FAILED;
    }
    case kDecodeStatusStopped:
        return CODEC_STOPPED;
    default:
        return CODEC_OK;
    }
}

// Checks the call and leaves a trace, no more: the reader stays open and registered until
// Codec_Destroy.
int Codec_DecodeEnd(CodecState* state, CodecPack* pack) {
    if (!state || !InstanceOf(state)) return CODEC_INVALID_HANDLE;
    if (int rc = CheckPack(state, pack, "Codec_DecodeEnd", "CODEC_BUF_NOTREADY. ")) return rc;
    if (int rc = CheckType(state, CODEC_ID_WMA_DEC, "Codec_DecodeEnd", "CODEC_MISMATCH_PROTOCOL. ")) return rc;
    Cpp_WmaDec_End(InstanceOf(state)->reader);
    return CODEC_OK;
}

// Feeds the whole frames of `in` to the writer and removes them from the pack. No coded bytes go
// to `out`, as the runtime writes the file itself, yet `out` must be a valid pack with some room
// left.
int Codec_Encode(CodecState* state, CodecPack* in, CodecPack* out) {
    if (!state || !InstanceOf(state)) return CODEC_INVALID_HANDLE;
    const char* notReady = "IsBufExist failed. Error code: CODEC_BUF_NOTREADY";
    if (int rc = CheckPack(state, in, "Codec_Encode", notReady)) return rc;
    if (int rc = CheckPack(state, out, "Codec_Encode", notReady)) return rc;
    if (int rc = CheckType(state, CODEC_ID_WMA_ENC, "Codec_Encode", "IsBufExist failed. Error code: CODEC_MISMATCH_PROTOCOL")) {
        return rc;
    }
    WmaCodecInstance* instance = InstanceOf(state);

    RawPack& input = in->Pack;
    uint32_t taken = 0;
    if (!WmaEnc_SampleIn(instance->writer, input.Data, input.Length, &taken)) {
        WmaCodecTrace(1, "Error Codec_Encode: WmaEnc_SampleIn failed. ");
        taken = 0;
    }
    // Bounds the count by the pack's length, so neither the move nor the subtraction below can go
    // under zero.
    taken = std::min<uint32_t>(taken, uint32_t{input.Length});
    if (taken > 0) {
        // Moves what was not taken to the front, where the next input is appended. With 4-byte
        // frames and 4098 bytes, 4096 are taken and 2 stay. The two ranges can overlap, hence
        // memmove.
        std::memmove(input.Data, input.Data + taken, input.Length - taken);
        input.Length = input.Length - taken;
    }
    UpdatePackState(&input);

    if (out->Pack.Length >= out->Pack.Capacity) {
        WmaCodecTrace(1, "Error Codec_Encode: CODEC_BUF_OVERFLOW. ");
        return CODEC_BUF_OVERFLOW;
    }
    // The byte total is kept as two 32-bit halves and joined for the addition, so the carry is not
    // lost: low 0xFFFFFFF0 plus 0x20 leaves low 0x10 and raises high by one.
    const uint64_t bytes = (uint64_t(state->BytesHigh) << 32 | state->BytesLow) + taken;
    state->BytesLow = uint32_t(bytes);
    state->BytesHigh = uint32_t(bytes >> 32);
    const uint32_t perSecond = Owner(state)->pcmBytesPerSecond;
    // 17640 bytes at 176400 bytes per second add 100 ms. The test for zero avoids a division by
    // zero for an unknown channel mode.
    if (perSecond != 0) state->MsPassed = state->MsPassed + uint32_t(taken * 1000u / perSecond);
    return CODEC_OK;
}

// Stops the writer first, then asks for remaining output. Cpp_WmaEnc_ReadOut hands on no bytes and
// answers 5 at once, so one call that passes the checks ends the encoding; a full `out` gives
// CODEC_BUF_OVERFLOW even so.
int Codec_EncodeEnd(CodecState* state, CodecPack*, CodecPack* out) {
    if (!state || !InstanceOf(state)) return CODEC_INVALID_HANDLE;
    if (int rc = CheckPack(state, out, "Codec_EncodeEnd", "CODEC_BUF_NOTREADY. ")) return rc;
    if (int rc = CheckType(state, CODEC_ID_WMA_ENC, "Codec_EncodeEnd", "CODEC_MISMATCH_PROTOCOL. ")) return rc;
    WmaCodecInstance* instance = InstanceOf(state);
    Cpp_WmaEnc_End(instance->writer);
    RawPack& pack = out->Pack;
    if (pack.Length >= pack.Capacity) return CODEC_BUF_OVERFLOW;
    uint32_t written = 0;
    int32_t packetType = state->OutPacketType;
    const int answer =
        Cpp_WmaEnc_ReadOut(instance->writer, pack.Data + pack.Length, pack.Capacity - pack.Length, &packetType, &written);
    state->OutPacketType = packetType;
    pack.Length = pack.Length + written;
    out->Flag = 0;
    UpdatePackState(&pack);
    // 5 is the fixed answer of Cpp_WmaEnc_ReadOut for "no more output".
    return answer == 5 ? CODEC_ENCODE_FINISHED : CODEC_OK;
}

int Codec_ReadInfo(const uint8_t* data, int length, AudInfo* info, void*) {
    WmaCodecTrace(5, "Debug: Codec_ReadInfo enter. %s(%u)", kSourceName, __LINE__);
    if (!data || !info) return CODEC_INVALID_PARAM;
    // A download carries the header in a record of kAsfHeaderWindow bytes: a larger header cannot
    // be downloaded, and the user is told so rather than left with a bare failure.
    const uint64_t headLength = AsfDeclaredHeadLength(data, size_t(std::max(length, 0)));
    // A declared length of exactly 8192 passes, 8193 is refused. A buffer without a Header Object
    // gives 0, passes here and is turned away by read_asf_header. A negative `length` has been
    // taken as 0.
    if (headLength > kAsfHeaderWindow) {
        char text[260];
        std::snprintf(text, sizeof text,
                      "The Windows Media header of this stream (%llu bytes) is larger than the %u bytes this "
                      "program can keep; the stream cannot be downloaded.",
                      static_cast<unsigned long long>(headLength), unsigned(kAsfHeaderWindow));
        WmaCodecTrace(-1, "Error: Codec_ReadInfo: %s %s(%u)", text, kSourceName, __LINE__);
        auto report = std::make_unique<CodeInfo>();
        report->Kind = 0;
        report->Code = CODEC_NO_HEADER;
        std::memcpy(report->Text, text, std::strlen(text) + 1);
        ReportCodeInfo(report.get());
        return CODEC_NO_HEADER;
    }
    // make_unique value-initialises the record, which read_asf_header needs, since it expects to
    // start from zeroed fields.
    auto work = std::make_unique<StreamTransInfo>();
    int videoStreams = 0;
    if (!read_asf_header(data, length, work.get(), &videoStreams)) return CODEC_NO_HEADER;
    info->VideoStreams = videoStreams;
    const CodecSet& set = work->Format;
    info->SampleRate = set.SampleRate;
    info->BitsPerSample = set.BitsPerSample;
    info->ChannelMode = set.ChannelMode;
    info->Bitrate = uint32_t(set.Bitrate);
    info->DurationSeconds = work->DurationSeconds;
    info->FileSize = work->FileSize;
    // The length is cut to the room in `info` and stored in that form, so HeaderLength matches the
    // bytes copied.
    const uint32_t headerLength = std::min<uint32_t>(uint32_t{set.HeaderLength}, sizeof info->Header);
    info->HeaderLength = headerLength;
    std::memcpy(info->Header, set.Header, headerLength);
    WmaCodecTrace(-1,
                  "Read head info ok. Channels: %d; Samplerate: %d; BitsPerSample:%d.TimeLength: %d s; Size: %u. %s(%u)",
                  int(ChannelsOf(set.ChannelMode)), int(set.SampleRate), int(set.BitsPerSample),
                  int(work->DurationSeconds), unsigned(work->FileSize), kSourceName, __LINE__);
    return CODEC_OK;
}

// Opens the source itself through WmaDec_GetMediaInfo and describes it in `info`. Returns 0 when
// done, 1 for a missing argument and 4 when the source cannot be read; on failure `info` is left
// untouched.
int Codec_ReadHead(const SourceRecord* source, void* infoArgument) {
    WmaCodecTrace(5, "Debug: Codec_ReadHead enter. %s(%u)", kSourceName, __LINE__);
    auto* info = static_cast<StreamTransInfo*>(infoArgument);
    if (!source || !info) return 1;
    // The query may rewrite an mms address; the record handed in stays as it is.
    char text[QEL_TEXT_SIZE + 1];
    CopyField(text, sizeof text, source->Text, sizeof source->Text);
    WaveFormatEx format{};
    uint32_t duration = 0;
    auto tags = std::make_unique<TagInfo>();
    int32_t isUrl = 0;
    int32_t seekable = 0;
    if (!WmaDec_GetMediaInfo(text, &format, &duration, tags.get(), &isUrl, &seekable)) {
        WmaCodecTrace(1, "Error(Codec_ReadHead): WmaDec_GetMediaInfo failed. %s(%u)", kSourceName, __LINE__);
        return 4;
    }
    info->DurationSeconds = duration;
    std::memcpy(&info->Tags, tags.get(), sizeof info->Tags);
    info->IsUrl = isUrl;
    info->Seekable = seekable;
    CodecSet& set = info->Format;
    set.CodecId = CODEC_ID_WMA_DEC;
    set.SampleRate = format.SamplesPerSec;
    set.BitsPerSample = format.BitsPerSample;
    // Two channels give mode 0 and any other count gives 3, which ChannelsOf turns back into one
    // channel.
    set.ChannelMode = format.Channels == 2 ? 0 : 3;
    set.ContainerKind = kAsfContainer;
    set.CheckMode = 1;
    info->Word8318 = 0;
    WmaCodecTrace(5,
                  "Debug: Codec_ReadHead ok. URL(%d); Seekable(%d);Channels: %d; Samplerate: %d; BitsPerSample:%d.TimeLength: "
                  "%d s.%s(%u)",
                  int(isUrl), int(seekable), int(format.Channels), int(format.SamplesPerSec), int(format.BitsPerSample),
                  int(duration), kSourceName, __LINE__);
    return 0;
}

// A header length of 0 counts as success with nothing written; otherwise the answer is that of
// WriteSavedAsfHeader, 0 to 2.
int CTN_WriteHead(const char* path, const CodecSet* set) {
    WmaCodecTrace(5, "Debug: CTN_WriteHead enter. %s(%u)", kSourceName, __LINE__);
    if (!path || !set) return 1;
    // Never reads past the header array, even when the stored length is larger than it.
    const uint32_t length = std::min<uint32_t>(uint32_t{set->HeaderLength}, sizeof set->Header);
    if (length == 0) {
        WmaCodecTrace(2, "Warning: CTN_WriteHead head len 0. %s(%u)", kSourceName, __LINE__);
        return 0;
    }
    return WriteSavedAsfHeader(path, set->Header, length);
}

// Finishes a downloaded file. `count` is only traced: the numbers written to the file come from
// the index in the state.
int CTN_WriteTail(const CodecState* state, int count, int, const char* path, const CodecSet* set) {
    WmaCodecTrace(5, "Debug: CTN_WriteTail enter. %s(%u)", kSourceName, __LINE__);
    if (!path || !state) return 1;
    // A null `set` skips this test and the file is refreshed. A set whose bits do not match leaves
    // the file alone and still returns success.
    if (set && (set->AttrWord & kWholeFileMask) != kWholeFile) {
        WmaCodecTrace(5, "Debug: CTN_WriteTail needn't write. %s(%u)", kSourceName, __LINE__);
        return 0;
    }
    // Bound anew for each finished file, so an engine library loaded later than the plug-in is
    // still found.
    const IndexRecordLookup lookup = EngineIndexLookup(BindEngineIndexLookup(loader::ProgramFolder()));
    // AsfIndex is the engine's own pointer, which Codec_Reset carries over for this call.
    if (!WriteWmHeadInfo(path, state->AsfIndex, lookup)) return CODEC_NO_HEADER;
    WmaCodecTrace(4, "Key: WriteWmHeadInfo ok. numbers: %d. %s(%u)", count, kSourceName, __LINE__);
    return 0;
}

int Codec_RegTrace(CodecTraceCallBack callback) {
    WmaCodecSetTrace(callback);
    return 0;
}

int Codec_RegInfoReport(CodecInfoReportCallBack callback) {
    WmaSetInfoReport(callback);
    return 0;
}
