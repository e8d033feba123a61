// The media graph's entities and the job control blocks.
#include "Qel_core_common.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "RawPackState.h"
#include "vos.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Socket buffers of the graph's datagram entries and exits.
constexpr int kDatagramReceiveBuffer = 256 * 1024;
constexpr int kDatagramSendBuffer = 64 * 1024;

// Guards CBTable: jobs take and return control blocks on the routine task and on the host's
// thread inside exported calls.
std::mutex g_cbLock;

// Frees the entity's own block and nothing it points to, so the codec instance and both pack
// buffers have to be released before this call.
void FreeEntityMemory(uint32_t module, Entity* entity) { VOS_MemFree(module, entity); }

// Clearing the handle makes a second call do nothing. The row copy stays usable, since only the
// instance is gone.
void DestroyCodec(Entity* entity) {
    if (entity->Codec.Handle && entity->Codec.Row.Destroy) entity->Codec.Row.Destroy(entity->Codec.Handle);
    entity->Codec.Handle = nullptr;
}

// Turns the codec's chunk wish into a read size that fits the buffer: 0 or less gives 21845, 4096
// stays 4096, and 100000 is cut to 65536.
uint32_t ThresholdOf(int32_t chunk) {
    if (chunk <= 0) return QEL_PACK_DEFAULT_THRESHOLD;
    return static_cast<uint32_t>(chunk) > QEL_PACK_SIZE ? QEL_PACK_SIZE : static_cast<uint32_t>(chunk);
}

// Gives the pack a cleared 64 KB buffer from partition 1 of the module.
bool AllocatePack(uint32_t module, EntityPack* pack, int32_t chunk) {
    auto* data = static_cast<uint8_t*>(VOS_MemAlloc(module, VOS_MEMPT_HEAP_NO, QEL_PACK_SIZE));
    if (!data) return false;
    std::memset(data, 0, QEL_PACK_SIZE);
    pack->Pack.Flag = 0;
    pack->Pack.Pack.Data = data;
    pack->Pack.Pack.Capacity = QEL_PACK_SIZE;
    pack->Pack.Pack.Length = 0;
    // The state is brought up to date only after buffer, capacity and length are all set.
    UpdatePackState(&pack->Pack.Pack);
    pack->Threshold = ThresholdOf(chunk);
    return true;
}

// Leaves the pack marked as having no buffer, so a second call finds a null pointer and frees
// nothing.
void FreePack(uint32_t module, EntityPack* pack) {
    if (pack->Pack.Pack.Data) VOS_MemFree(module, pack->Pack.Pack.Data);
    pack->Pack.Pack.Data = nullptr;
    pack->Pack.Pack.Capacity = 0;
    pack->Pack.Pack.Length = 0;
    pack->Pack.Pack.State = RAWPACK_NO_BUFFER;
}

// Places the flush in exits that can seek. The default is the end of the output (origin 2, offset
// 0), so the remainder is appended.
void SeekOnFlush(const Entity* entity, ExitNode* exit) {
    uint32_t origin = 2;
    uint64_t offset = 0;
    const EntryNode* first = entity->Entries;
    if (IsSharedSegmentExit(exit) && IsHttpEntry(first) && StreamOpenRecordLength(&first->Body.Http.Open) > 0) {
        // The shared exit of a byte-range segmented download: the segment's next byte.
        const uint64_t rangeStart = first->Body.Http.Open.RangeStart;
        origin = 0;
        // With a range start of 1000000 and 4096 bytes already taken by the first exit, the flush
        // lands at 1004096. Seeking to the end would mix up segments that share one output.
        offset = rangeStart + entity->ExitBytes;
    } else if (entity->Codec.Handle && entity->Codec.Handle->OutPacketType == CODEC_PACKET_AT_START) {
        // Offset 0 from the start: the remaining packet of such a codec replaces the beginning of
        // the output instead of following its end.
        origin = 0;
    }
    // The 64-bit offset travels as its low word, then its high word: 0x140000000 is passed as
    // 0x40000000 and 1.
    exit->SeekOnExit(exit->Handle, 0, origin, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32));
}

}  // namespace

