// The MP3 decoder plug-in: frame decoding for the engine's decoder core, the stream probe (with
// the silence search and the RealMedia header scan) and the lookup of the MP3 container plug-in.
#include "Mp3Decoder_realfix.h"

#include "Mp3FrameDecoder.h"
#include "Mp3SilenceSearch.h"
#include "RawPackState.h"
#include "RmffHeader.h"
#include "loader.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

static_assert(std::is_same_v<decltype(&Codec_Version), Codec_VersionFn>);
static_assert(std::is_same_v<decltype(&Codec_Create), Codec_CreateFn>);
static_assert(std::is_same_v<decltype(&Codec_Reset), Codec_ResetFn>);
static_assert(std::is_same_v<decltype(&Codec_Destroy), Codec_DestroyFn>);
static_assert(std::is_same_v<decltype(&Codec_Decode), Codec_DecodeFn>);
static_assert(std::is_same_v<decltype(&Codec_ReadInfo), Codec_ReadInfoFn>);
static_assert(std::is_same_v<decltype(&Codec_ReadHead), Codec_ReadHeadFn>);
static_assert(std::is_same_v<decltype(&Codec_RegTrace), Codec_RegTraceFn>);

namespace {

constexpr const char* kSourceName = "Mp3Decoder_realfix";
constexpr const char* kTracePrefix = "MP3 DECODER Trace: ";

// The trace callback, shared by all instances.
std::atomic<CodecTraceCallBack> g_trace{nullptr};

// What belongs to one decoder instance besides the engine's record. The consecutive-failure
// count is kept here, so instances never see each other's failures.
struct Mp3Instance {
    void* decoder = nullptr;
    int consecutiveFailures = 0;
    int bytesPerSample = 0;
    bool tagChecked = false;  // the start of the stream was looked at for an ID3v2 tag
    uint32_t tagLeft = 0;     // bytes of that tag still to pass over
};

// The allocation behind a CodecState handed to the engine: the engine's record first.
struct Mp3CodecState {
    CodecState state;
    Mp3Instance instance;
};
static_assert(std::is_standard_layout_v<Mp3CodecState>);
static_assert(offsetof(Mp3CodecState, state) == 0);

Mp3CodecState* Owner(CodecState* state) { return reinterpret_cast<Mp3CodecState*>(state); }

Mp3Instance* InstanceOf(CodecState* state) { return static_cast<Mp3Instance*>(state->Instance); }

// The probe's decoder, freed when the probe ends.
struct DecoderHandle {
    void* handle = MP3InitDecoder();
    DecoderHandle() = default;
    DecoderHandle(const DecoderHandle&) = delete;
    DecoderHandle& operator=(const DecoderHandle&) = delete;
    ~DecoderHandle() { MP3FreeDecoder(handle); }
};

// The whole size of an ID3v2 tag at data (header, body and footer), 0 when there is none.
uint32_t Id3v2TagSize(const uint8_t* data, int length) {
    if (length < 10 || std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF) return 0;
    if ((data[6] | data[7] | data[8] | data[9]) & 0x80) return 0;
    const uint32_t body = uint32_t(data[6]) << 21 | uint32_t(data[7]) << 14 | uint32_t(data[8]) << 7 | data[9];
    const bool footer = (data[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

// True when the bytes end with an ID3v1 tag (128 bytes beginning "TAG").
bool EndsWithId3v1(const uint8_t* data, int length) {
    return length >= 128 && std::memcmp(data + length - 128, "TAG", 3) == 0;
}

void CopyText(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

}  // namespace

void Mp3DecTrace(int level, const char* format, ...) {
    const CodecTraceCallBack callback = g_trace.load();
    if (!callback) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    try {
        const std::string prefixed = std::string(kTracePrefix) + text;
        callback(level, prefixed.c_str());
    } catch (const std::bad_alloc&) {
        callback(level, text);
    }
}

MP3_EXPORT int Codec_Version(CodecVersion* version) {
    Mp3DecTrace(5, "Debug: Codec_Version enter. %s(%u)", kSourceName, __LINE__);
    if (!version) return -1;
    CopyText(version->Name, sizeof version->Name, "Mp3 Decoder.");
    CopyText(version->Version, sizeof version->Version, " 06.56");
    Mp3DecTrace(5, "Debug: Codec_Version ok. %s(%u)", kSourceName, __LINE__);
    return kMp3CodecType;
}

// Clears the engine's record for a new stream. The instance (with its decoder) and the engine's
// index pointer are kept: the instance stays usable after a reset.
MP3_EXPORT int Codec_Reset(CodecState* state, const CodecSet* set, int /*flag*/) {
    Mp3DecTrace(5, "Debug: Codec_Reset enter. %s(%u)", kSourceName, __LINE__);
    if (!state || !set || set->CodecId != kMp3CodecType) return 0;
    void* const instance = state->Instance;
    AsfIndexInfo* const index = state->AsfIndex;
    std::memset(state, 0, sizeof *state);
    state->Instance = instance;
    state->AsfIndex = index;
    state->CodecType = kMp3CodecType;
    state->InputEnded = 0;
    state->PcmChunk = kMp3OutputChunk;
    state->CodedChunk = kMp3InputChunk;
    if (auto* inst = InstanceOf(state)) {
        inst->bytesPerSample = set->BitsPerSample / 8;
        inst->consecutiveFailures = 0;
        inst->tagChecked = false;
        inst->tagLeft = 0;
    }
    Mp3DecTrace(5, "Debug: Codec_Reset ok. %s(%u)", kSourceName, __LINE__);
    return 0;
}

MP3_EXPORT CodecState* Codec_Create(const CodecSet* set, int /*flag*/, int* err) {
    Mp3DecTrace(5, "Debug: Codec_Create enter. %s(%u)", kSourceName, __LINE__);
    if (!set || !err) return nullptr;
    if (set->CodecId != kMp3CodecType) {
        *err = CODEC_UNSUPPORTED_TYPE;
        return nullptr;
    }
    std::unique_ptr<Mp3CodecState> owner(new (std::nothrow) Mp3CodecState{});
    if (!owner) {
        *err = CODEC_NO_MEMORY;
        return nullptr;
    }
    CodecState* state = &owner->state;
    state->Instance = &owner->instance;
    Codec_Reset(state, set, 0);
    state->CodecType = kMp3CodecType;
    owner->instance.decoder = MP3InitDecoder();
    if (!owner->instance.decoder) {
        *err = CODEC_INIT_FAILED;
        Mp3DecTrace(1, "Error(Codec_Create): MP3InitDecoder failed. %s(%u)", kSourceName, __LINE__);
        return nullptr;
    }
    Mp3DecTrace(5, "Debug(Codec_Create): MP3InitDecoder ok. channel mode: %d; layer :%d. %s(%u)",
                int(set->Mp3ChannelMode), int(set->Mp3BitrateMode), kSourceName, __LINE__);
    state->PcmChunk = kMp3OutputChunk;
    state->CodedChunk = kMp3InputChunk;
    Mp3DecTrace(5, "Debug: Codec_Create ok. %s(%u)", kSourceName, __LINE__);
    owner.release();
    return state;
}

MP3_EXPORT int Codec_Destroy(CodecState* state) {
    Mp3DecTrace(5, "Debug: Codec_Destroy enter. %s(%u)", kSourceName, __LINE__);
    if (!state) return 0;
    std::unique_ptr<Mp3CodecState> owner(Owner(state));
    MP3FreeDecoder(owner->instance.decoder);
    Mp3DecTrace(5, "Debug: Codec_Destroy ok. %s(%u)", kSourceName, __LINE__);
    return 0;
}

MP3_EXPORT int Codec_Decode(CodecState* state, CodecPack* in, CodecPack* out) {
    Mp3DecTrace(5, "Debug: Codec_Decode enter. %s(%u)", kSourceName, __LINE__);
    if (!state) return CODEC_INVALID_HANDLE;
    if (!out || !IsBufExist(&out->Pack) || !in || !IsBufExist(&in->Pack)) {
        state->LastError = CODEC_BUF_NOTREADY;
        return CODEC_BUF_NOTREADY;
    }
    if (state->CodecType != kMp3CodecType) {
        state->LastError = CODEC_MISMATCH_PROTOCOL;
        return CODEC_MISMATCH_PROTOCOL;
    }
    if (out->Pack.Length > out->Pack.Capacity / 2) {
        Mp3DecTrace(5, "Unexpected: Codec_Decode: raw pack half full. ");
        return CODEC_OK;
    }
    Mp3Instance* inst = InstanceOf(state);
    if (!inst || IsBadDecoderHandle(inst->decoder)) return CODEC_INVALID_HANDLE;

    uint8_t* const inData = in->Pack.Data;
    const int inLength = static_cast<int>(std::min(uint32_t{in->Pack.Length}, uint32_t{in->Pack.Capacity}));
    std::memset(inData + inLength, 0, in->Pack.Capacity - static_cast<uint32_t>(inLength));
    const bool lastPacket = state->InputEnded != 0;

    // A leading ID3v2 tag (cover art and all) is passed over by its size, across calls when it is
    // larger than the input; a sync word inside it is no frame.
    int skipped = 0;
    if (!inst->tagChecked && (inLength >= 10 || lastPacket)) {
        inst->tagChecked = true;
        inst->tagLeft = Id3v2TagSize(inData, inLength);
        if (inst->tagLeft) Mp3DecTrace(4, "Key: Codec_Decode: ID3v2 tag of %u bytes skipped. ", inst->tagLeft);
    }
    if (inst->tagLeft) {
        skipped = static_cast<int>(std::min<uint32_t>(inst->tagLeft, static_cast<uint32_t>(inLength)));
        inst->tagLeft -= static_cast<uint32_t>(skipped);
    }

    const uint8_t* cursor = inData + skipped;
    int left = inLength - skipped;
    // An ID3v1 tag after the last frame is no audio either.
    int trailer = 0;
    if (lastPacket && !inst->tagLeft && EndsWithId3v1(cursor, left)) {
        trailer = 128;
        left -= trailer;
    }
    bool lastFailed = false;
    bool failedThisCall = false;
    bool noSync = false;
    int decodedBytes = 0;
    int decodedFrames = 0;
    alignas(int16_t) uint8_t pcm[kMp3MaxFramePcmBytes];
    for (;;) {
        const uint32_t outLength = out->Pack.Length;
        const uint32_t outCapacity = out->Pack.Capacity;
        if (outLength >= outCapacity) return CODEC_BUF_OVERFLOW;
        if (outCapacity - outLength < kMp3OutputChunk || outLength > outCapacity / 2 ||
            (left < kMp3MinInputBytes && !lastPacket))
            break;
        const int sync = MP3FindSyncWord(cursor, left);
        if (sync < 0) {
            noSync = true;
            break;
        }
        cursor += sync;
        left -= sync;
        if (IsBadDecoderHandle(inst->decoder)) break;
        const uint8_t* const frame = cursor;
        const int rc = MP3Decode(inst->decoder, &cursor, &left, reinterpret_cast<int16_t*>(pcm));
        if (rc == MP3_OK) {
            Mp3FrameInfo info{};
            MP3GetLastFrameInfo(inst->decoder, &info);
            const int bytes = std::clamp(info.bitsPerSample / 8 * info.outputSamps, 0, kMp3MaxFramePcmBytes);
            std::memcpy(out->Pack.Data + outLength, pcm, static_cast<size_t>(bytes));
            out->Pack.Length = outLength + static_cast<uint32_t>(bytes);
            decodedBytes += bytes;
            ++decodedFrames;
            inst->consecutiveFailures = 0;
            lastFailed = false;
            continue;
        }
        Mp3DecTrace(1, "Error: Codec_Decode: MP3Decode failed. error code: %d ", rc);
        ++inst->consecutiveFailures;
        lastFailed = true;
        failedThisCall = true;
        // Damage is resynchronised within the call: a frame that cannot be used is passed over,
        // one that consumed nothing by one byte, and the search for the next frame goes on. (While
        // more input is to come, at least kMp3MinInputBytes are left here, more than any frame, so
        // a frame is never given up for want of its end.)
        if (cursor == frame && left > 0) {
            ++cursor;
            --left;
        }
    }
    if (trailer && left == 0) {
        // The ID3v1 tag goes with the last frame before it.
        Mp3DecTrace(5, "Debug: Codec_Decode: ID3v1 tag ignored. ");
        trailer = 0;
    }
    left += trailer;

    const bool nothingConsumed = cursor == inData + skipped;
    if (nothingConsumed && lastFailed && left > 0) {
        --left;
        Mp3DecTrace(1, "Error: Codec_Decode: error occured. no data in.");
    } else if (nothingConsumed && noSync && left > 0) {
        left = std::min(left, 3);  // a sync word may begin in the last bytes
        Mp3DecTrace(1, "Error: Codec_Decode: error occured. no data in.");
    }
    int keep = std::clamp(left, 0, inLength);
    if (failedThisCall && inst->consecutiveFailures > kMp3MaxConsecutiveFailures) {
        Mp3DecTrace(1, "Error: Codec_Decode: MP3Decode failed. error nums > 50");
        keep = 0;
        inst->consecutiveFailures = 0;
    }
    std::memmove(inData, inData + (inLength - keep), static_cast<size_t>(keep));
    in->Pack.Length = static_cast<uint32_t>(keep);
    UpdatePackState(&in->Pack);

    out->Flag = 0;
    UpdatePackState(&out->Pack);
    Mp3DecTrace(5, "Debug: Codec_Decode ok. last packet(%d). iSumDecNum(%d). %s(%u)", int(state->InputEnded),
                decodedBytes, kSourceName, __LINE__);
    // The stream ends when its input has ended and no frame is left to find; a call that passed
    // over part of a tag has not looked at the frames yet.
    return decodedFrames == 0 && skipped == 0 && lastPacket ? CODEC_STREAM_END : CODEC_OK;
}

MP3_EXPORT int Codec_ReadHead(const SourceRecord* source, void* info) {
    Mp3DecTrace(5, "Debug: Codec_ReadHead enter. %s(%u)", kSourceName, __LINE__);
    if (!source || !info) return 1;
    for (int i = 0; i < 32; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, i < 10 ? "%s0%d.dll" : "%s%d.dll", "Qxctn", i);
        void* library = loader::Load(name);
        if (!library) {
            Mp3DecTrace(5, "Debug(QelCoreRegContainerTable): LoadLibrary (%s) failed! %s(%u)", name, kSourceName,
                        __LINE__);
            continue;
        }
        auto version = loader::Bind<CTN_VersionFn>(library, "CTN_Version");
        if (!version) {
            loader::Unload(library);
            continue;
        }
        CodecVersion v{};
        if (version(&v) != kMp3CodecType) {
            loader::Unload(library);
            continue;
        }
        auto readHead = loader::Bind<CTN_ReadHeadFn>(library, "CTN_ReadHead");
        const int result = readHead ? readHead(source, info) : CODEC_NO_CONTAINER;
        loader::Unload(library);
        Mp3DecTrace(5, "Debug: Codec_ReadHead ok. %s(%u)", kSourceName, __LINE__);
        return result;
    }
    return CODEC_NO_CONTAINER;
}

MP3_EXPORT int Codec_RegTrace(CodecTraceCallBack callback) {
    g_trace.store(callback);
    return 0;
}

MP3_EXPORT int Codec_ReadInfo(const uint8_t* data, int size, AudInfo* info, void* vadInfo) {
    Mp3DecTrace(5, "Debug: Codec_ReadInfo enter. %s(%u)", kSourceName, __LINE__);
    if (!data || !info || size < 0) return CODEC_INVALID_PARAM;
    auto* vad = static_cast<VadInfo*>(vadInfo);
    SilenceTable silence;
    if (vad && vad->Request == VAD_REQUEST_SEARCH) LoadVadLibrary(silence);

    DecoderHandle decoder;
    if (!decoder.handle) {
        Mp3DecTrace(1, "Error(Codec_ReadInfo): MP3InitDecoder failed. %s(%u)", kSourceName, __LINE__);
        return CODEC_NO_MEMORY;
    }

    // A leading ID3v2 tag is passed over by its size; a probe window that holds nothing but the
    // tag has no frame to report.
    const uint32_t tag = Id3v2TagSize(data, size);
    if (tag && tag >= static_cast<uint32_t>(size)) {
        Mp3DecTrace(1, "Error: Codec_ReadInfo: ID3v2 tag of %u bytes fills the %d bytes read. ", tag, size);
        return CODEC_NO_HEADER;
    }
    const uint8_t* cursor = data + tag;
    int left = size - static_cast<int>(tag);
    int result = CODEC_NO_HEADER;
    int framesDecoded = 0;
    alignas(int16_t) uint8_t pcm[kMp3MaxFramePcmBytes];
    for (;;) {
        const int sync = MP3FindSyncWord(cursor, left);
        if (sync < 0) {
            if (silence.active) {
                Mp3DecTrace(4, "Key: Codec_ReadInfo: vad reach buffer end. ");
                result = framesDecoded ? CODEC_OK : CODEC_NO_HEADER;
            } else {
                Mp3DecTrace(1, "Error: Codec_ReadInfo: MP3FindSyncWord failed. ");
                result = CODEC_NO_HEADER;
            }
            break;
        }
        cursor += sync;
        left -= sync;
        const uint8_t* const frame = cursor;
        const int rc = MP3Decode(decoder.handle, &cursor, &left, reinterpret_cast<int16_t*>(pcm));
        if (rc != MP3_OK) {
            Mp3DecTrace(-1, "Warning: MP3Decode failed. error code: %d ", rc);
            if (rc == MP3_ERR_INDATA_UNDERFLOW && silence.active && framesDecoded) {
                // The last frame of the buffer is cut off: the search has reached the end.
                Mp3DecTrace(4, "Key: Codec_ReadInfo: vad reach buffer end. ");
                result = CODEC_OK;
                break;
            }
            if (rc == MP3_ERR_INVALID_HUFFCODES || rc == MP3_ERR_FREE_BITRATE_SYNC ||
                rc == MP3_ERR_MAINDATA_UNDERFLOW || rc == MP3_ERR_INVALID_FRAMEHEADER) {
                const bool skip = rc == MP3_ERR_INVALID_FRAMEHEADER ? sync == 0 : cursor == frame;
                if (skip && left > 0) {
                    ++cursor;
                    --left;
                }
                continue;
            }
            result = CODEC_NO_HEADER;
            break;
        }
        Mp3FrameInfo frameInfo{};
        MP3GetLastFrameInfo(decoder.handle, &frameInfo);
        info->SampleRate = static_cast<uint32_t>(frameInfo.samprate);
        info->BitsPerSample = static_cast<uint16_t>(frameInfo.bitsPerSample);
        info->ChannelMode = frameInfo.nChans == 1 ? 3 : 0;
        info->Bitrate = static_cast<uint32_t>(frameInfo.bitrate);
        ++framesDecoded;
        if (!silence.active) {
            Mp3DecTrace(4, "Key: Codec_ReadInfo: samplerate: %d ; bitspersample%d; channelnum:%d; bitrate:%d",
                        frameInfo.samprate, frameInfo.bitsPerSample, frameInfo.nChans, frameInfo.bitrate);
            result = CODEC_OK;
            break;
        }
        const int bytes = std::clamp(frameInfo.bitsPerSample / 8 * frameInfo.outputSamps, 0, kMp3MaxFramePcmBytes);
        ExamineFramePcm(silence, pcm, bytes, static_cast<int32_t>(frame - data), static_cast<int32_t>(cursor - data));
    }

    info->FileSize = 0;
    if (silence.active) ReportLongestSilence(silence, vad, static_cast<uint32_t>(size));
    UnloadVadLibrary(silence);

    if (result == CODEC_OK && info->DurationSeconds == 0) {
        if (RmffHeader* header = RmffScanHeader(data, static_cast<size_t>(size))) {
            if (header->prop) info->DurationSeconds = header->prop->duration / 1000;
            RmffFreeHeader(header);
        }
    }
    if (result == CODEC_OK) Mp3DecTrace(5, "Debug: Codec_ReadInfo ok. %s(%u)", kSourceName, __LINE__);
    return result;
}
