// Entries of the media graph: creation and deletion by kind, and the read functions.
#include "Qel_core_entry.h"

#include "Qel_core_audcapture.h"

#include "Qel_core_app_filedownloader.h"
#include "Qel_core_common.h"
#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_plugin.h"
#include "Qel_core_routine.h"
#include "RawPackState.h"
#include "vos.h"

#include <algorithm>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// No read has happened yet.
constexpr uint32_t kNoStep = 0xFFFFFFFFu;
// The largest payload of one IPv4 UDP datagram.
constexpr uint32_t kMaxDatagramBytes = 65507;

// The node comes back zeroed, so OwnPack, Handle and the links start out null. That lets a creator
// call FreeNode at whatever stage it fails.
EntryNode* AllocNode(uint32_t module) {
    auto* node = static_cast<EntryNode*>(VOS_MemAlloc(module, VOS_MEMPT_HEAP_NO, sizeof(EntryNode)));
    if (node) std::memset(node, 0, sizeof(EntryNode));
    return node;
}

// Gives back the raw pack and the node, nothing else. An open file, stream reader, socket or
// capture session must be released before the call, because the node holds the pointer or number
// needed to reach it.
void FreeNode(uint32_t module, EntryNode* node) {
    if (node->OwnPack) FreeRawPack(module, node->OwnPack);
    node->OwnPack = nullptr;
    VOS_MemFree(module, node);
}

// The check shared by the creators that make a raw pack. Besides null arguments it turns down node
// id 0, a module that is not one of the engine's, and an attribute word for which
// CheckPackAttribute returns anything but 0.
bool CreatorArgsOk(uint32_t module, uint32_t nodeId, uint32_t attrWord, const uint8_t* outCode, const void* record) {
    return outCode && record && nodeId != 0 && IsEngineModule(module) && CheckPackAttribute(attrWord) == 0;
}

// Decides which creator CreateOneEntry uses for a net source: the listed types go to the stream
// reader. All other values, such as 4 or 12, are read as datagrams from a UDP socket.
bool IsHttpStreamType(int32_t type) {
    switch (type) {
        case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 18:
            return true;
        default:
            return false;
    }
}

// These three types are also in the IsHttpStreamType list, so such an entry reaches
// SubCreateOneNetHttpEntry, where this test selects the extra codec callback.
bool IsShoutcastType(int32_t type) { return type == 3 || type == 9 || type == 10; }

// Bytes that can still be appended. Both fields are unsigned, so the comparison comes first:
// capacity 4000 with length 3000 gives 1000, while a length at or above the capacity gives 0 and
// not a huge wrapped number.
uint32_t FreeRoom(const RawPack* pack) {
    return pack->Capacity > pack->Length ? pack->Capacity - pack->Length : 0;
}

// A read of a new step: the bytes just read also go to the start of the entry's own raw pack (when
// it has a buffer), so that other entities reading the entry in this step get them too.
void KeepInOwnPack(RawPack* own, const uint8_t* bytes, uint32_t count) {
    // An entry without a buffer simply keeps no copy for the other entities; the entity that did
    // the read is not affected.
    if (!own || !own->Data || own->Capacity == 0) return;
    const uint32_t kept = std::min(count, own->Capacity);
    // A count of 0 comes with a null pointer from several readers, so the copy is skipped then.
    // Length still becomes 0 below, which keeps the bytes of an earlier step from being handed out
    // again in this one.
    if (kept) std::memmove(own->Data, bytes, kept);
    own->Length = count;  // more than fits is clamped to the capacity (state 4)
    UpdatePackState(own);
}

// Counts bytes that the caller has already written at Data + Length. The caller must have limited
// them with FreeRoom, since nothing is checked here.
void AddToPack(RawPack* pack, uint32_t count) {
    pack->Length += count;
    UpdatePackState(pack);
}