// ---------------------------------------------------------------- output division

// The division unit supplies these; without it the steps divide nothing.
uint8_t ProcessFileExitDivideInfo(Entity* entity) __attribute__((weak));
void UpdateStreamTitle(Entity* entity, EntryNode* entry) __attribute__((weak));
int DeleteOneTagNode(TagNode* node) __attribute__((weak));

// A weak function that nobody links has a null address, so it must be tested before the call.
uint8_t QelDivideCheck(Entity* entity) {
    return ProcessFileExitDivideInfo ? ProcessFileExitDivideInfo(entity) : 0;
}

void QelUpdateStreamTitle(Entity* entity, EntryNode* entry) {
    if (UpdateStreamTitle) UpdateStreamTitle(entity, entry);
}

// ---------------------------------------------------------------- entity

Entity* CreateOneEntity(uint32_t module, uint32_t attrWord, EntryNode* entries, ExitNode* exits,
                        const CodecSet* set, uint8_t* outCode) {
    uint8_t ignored = 0;
    uint8_t& code = outCode ? *outCode : ignored;
    if (!outCode || !entries || !exits || !set || CheckAttribute(attrWord) != 0 || !IsEngineModule(module)) {
        code = QEL_INVALID_PARAMS;
        return nullptr;
    }
    auto* entity = static_cast<Entity*>(VOS_MemAlloc(module, VOS_MEMPT_HEAP_NO, sizeof(Entity)));
    if (!entity) {
        code = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    // Zeroing gives null for Tag, Next, Written and the pack buffers, and starts the counters at
    // 0. Later code tests these fields without any further setup.
    std::memset(entity, 0, sizeof(Entity));
    entity->Exits = exits;
    entity->Entries = entries;
    entity->AttrWord = attrWord;
    std::memcpy(&entity->Set, set, sizeof(CodecSet));
    // The entity's own attribute word replaces the one in the caller's set before the codec sees
    // the set.
    entity->Set.AttrWord = attrWord;

    if (GetCodecOfEntity(&entity->Set, &entity->Codec) != 0 || !entity->Codec.Row.Create) {
        FreeEntityMemory(module, entity);
        code = QEL_NO_CODEC;
        return nullptr;
    }
    // Preset, so that a codec which returns null without setting a code is reported as
    // QEL_CREATE_FAILED. A code it does set is passed to the caller.
    int err = CODEC_COM_FAILED;
    entity->Codec.Handle = entity->Codec.Row.Create(&entity->Set, 0, &err);
    if (!entity->Codec.Handle) {
        FreeEntityMemory(module, entity);
        code = err == CODEC_COM_FAILED ? static_cast<uint8_t>(QEL_CREATE_FAILED) : static_cast<uint8_t>(err);
        return nullptr;
    }
    const int32_t containerKind = entity->Set.ContainerKind;
    // A negative kind becomes a huge unsigned number in the cast and fails the range check, like
    // any other kind out of range.
    if (GetContainerOfEntity(static_cast<uint32_t>(containerKind), &entity->Ctn) != 0) {
        DestroyCodec(entity);
        FreeEntityMemory(module, entity);
        code = QEL_CONTAINER_ROW_MISSING;
        return nullptr;
    }
    // The chunk sizes are known only from the codec instance, so the packs come after it. From
    // here each failure undoes the earlier steps in reverse order.
    if (!AllocatePack(module, &entity->Pcm, entity->Codec.Handle->PcmChunk)) {
        DestroyCodec(entity);
        FreeEntityMemory(module, entity);
        code = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    if (!AllocatePack(module, &entity->Coded, entity->Codec.Handle->CodedChunk)) {
        FreePack(module, &entity->Pcm);
        DestroyCodec(entity);
        FreeEntityMemory(module, entity);
        code = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    // Set last, because IsEntityReady lets the steps use the entity as soon as it reads this
    // value.
    entity->State = ENTITY_READY;
    code = QEL_OK;
    return entity;
}

// The order matters. The flush reads the codec handle to choose its position and needs the pack
// buffers, and the tail writer is given the handle too, so both run before the codec and the packs
// go. The entry and exit lists must still be alive at this point.
uint8_t DeleteOneEntity(uint32_t module, Entity* entity) {
    if (!entity || !entity->Entries || !entity->Exits) return QEL_INVALID_PARAMS;
    FlushEntity(entity);
    CloseCtnsOfOneEntity(entity);
    DestroyCodec(entity);
    if (entity->Tag && DeleteOneTagNode) DeleteOneTagNode(entity->Tag);
    entity->Tag = nullptr;
    FreePack(module, &entity->Coded);
    FreePack(module, &entity->Pcm);
    entity->State = ENTITY_STOPPED;
    FreeEntityMemory(module, entity);
    return QEL_OK;
}

uint8_t IsEntityReady(const Entity* entity) {
    if (!entity) return QEL_NULL_POINTER;
    if (entity->Entries && entity->Exits && entity->State == ENTITY_READY) return QEL_OK;
    return QEL_FAILED;
}

void FlushEntity(Entity* entity) {
    if (!entity) return;
    const bool encoder = AttrSessionKind(entity->AttrWord) == ATTR_SESSION_ENC;
    // The output side depends on the direction: coded bytes for an encoder, PCM for every other
    // session kind.
    RawPack& pack = encoder ? entity->Coded.Pack.Pack : entity->Pcm.Pack.Pack;
    if (!PackHasData(&pack)) return;
    // One refusing exit keeps all the bytes in the pack. An exit without a write function is
    // passed over and does not count as a refusal.
    bool allTook = true;
    for (ExitNode* exit = entity->Exits; exit; exit = exit->Next) {
        if (!exit->WriteToExit) continue;
        if (exit->SeekOnExit) SeekOnFlush(entity, exit);
        // Every exit is handed the same bytes; a write empties only the copy it was given.
        RawPack copy = pack;
        // Noted before the write, which may empty the copy.
        const uint32_t length = copy.Length;
        if (exit->WriteToExit(exit->Handle, &copy, exit->Context) == QEL_OK) {
            // Only the first exit is counted, since SeekOnFlush derives the shared segment
            // position from this one number.
            if (exit == entity->Exits) entity->ExitBytes += length;
        } else {
            allTook = false;
        }
    }
    if (allTook) {
        pack.Length = 0;
        UpdatePackState(&pack);
    }
}

void OpenCtnsOfOneEntity(Entity* entity) {
    if (!entity || !entity->Ctn.Row.WriteHead) return;
    for (ExitNode* exit = entity->Exits; exit; exit = exit->Next) {
        if (exit->Kind != EXIT_KIND_FILE) continue;
        // The head writer works on a path and not on an open file, so the exit's own handle is
        // closed first and opened again afterwards.
        if (exit->Body.File.File) VOS_FsClose(exit->Body.File.File);
        exit->Body.File.File = nullptr;
        exit->Handle = nullptr;
        const char* path = exit->Body.File.Dest.Text;
        entity->Ctn.Row.WriteHead(path, &entity->Set);
        // Mode "rb+" keeps the head that was just written; "wb" would cut the file to nothing.
        FILE* reopened = std::fopen(path, "rb+");
        if (!reopened) {
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(OpenCtnsOfOneEntity): reopen file failed !%s(%u)",
                        __FILE_NAME__, __LINE__);
            // Ends the whole loop. This exit is left with a null file and handle, and the exits
            // after it get no head.
            return;
        }
        int64_t before = 0;
        // Moves behind the head, so that the first media bytes do not overwrite it.
        VOS_FsSeek(reopened, 2, 0, &before);
        exit->Body.File.File = reopened;
        exit->Handle = reopened;
    }
}

void CloseCtnsOfOneEntity(Entity* entity) {
    if (!entity) return;
    for (ExitNode* exit = entity->Exits; exit; exit = exit->Next) {
        // Null-file exits have no file to close here but still get the tail call.
        if (exit->Kind != EXIT_KIND_FILE && exit->Kind != EXIT_KIND_NULLFILE) continue;
        if (exit->Kind == EXIT_KIND_FILE && exit->Body.File.File) {
            // Closing writes out what the stream still buffers before the tail writer opens the
            // same file by its path.
            VOS_FsClose(exit->Body.File.File);
            exit->Body.File.File = nullptr;
            exit->Handle = nullptr;
        }
        if (entity->Ctn.Row.WriteTail) {
            const uint64_t octets = entity->Octets;
            // The octet count is split into low and high words: 4294967301 goes out as 5 and 1.
            entity->Ctn.Row.WriteTail(entity->Codec.Handle, static_cast<int>(static_cast<uint32_t>(octets)),
                                      static_cast<int>(static_cast<uint32_t>(octets >> 32)), ExitPath(exit),
                                      &entity->Set);
        }
    }
}

uint8_t GetCodecRow(uint32_t codecId, CodecTableRow* out) {
    if (!out) return QEL_NULL_POINTER;
    if (codecId >= static_cast<uint32_t>(QEL_CODEC_ROWS)) return QEL_NO_CODEC;
    *out = CodecTable.Rows[codecId];
    return QEL_OK;
}

uint8_t GetCodecOfEntity(const CodecSet* set, EntityCodec* part) {
    if (!set || !part) return QEL_NULL_POINTER;
    // Clears the handle as well, so this must not be called on a part that still owns a codec
    // instance.
    std::memset(part, 0, sizeof(EntityCodec));
    const int32_t codecId = set->CodecId;
    // A negative codec id turns into a large unsigned one and is refused by the row check.
    if (GetCodecRow(static_cast<uint32_t>(codecId), &part->Row) != QEL_OK) return QEL_NO_CODEC;
    if (part->Row.Version) part->Row.Version(&part->Version);
    return QEL_OK;
}

uint8_t GetContainerRow(uint32_t containerKind, ContainerTableRow* out) {
    if (!out) return QEL_NULL_POINTER;
    if (containerKind >= static_cast<uint32_t>(QEL_CONTAINER_ROWS)) return QEL_CONTAINER_KIND_RANGE;
    *out = ContainerTable.Rows[containerKind];
    return QEL_OK;
}

uint8_t GetContainerOfEntity(uint32_t containerKind, EntityContainer* part) {
    if (!part) return QEL_NULL_POINTER;
    // Cleared before the lookup, so a refused kind leaves an empty row whose function pointers are
    // null.
    std::memset(part, 0, sizeof(EntityContainer));
    if (GetContainerRow(containerKind, &part->Row) != QEL_OK) return QEL_CONTAINER_KIND_RANGE;
    if (part->Row.Version) part->Row.Version(&part->Version);
    return QEL_OK;
}

uint8_t SetWaveFmt(QelWaveFormat* out, const CodecSet* format) {
    if (!out || !format) return QEL_NULL_POINTER;
    const uint32_t channelMode = format->ChannelMode;
    // Mode 0 is stereo, and every other mode counts as one channel.
    const uint16_t channels = channelMode == 0 ? 2 : 1;
    const uint16_t bits = format->BitsPerSample;
    const uint32_t rate = format->SampleRate;
    out->wFormatTag = 1;
    out->nChannels = channels;
    out->nSamplesPerSec = rate;
    out->wBitsPerSample = bits;
    out->cbSize = 0;
    // For 16-bit stereo at 48000 Hz a frame is 16 * 2 / 8 = 4 bytes, and the byte rate below is
    // 192000.
    out->nBlockAlign = static_cast<uint16_t>(bits * channels / 8);
    out->nAvgBytesPerSec = static_cast<uint32_t>(bits * channels / 8) * rate;
    return QEL_OK;
}

namespace {
// Writes the lowest byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

void WavHeader(uint8_t out[kWavHeaderBytes], const CodecSet& set, uint32_t dataBytes) {
    const uint32_t channelMode = set.ChannelMode;
    const uint16_t channels = channelMode == 0 ? 2 : 1;
    const uint16_t bits = set.BitsPerSample;
    const uint32_t rate = set.SampleRate;
    // Each sample is rounded up to whole bytes, so 12-bit mono gives a frame of 2 bytes.
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 remaining header bytes plus the data, so
    // 1000 bytes of PCM give 1036.
    PutLe(out + 4, 36 + dataBytes, 4);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    PutLe(out + 16, 16, 4);
    PutLe(out + 20, 1, 2);
    PutLe(out + 22, channels, 2);
    PutLe(out + 24, rate, 4);
    PutLe(out + 28, rate * align, 4);
    PutLe(out + 32, align, 2);
    PutLe(out + 34, bits, 2);
    std::memcpy(out + 36, "data", 4);
    PutLe(out + 40, dataBytes, 4);
}

bool EndWavFile(const char* path, const CodecSet& set) {
    // A null or empty path ends in false without touching the disk. "rb+" is needed to rewrite the
    // header while keeping the PCM.
    FILE* file = path && *path ? std::fopen(path, "rb+") : nullptr;
    if (!file) return false;
    bool ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        // Also catches the -1 of a failed ftell, so such a file is left unchanged.
        if (size >= static_cast<long>(kWavHeaderBytes)) {
            // Sizes above 4 GiB do not fit the header's words; they stay at their largest.
            const uint64_t data = static_cast<uint64_t>(size) - kWavHeaderBytes;
            // The cap is 4294967259, the largest size to which WavHeader can add 36 without
            // wrapping its 32-bit word.
            const uint32_t fits = data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(data);
            uint8_t header[kWavHeaderBytes];
            WavHeader(header, set, fits);
            ok = std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header;
        }
    }
    // The header may still sit in the stream's buffer, so a failed write can show up only at the
    // close.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

// ---------------------------------------------------------------- control blocks

CoreCB* InitOneCB(int32_t appType) {
    std::lock_guard<std::mutex> lock(g_cbLock);
    for (CoreCB& slot : CBTable.Slots) {
        if (slot.Used) continue;
        // Resets the slot first, so nothing of an earlier job shows through in the new one.
        slot = CoreCB{};
        slot.AppType = appType;
        slot.Used = 1;
        ++CBTable.Used;
        return &slot;
    }
    return nullptr;
}

// Compares addresses only, so a foreign pointer is never followed and simply gives QEL_FAILED.
uint8_t DeInitOneCB(CoreCB* cb) {
    if (!cb) return QEL_NULL_POINTER;
    std::lock_guard<std::mutex> lock(g_cbLock);
    for (CoreCB& slot : CBTable.Slots) {
        if (&slot != cb) continue;
        // Returning an already free slot does not lower the count a second time.
        if (slot.Used && CBTable.Used > 0) --CBTable.Used;
        slot = CoreCB{};
        return QEL_OK;
    }
    return QEL_FAILED;
}

int OpenGraphDatagramSocket(const sockaddr_in* address, int bufferOption, uint8_t* outCode) {
    const VOS_Socket s = VOS_SockCreate(AF_INET, SOCK_DGRAM, 0);
    if (s == VOS_INVALID_SOCKET) {
        *outCode = 236;
        return VOS_INVALID_SOCKET;
    }
    // A receiving socket keeps a burst of datagrams until the next step takes them; a sending one
    // has room for a whole datagram of the largest size.
    const int size = bufferOption == SO_RCVBUF ? kDatagramReceiveBuffer : kDatagramSendBuffer;
    unsigned long on = 1;
    uint8_t failure = 0;
    // Options go in before the bind, so the buffer size and non-blocking mode already apply to the
    // first datagram.
    if (VOS_SockSetOpt(s, SOL_SOCKET, bufferOption, &size, sizeof size) != 0 || VOS_SockIoctl(s, FIONBIO, &on) != 0) {
        failure = 235;
    } else if (VOS_SockBind(s, reinterpret_cast<const sockaddr*>(address), sizeof(sockaddr_in)) != 0) {
        failure = 234;
    }
    // Either failure closes the socket here, so the caller has nothing to release. On success
    // *outCode is not written.
    if (failure) {
        VOS_SockClose(s);
        *outCode = failure;
        return VOS_INVALID_SOCKET;
    }
    return s;
}