// Tests common to the read functions that deliver data. A missing out code is itself a reason to
// refuse, so each caller looks at outCode once more before storing the error through it.
bool RefusedRead(uintptr_t handle, const RawPack* pack, uint32_t wanted, const uint8_t* outCode) {
    return !handle || !pack || !pack->Data || !IsBufExist(pack) || !outCode || wanted == 0;
}

}  // namespace

// A null entry and the kinds without a path give an empty string, not null. Net entries come in
// two forms under one kind, and only the form with HttpFlag 1 has a source text; a UDP entry gives
// the empty string.
const char* EntryPath(const EntryNode* entry) {
    if (!entry) return "";
    switch (entry->Kind) {
        case ENTRY_KIND_FILE: return entry->Body.File.Source.Text;
        case ENTRY_KIND_NULLFILE: return entry->Body.Null.Source.Text;
        case ENTRY_KIND_NET: return entry->Body.Http.HttpFlag == 1 ? entry->Body.Http.Source.Text : "";
        default: return "";
    }
}

// ---------------------------------------------------------------- creation

EntryNode* CreateOneEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                          const SourceRecord* source, const void* extra) {
    if (!IsEngineModule(module) || !outCode || nodeId == 0) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(CreateOneExit): input params invalid !%s(%u)",
                    __FILE_NAME__, __LINE__);
        // The out code may be the very argument that is missing.
        if (outCode) *outCode = QEL_INVALID_PARAMS;
        return nullptr;
    }
    const int m = static_cast<int>(module);
    EntryNode* node = nullptr;
    // The entry kind in the attribute word also fixes what the untyped extra points to: a start
    // offset for a file, a SegmentRecord for an HTTP stream, a sockaddr_in for UDP and a
    // QelAudCapRequest for audio capture. The queue and null file kinds ignore it. A caller that
    // pairs a kind with the wrong extra gets no compile error.
    switch (AttrEntryKind(attrWord)) {
        case ATTR_FILE:
            if (!source) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): input params invalid (ATTR_FILE) !%s(%u)",
                            __FILE_NAME__, __LINE__);
                *outCode = QEL_INVALID_PARAMS;
                return nullptr;
            }
            // Extra may be null here; the file is then read from its beginning.
            node = SubCreateOneFileEntry(module, nodeId, attrWord, outCode, source, static_cast<const uint64_t*>(extra));
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): SubCreateOneFileEntry failed!Error code : %d. %s(%u)",
                            *outCode, __FILE_NAME__, __LINE__);
            }
            return node;
        case ATTR_NETAGENT: {
            if (!source) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): input params invalid (ATTR_NETAGENT) !%s(%u)",
                            __FILE_NAME__, __LINE__);
                *outCode = QEL_INVALID_PARAMS;
                return nullptr;
            }
            const int32_t type = source->StreamType;
            // The stream type must be settled before extra is cast, since the two net creators
            // take different records through it. For HTTP a null extra is allowed and means the
            // stream is not one segment of several.
            if (IsHttpStreamType(type)) {
                node = SubCreateOneNetHttpEntry(module, nodeId, attrWord, outCode, source,
                                                static_cast<const SegmentRecord*>(extra));
                if (!node) {
                    QelLogPrint(m, QEL_LOG_ERROR,
                                "Error(CreateOneEntry): SubCreateOneNetHttpEntry failed!Error code : %d. %s(%u)", *outCode,
                                __FILE_NAME__, __LINE__);
                }
                return node;
            }
            // Unlike the HTTP case, UDP cannot do without extra, because it holds the local
            // address for the socket.
            if (!extra) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): input params invalid (ATTR_NETAGENT) !%s(%u)",
                            __FILE_NAME__, __LINE__);
                *outCode = QEL_INVALID_PARAMS;
                return nullptr;
            }
            node = SubCreateOneNetUDPEntry(module, nodeId, attrWord, outCode, source, static_cast<const sockaddr_in*>(extra));
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): SubCreateOneNetUDPEntry failed!Error code : %d. %s(%u)",
                            *outCode, __FILE_NAME__, __LINE__);
            }
            return node;
        }
        case ATTR_AUDCAP:
            if (!source) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): input params invalid (ATTR_AUDCAP) !%s(%u)",
                            __FILE_NAME__, __LINE__);
                *outCode = QEL_INVALID_PARAMS;
                return nullptr;
            }
            // A null extra is passed on and refused by the creator itself, which then reports
            // QEL_UNSUPPORTED_NODE instead of QEL_INVALID_PARAMS.
            node = SubCreateOneAudCapEntry(module, nodeId, attrWord, outCode, source, static_cast<const QelAudCapRequest*>(extra));
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): SubCreateOneAudCapEntry failed!Error code : %d. %s(%u)",
                            *outCode, __FILE_NAME__, __LINE__);
            }
            return node;
        case ATTR_QUEUE:
            if (!source) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): input params invalid (ATTR_QUEUE) !%s(%u)",
                            __FILE_NAME__, __LINE__);
                *outCode = QEL_INVALID_PARAMS;
                return nullptr;
            }
            // For this kind source is not a SourceRecord at all: it points to a 32-bit queue id,
            // and no more than those four bytes may be read from it.
            node = SubCreateMsgQueueEntry(module, nodeId, attrWord, outCode, reinterpret_cast<const uint32_t*>(source));
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): SubCreateMsgQueueExit failed!Error code : %u. %s(%u)",
                            *outCode, __FILE_NAME__, __LINE__);
            }
            return node;
        case ATTR_NULLFILE:
            if (!source) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneEntry): input params invalid (ATTR_FILE) !%s(%u)",
                            __FILE_NAME__, __LINE__);
                *outCode = QEL_INVALID_PARAMS;
                return nullptr;
            }
            node = SubCreateOneNullFileEntry(module, nodeId, attrWord, outCode, source);
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR,
                            "Error(CreateOneEntry): SubCreateOneNullFileEntry failed!Error code : %d. %s(%u)", *outCode,
                            __FILE_NAME__, __LINE__);
            }
            return node;
        default:
            QelLogPrint(m, QEL_LOG_UNEXPECTED, "Unexpected(CreateOneEntry): Enter default path! %s(%u)", __FILE_NAME__,
                        __LINE__);
            *outCode = QEL_INVALID_PARAMS;
            return nullptr;
    }
}

EntryNode* SubCreateOneFileEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                 const SourceRecord* source, const uint64_t* startOffset) {
    if (!CreatorArgsOk(module, nodeId, attrWord, outCode, source)) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    EntryNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Kind = ENTRY_KIND_FILE;
    node->Id = nodeId;
    std::memcpy(&node->Body.File.Source, source, sizeof(SourceRecord));
    // Step numbers are compared with LastStep to detect a repeated read. Left at the zero from
    // AllocNode, a first read in step 0 would pass for a repeat and get the still empty raw pack.
    node->Body.File.LastStep = kNoStep;
    // The pack is made before the file is opened, so a failure here has no file to close.
    node->OwnPack = CreateRawPack(module, attrWord);
    if (!node->OwnPack) {
        FreeNode(module, node);
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    FILE* file = std::fopen(node->Body.File.Source.Text, "rb");
    if (!file) {
        FreeNode(module, node);
        *outCode = QEL_OPEN_FAILED;
        return nullptr;
    }
    // A null pointer and an offset of 0 both leave the file at its start without a seek.
    if (startOffset && *startOffset > 0) {
        int64_t before = 0;
        if (VOS_FsSeek(file, 0, static_cast<int64_t>(*startOffset), &before) != VOS_OK) {
            // The file is not yet stored in the node and FreeNode does not close files, so it has
            // to be closed here.
            VOS_FsClose(file);
            FreeNode(module, node);
            *outCode = QEL_SEEK_FAILED;
            return nullptr;
        }
    }
    node->Body.File.File = file;
    node->Handle = reinterpret_cast<uintptr_t>(file);
    // Handle, Context and ReadFromEntry belong together: the read function gets the first two back
    // as arguments and casts them to its own types. A new kind must set all three to match.
    node->Context = &node->Body.File;
    node->ReadFromEntry = ReadFileEntry;
    *outCode = QEL_OK;
    return node;
}

EntryNode* SubCreateOneNetHttpEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                    const SourceRecord* source, const SegmentRecord* segment) {
    const StreamReaderApi& api = QelStreamReader();
    // The stream reader's functions are reached through a table, which has to be complete before
    // FilterCreate and FilterDelete can be called below.
    if (!CreatorArgsOk(module, nodeId, attrWord, outCode, source) || !IsStreamReaderReady(api)) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    const int m = static_cast<int>(module);
    CodeInfo info;
    std::memset(&info, 0, sizeof info);
    StreamOpenRecord open;
    std::memset(&open, 0, sizeof open);
    EntryNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Kind = ENTRY_KIND_NET;
    node->Id = nodeId;

    uint64_t start = 0;
    uint64_t end = 0;
    if (segment) {
        start = segment->Start;
        // A start of 1000 and a length of 500 give the range end 1500. A length of 0 leaves the
        // end at 0, so it does not turn into an empty range that ends where it starts.
        end = segment->Length ? start + segment->Length : 0;
        open.DivisionFlag = segment->DivisionFlag ? 1 : 0;
        open.SkipMs = segment->SkipMs;
        QelLogPrint(m, QEL_LOG_KEY, "Key(SubCreateOneNetHttpEntry): start: %d; end: %d. skipms:%d; %s(%u)",
                    static_cast<int>(start), static_cast<int>(end), static_cast<int>(segment->SkipMs), __FILE_NAME__,
                    __LINE__);
    } else {
        // Without a segment the division flag is on and the range is 0 to 0; with one, the flag
        // comes from the record.
        open.DivisionFlag = 1;
        open.SkipMs = 0;
    }
    open.RangeStart = start;
    open.RangeEnd = end;

    info.Kind = 1;
    info.Code = 0;
    std::memcpy(&info.Source, source, sizeof(SourceRecord));
    info.State = 3;
    if (segment) {
        VOS_SNprintf(info.Text, sizeof info.Text, "Creating no.%d connection...", static_cast<int>(segment->Index));
    } else {
        VOS_SNprintf(info.Text, sizeof info.Text, "%s", "Creating a connection...");
    }
    // Reported before FilterCreate runs, so the text is out while the connection is still being
    // made, and also when it then fails.
    Qel_ReportsCurrentInfo(nodeId, &info);

    int readerCode = 0;
    // The open record is passed by address and its range is read back afterwards, so the reader
    // can put the range it really serves there. The requested values stay in start and end.
    void* reader = api.FilterCreate(source->Text, &open, &readerCode);
    if (!reader) {
        FreeNode(module, node);
        *outCode = QEL_CREATE_FAILED;
        return nullptr;
    }
    node->Body.Http.Reader = reader;
    node->Body.Http.HttpFlag = 1;
    std::memcpy(&node->Body.Http.Source, source, sizeof(SourceRecord));
    // Copied only after FilterCreate, so the node keeps the record as the reader left it.
    std::memcpy(&node->Body.Http.Open, &open, sizeof(StreamOpenRecord));

    // A served range that differs from the requested one is only logged; the entry is still
    // created. Code that needs the true position must take it from Body.Http.Open.
    if (segment) {
        const uint64_t servedStart = open.RangeStart;
        const uint64_t servedEnd = open.RangeEnd;
        if (servedStart != start || servedEnd != end) {
            QelLogPrint(m, QEL_LOG_WARNING,
                        "Warning(SubCreateOneNetHttpEntry): postion different. Input start: %d; end: %d; Output start: "
                        "%d; end: %d. %s(%u)",
                        static_cast<int>(servedStart), static_cast<int>(servedEnd), static_cast<int>(start),
                        static_cast<int>(end), __FILE_NAME__, __LINE__);
        }
    }

    const int32_t type = source->StreamType;
    // The callback function is optional in the reader's table, so it is tested apart from the
    // readiness check at the top.
    if (IsShoutcastType(type) && api.FilterRegGetVADInfo) {
        Codec_ReadInfoFn readInfo = nullptr;
        // The second MP3 decoder's function is taken only when that decoder is selected and its
        // table row has one. Otherwise the first decoder's row is used, and if that is empty too,
        // no callback is registered.
        if (QelMp3DecoderIndx() == 1 && CodecTable.Rows[CODEC_ID_MP3_DEC2].ReadInfo) {
            readInfo = CodecTable.Rows[CODEC_ID_MP3_DEC2].ReadInfo;
        } else {
            readInfo = CodecTable.Rows[CODEC_ID_MP3_DEC].ReadInfo;
        }
        if (readInfo) api.FilterRegGetVADInfo(reinterpret_cast<StreamReaderVadCallback>(readInfo));
    }

    node->OwnPack = CreateRawPack(module, attrWord);
    if (!node->OwnPack) {
        // From here on the reader exists and FreeNode knows nothing of it, so it must be deleted
        // first, while the node still holds its pointer.
        api.FilterDelete(&node->Body.Http.Reader);
        FreeNode(module, node);
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Context = &node->Body.Http;
    node->Handle = reinterpret_cast<uintptr_t>(node->Body.Http.Reader);
    node->ReadFromEntry = ReadNetHttpEntry;
    *outCode = QEL_OK;
    return node;
}

EntryNode* SubCreateOneNetUDPEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                   const SourceRecord* source, const sockaddr_in* local) {
    if (!CreatorArgsOk(module, nodeId, attrWord, outCode, source) || !local) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    EntryNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Kind = ENTRY_KIND_NET;
    node->Id = nodeId;
    node->Body.Udp.HttpFlag = 0;
    node->Body.Udp.Address = *local;
    // Zero can be a valid descriptor, so the zeroed field would look like an open socket to
    // DeleteOneEntry. The invalid value marks it as not opened.
    node->Body.Udp.Socket = VOS_INVALID_SOCKET;
    node->Body.Udp.LastStep = kNoStep;
    node->OwnPack = CreateRawPack(module, attrWord);
    if (!node->OwnPack) {
        FreeNode(module, node);
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    // The helper gets outCode itself, and the failure branch below returns without setting a code
    // of its own.
    const VOS_Socket s = OpenGraphDatagramSocket(local, SO_RCVBUF, outCode);
    if (s == VOS_INVALID_SOCKET) {
        FreeNode(module, node);
        return nullptr;
    }
    node->Body.Udp.Socket = s;
    // This keeps the caller's address by pointer, and ReadUdpEntry writes the sender of each
    // datagram there. It must therefore live as long as the entry. The local address as it was at
    // creation remains in Body.Udp.Address.
    node->Body.Udp.SenderAddress = const_cast<sockaddr_in*>(local);
    node->Handle = SocketToHandle(s);
    node->Context = &node->Body.Udp;
    node->ReadFromEntry = ReadUdpEntry;
    *outCode = QEL_OK;
    return node;
}

EntryNode* SubCreateOneAudCapEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                   const SourceRecord* source, const QelAudCapRequest* request) {
    if (!CreatorArgsOk(module, nodeId, attrWord, outCode, source)) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    // Without a device and format there is nothing to capture from.
    if (!request) {
        *outCode = QEL_UNSUPPORTED_NODE;
        return nullptr;
    }
    EntryNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    // The capture session is created last of the parts that can fail, so no error path here has to
    // delete one.
    node->OwnPack = CreateRawPack(module, attrWord);
    if (!node->OwnPack) {
        FreeNode(module, node);
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    // Preset to a failure, so that a null session is reported as an error even if the call leaves
    // the code alone.
    uint8_t code = QEL_FAILED;
    AudCapDevSession* session = Qel_CreateOneAudcapDevSession(request, &code);
    if (!session) {
        FreeNode(module, node);
        *outCode = code;
        return nullptr;
    }
    node->Kind = ENTRY_KIND_AUDCAP;
    node->Id = nodeId;
    node->Body.AudCap.Session = session;
    node->Body.AudCap.LastStep = kNoStep;
    node->Handle = reinterpret_cast<uintptr_t>(session);
    node->Context = &node->Body.AudCap;
    node->ReadFromEntry = ReadAudCapEntry;
    *outCode = QEL_OK;
    return node;
}

EntryNode* SubCreateMsgQueueEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                  const uint32_t* queueId) {
    if (!CreatorArgsOk(module, nodeId, attrWord, outCode, queueId)) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    EntryNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Kind = ENTRY_KIND_QUEUE;
    node->Id = nodeId;
    std::memcpy(&node->Body.Queue.QueueId, queueId, sizeof(uint32_t));
    node->Body.Queue.LastStep = kNoStep;
    node->OwnPack = CreateRawPack(module, attrWord);
    if (!node->OwnPack) {
        FreeNode(module, node);
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    // The queue id doubles as the handle, and RefusedRead turns down a handle of 0, so an entry
    // for queue id 0 would deliver nothing.
    node->Handle = node->Body.Queue.QueueId;
    node->Context = &node->Body.Queue;
    node->ReadFromEntry = ReadQueueEntry;
    *outCode = QEL_OK;
    return node;
}

EntryNode* SubCreateOneNullFileEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                     const SourceRecord* source) {
    // CreatorArgsOk is not used because the attribute word plays no part here: this kind gets no
    // raw pack.
    if (!outCode || !source || nodeId == 0 || !IsEngineModule(module)) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    (void)attrWord;
    EntryNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Kind = ENTRY_KIND_NULLFILE;
    node->Id = nodeId;
    std::memcpy(&node->Body.Null.Source, source, sizeof(SourceRecord));
    // Handle and OwnPack stay zero. That works because ReadNullFileEntry looks at neither, and
    // FreeNode skips a null pack.
    node->Context = &node->Body.Null;
    node->ReadFromEntry = ReadNullFileEntry;
    *outCode = QEL_OK;
    return node;
}

// ---------------------------------------------------------------- deletion

uint8_t DeleteOneEntry(uint32_t module, EntryNode* entry) {
    if (!entry || !IsEngineModule(module)) return QEL_INVALID_PARAMS;
    // Each case first releases what its kind holds and then frees the node, as the node is where
    // the resource is found. The entry is not unlinked from a list here, so the caller must make
    // sure nothing still points to it.
    switch (entry->Kind) {
        case ENTRY_KIND_FILE:
            if (entry->Body.File.File) VOS_FsClose(entry->Body.File.File);
            entry->Body.File.File = nullptr;
            FreeNode(module, entry);
            return QEL_OK;
        // Only the node and its pack go; the message queue belongs to someone else and stays,
        // along with the messages waiting in it.
        case ENTRY_KIND_QUEUE:
        case ENTRY_KIND_NULLFILE:
            FreeNode(module, entry);
            return QEL_OK;
        case ENTRY_KIND_AUDCAP:
            Qel_DeleteOneAudcapDevSession(entry->Body.AudCap.Session);
            FreeNode(module, entry);
            return QEL_OK;
        case ENTRY_KIND_NET:
            // Both net forms share one kind, so the flag set by the creator decides whether a
            // stream reader or a socket has to be closed.
            if (entry->Body.Http.HttpFlag == 1) {
                const StreamReaderApi& api = QelStreamReader();
                if (api.FilterDelete && entry->Body.Http.Reader) api.FilterDelete(&entry->Body.Http.Reader);
            } else if (entry->Body.Udp.Socket != VOS_INVALID_SOCKET) {
                VOS_SockClose(entry->Body.Udp.Socket);
            }
            FreeNode(module, entry);
            return QEL_OK;
        default:
            QelLogPrint(static_cast<int>(module), QEL_LOG_UNEXPECTED, "Unexpected(DeleteOneExit): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
}

uint8_t DeleteEntryList(uint32_t module, EntryNode* head) {
    if (!head) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(DeleteEntryList): input params invalid !%s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    while (head) {
        // Next must be read before the delete, since the node's memory is gone afterwards. The
        // caller's head pointer is stale once this returns.
        EntryNode* next = head->Next;
        DeleteOneEntry(module, head);
        head = next;
    }
    return QEL_OK;
}

// ---------------------------------------------------------------- reads

uint32_t ReadFileEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                       uint32_t step, uint8_t* outCode) {
    if (RefusedRead(handle, pack, wanted, outCode) || !context) {
        if (outCode) *outCode = QEL_INVALID_PARAMS;
        return 0;
    }
    auto* body = static_cast<FileEntryBody*>(context);
    *outCode = QEL_OK;
    // Several entities may read one entry in the same step. Only the first read advances the file;
    // later ones are served from the entry's own pack, so all of them see the same bytes.
    if (body->LastStep == step) return MovePackBytes(pack, entryPack, wanted);
    // Noted before the read is tried, so a step whose read fails or finds no room is not tried
    // again.
    body->LastStep = step;
    // With 4096 bytes wanted and 1000 free in the pack, 1000 are read; the rest stays in the file
    // for a later step.
    const uint32_t room = std::min(wanted, FreeRoom(pack));
    // A full pack returns 0 bytes with QEL_OK, so it cannot be mistaken for the end of the file,
    // which has its own code.
    if (room == 0) {
        KeepInOwnPack(entryPack, nullptr, 0);
        return 0;
    }
    uint8_t* at = pack->Data + pack->Length;
    uint32_t got = 0;
    if (VOS_FsRead(reinterpret_cast<FILE*>(handle), at, room, &got) != VOS_OK) {
        // A failed read is no end of the file.
        KeepInOwnPack(entryPack, nullptr, 0);
        *outCode = QEL_READ_FAILED;
        return 0;
    }
    // Reached only after a successful read of at least one wanted byte, so a count of 0 really
    // means the end.
    if (got == 0) *outCode = QEL_END_OF_INPUT;
    KeepInOwnPack(entryPack, at, got);
    AddToPack(pack, got);
    return got;
}

uint32_t ReadUdpEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                      uint32_t step, uint8_t* outCode) {
    if (RefusedRead(handle, pack, wanted, outCode) || !context) {
        if (outCode) *outCode = QEL_INVALID_PARAMS;
        return 0;
    }
    auto* body = static_cast<UdpEntryBody*>(context);
    *outCode = QEL_OK;
    if (body->LastStep == step) return MovePackBytes(pack, entryPack, wanted);
    body->LastStep = step;
    // Every datagram that waits is taken, so a burst between two steps is not left to overflow the
    // socket's buffer. The bytes of one step travel on as one block, so they stay within one
    // datagram's size; a datagram that does not fit waits for the next step.
    uint8_t* const start = pack->Data + pack->Length;
    uint32_t total = 0;
    for (;;) {
        // The limit is the free room alone. wanted is only checked for not being 0, and a step may
        // deliver more than it asks for.
        const uint32_t room = FreeRoom(pack);
        if (room == 0) break;
        uint8_t probe = 0;
        // MSG_PEEK leaves the datagram in the socket, and MSG_TRUNC makes the call return its full
        // size although only one byte is fetched. So the size is known before deciding whether to
        // take it.
        const int next = VOS_SockRecvFrom(body->Socket, &probe, 1, MSG_PEEK | MSG_TRUNC, nullptr, nullptr);
        if (next < 0) break;  // nothing waits
        const uint32_t size = static_cast<uint32_t>(next);
        // With 65000 bytes collected, a datagram of 600 would make 65600, above 65507, so it
        // waits. The first datagram of a step is exempt: one larger than the room is taken and cut
        // to fit, since otherwise it would stay at the front and block all that follow.
        if (total > 0 && (size > room || total + size > kMaxDatagramBytes)) break;
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const int got = VOS_SockRecvFrom(body->Socket, pack->Data + pack->Length, static_cast<int>(room), 0,
                                         reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (got < 0) break;
        // Overwritten for every datagram, so after a step it holds the sender of the last one.
        if (body->SenderAddress) *body->SenderAddress = sender;
        AddToPack(pack, static_cast<uint32_t>(got));
        total += static_cast<uint32_t>(got);
    }
    // The datagrams lie end to end from start, which was taken before the loop moved Length: 300
    // and 500 bytes are kept as one block of 800.
    KeepInOwnPack(entryPack, total ? start : nullptr, total);
    return total;
}

uint32_t ReadQueueEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                        uint32_t step, uint8_t* outCode) {
    if (RefusedRead(handle, pack, wanted, outCode) || !context) {
        if (outCode) *outCode = QEL_INVALID_PARAMS;
        return 0;
    }
    auto* body = static_cast<QueueEntryBody*>(context);
    *outCode = QEL_OK;
    const uint32_t room = FreeRoom(pack);
    // A repeat is copied here and the raw pack is left unchanged, so a third entity in the same
    // step still gets the whole message.
    if (body->LastStep == step) {
        // The message of this step once more, for another entity; the raw pack keeps it.
        if (!entryPack || !PackHasData(entryPack)) return 0;
        const uint32_t count = std::min(room, entryPack->Length);
        if (count) std::memcpy(pack->Data + pack->Length, entryPack->Data, count);
        AddToPack(pack, count);
        return count;
    }
    body->LastStep = step;
    const uint32_t queue = body->QueueId;
    // With no room the message is left in the queue for a later step. Taking it would lose it,
    // because what does not fit is dropped.
    if (room == 0 || VOS_QueueGetMsgNum(queue) <= 0) {
        KeepInOwnPack(entryPack, nullptr, 0);
        return 0;
    }
    QelQueueItem item{};  // one message as Qel_WritetoQueue wrote it
    // The item carries only a pointer and a length. Once it is read from the queue, this function
    // owns the data block and has to free it.
    if (VOS_QueueAsyRead(queue, &item, sizeof item) != static_cast<int32_t>(sizeof item)) {
        KeepInOwnPack(entryPack, nullptr, 0);
        return 0;
    }
    const uint32_t length = item.Length;
    uint8_t* data = item.Data;
    const uint32_t count = data ? std::min(length, room) : 0;
    uint8_t* at = pack->Data + pack->Length;
    if (count) std::memcpy(at, data, count);
    if (data) VOS_MemFree(QEL_MODULE_DEC, data);  // what did not fit is gone
    // The copy is made from the bytes in the entity's pack, as the message's own block has already
    // been freed.
    KeepInOwnPack(entryPack, at, count);
    AddToPack(pack, count);
    return count;
}

uint32_t ReadAudCapEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                         uint32_t step, uint8_t* outCode) {
    if (RefusedRead(handle, pack, wanted, outCode) || !context) {
        if (outCode) *outCode = QEL_INVALID_PARAMS;
        return 0;
    }
    auto* body = static_cast<AudCapEntryBody*>(context);
    *outCode = QEL_OK;
    if (body->LastStep == step) return MovePackBytes(pack, entryPack, wanted);
    body->LastStep = step;
    const uint32_t room = std::min(wanted, FreeRoom(pack));
    uint8_t* at = pack->Data + pack->Length;
    // The device session is not asked when the pack is full. Getting 0 bytes leaves the code at
    // QEL_OK, so a moment without captured sound does not end the job.
    const uint32_t got = room ? ReadAudcapDevSession(body->Session, at, room) : 0;
    KeepInOwnPack(entryPack, at, got);
    AddToPack(pack, got);
    return got;
}

// Delivers no bytes and leaves the packs alone. The code QEL_NULL_ENTRY is what lets a caller tell
// this from an entry that merely has nothing at the moment.
uint32_t ReadNullFileEntry(uintptr_t, RawPack*, uint32_t, void*, RawPack*, uint32_t, uint8_t* outCode) {
    if (outCode) *outCode = QEL_NULL_ENTRY;
    return 0;
}
