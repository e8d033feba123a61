// The media graph: attribute words, entities (one codec instance each with its two packs, its
// codec and container rows, its entries and exits) and the job control blocks.
#pragma once

#include "CodecApi.h"
#include "QelApi.h"
#include "Qel_core_func.h"
#include "Qel_core_plugin.h"
#include "Qel_core_routine.h"

#include <cstdint>

struct EntryNode;
struct ExitNode;
struct TagNode;
struct EncSession;
struct DecSession;

// ---------------------------------------------------------------- attribute words

// Bits 0-3 of an entry word: the entry kind.
constexpr uint32_t ATTR_FILE = 1;
constexpr uint32_t ATTR_NETAGENT = 2;
constexpr uint32_t ATTR_AUDCAP = 3;
constexpr uint32_t ATTR_QUEUE = 4;
constexpr uint32_t ATTR_NULLFILE = 6;

// Bits 16-18 of an entry word: the entry's own raw pack.
constexpr uint32_t ATTR_PACK_BUFFER = 1;
constexpr uint32_t ATTR_PACK_EMPTY = 2;

// Bits 16-18 of an entity or session word: the part of a segmented output.
constexpr uint32_t ATTR_PART_FIRST = 0;
constexpr uint32_t ATTR_PART_MIDDLE = 1;
constexpr uint32_t ATTR_PART_LAST = 2;
constexpr uint32_t ATTR_PART_WHOLE = 6;

// Bits 24-27 of an entity or session word: the session kind.
constexpr uint32_t ATTR_SESSION_ENC = 1;
constexpr uint32_t ATTR_SESSION_DEC = 2;

// The fields of a word: AttrEntryKind, AttrMediaKind, AttrPackMode, AttrSessionKind (Qel_core_func.h).

// The words in use.
constexpr uint32_t ATTR_WORD_DOWNLOAD = 0x01060300;        // entity and session of a download in one task
constexpr uint32_t ATTR_WORD_DOWNLOAD_FIRST = 0x01000300;  // entities of a segmented download
constexpr uint32_t ATTR_WORD_DOWNLOAD_MIDDLE = 0x01010300;
constexpr uint32_t ATTR_WORD_DOWNLOAD_LAST = 0x01020300;
constexpr uint32_t ATTR_WORD_ENCODER = 0x01060200;         // conversion output, recorder, net destination
constexpr uint32_t ATTR_WORD_DECODER = 0x02060200;
constexpr uint32_t ATTR_WORD_NET_ENTRY = 0x00020202;
constexpr uint32_t ATTR_WORD_FILE_ENTRY = 0x00020201;
constexpr uint32_t ATTR_WORD_QUEUE_ENTRY_BUFFER = 0x00010204;
constexpr uint32_t ATTR_WORD_QUEUE_ENTRY = 0x00020204;

// ---------------------------------------------------------------- entity

// Each pack's buffer; a threshold of 0 from the codec means a third of it.
constexpr uint32_t QEL_PACK_SIZE = 65536;
constexpr uint32_t QEL_PACK_DEFAULT_THRESHOLD = QEL_PACK_SIZE / 3;  // 21845

// A pack of an entity and the most that is read into it at once.
struct EntityPack {
    CodecPack Pack;
    uint32_t Threshold;
};

struct EntityCodec {
    CodecState* Handle;    // what Codec_Create returned
    CodecVersion Version;  // filled by the row's Codec_Version
    CodecTableRow Row;     // a copy of CodecTable[codec id]
};

struct EntityContainer {
    CodecVersion Version;  // filled by the row's CTN_Version
    ContainerTableRow Row; // a copy of ContainerTable[container kind]
};

constexpr int32_t ENTITY_STOPPED = 0;
constexpr int32_t ENTITY_READY = 1;

struct Entity {
    int32_t State;              // 1 ready; 0 while rebuilt or deleted
    CodecSet Set;               // the caller's settings with the entity's attribute word
    uint32_t AttrWord;
    uint64_t Octets;            // the codec's output count after the last encode step
    uint64_t OctetsAtPartStart; // the count when the current output part began
    uint32_t ElapsedMs;         // recorded after each encode step
    EntryNode* Entries;
    ExitNode* Exits;
    EntityCodec Codec;
    EntityPack Pcm;             // uncompressed side: input of Codec_Encode, output of Codec_Decode
    EntityPack Coded;           // compressed side: output of Codec_Encode, input of Codec_Decode
    EntityContainer Ctn;
    TagNode* Tag;               // stream-title node of division by title
    Entity* Next;               // next entity of the session
    // Bytes of this entity's output that its first exit has taken. The shared exit of a byte-range
    // segmented download places each write at the segment's range start plus this count.
    uint64_t ExitBytes;
    uint32_t BusyCount;         // consecutive steps whose exits could not take data
    // The bytes the last encode step wrote to the first exit (still in the coded pack's buffer);
    // null when the step wrote nothing. Division by silence looks at them.
    const uint8_t* Written;
    uint32_t WrittenLength;
};

// Creator: the new entity or null with the code in *outCode (252 bad argument, 251 no memory,
// 196 unknown codec id or no Codec_Create, 194 Codec_Create failed without a code of its own, or
// the plug-in's code, 193 container row not available). A failure leaves nothing allocated.
Entity* CreateOneEntity(uint32_t module, uint32_t attrWord, EntryNode* entries, ExitNode* exits,
                        const CodecSet* set, uint8_t* outCode);
// Flushes, writes the container tail, destroys the codec instance and frees the entity; its entry
// and exit lists stay with the owner. 252 for null or an entity without entries or exits.
uint8_t DeleteOneEntity(uint32_t module, Entity* entity);
// 0 when the entity has entries, exits and state 1; 255 otherwise; 253 for null.
uint8_t IsEntityReady(const Entity* entity);
// Hands what is left in the entity's output pack to every exit.
void FlushEntity(Entity* entity);
// Container head and tail of the entity's file exits.
void OpenCtnsOfOneEntity(Entity* entity);
void CloseCtnsOfOneEntity(Entity* entity);

// 0, or 196 for a codec id of 256 or more.
uint8_t GetCodecOfEntity(const CodecSet* set, EntityCodec* part);
uint8_t GetCodecRow(uint32_t codecId, CodecTableRow* out);
// 0, or 192 for a container kind of 32 or more.
uint8_t GetContainerOfEntity(uint32_t containerKind, EntityContainer* part);
uint8_t GetContainerRow(uint32_t containerKind, ContainerTableRow* out);

// The row writers of the plug-in registration, FillCodecTableRow and FillContainerTableRow, are
// in Qel_core_plugin.h.

#pragma pack(push, 1)
// A PCM wave format, 18 bytes.
struct QelWaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(QelWaveFormat) == 18);

// Fills a PCM wave format from the media format of a CodecSet; 253 for a null argument.
uint8_t SetWaveFmt(QelWaveFormat* out, const CodecSet* format);

// PCM WAV files the engine writes itself: a 44-byte header in front of the PCM.
constexpr uint32_t kWavHeaderBytes = 44;
// The header of `dataBytes` of PCM in the format of `set`.
void WavHeader(uint8_t out[kWavHeaderBytes], const CodecSet& set, uint32_t dataBytes);
// Fills in the sizes of a closed WAV file from its length (the PCM after the header), in place.
// false when the file is shorter than a header or cannot be rewritten.
bool EndWavFile(const char* path, const CodecSet& set);

// ---------------------------------------------------------------- control blocks

// CoreCB and the engine-wide CBTable are in Qel_core_routine.h; a job's first encoder session
// (CoreCB::EncSession) is set by Qel_CreateOneEncSession and moved on by Qel_DeleteOneEncSession.

// Takes the first free slot for a job of the application type; null when all are in use.
CoreCB* InitOneCB(int32_t appType);
// 0; 253 for null; 255 for a pointer that is not a slot of CBTable.
uint8_t DeInitOneCB(CoreCB* cb);

// ---------------------------------------------------------------- output division

// Provided by the output-division unit: the division check after each write of an entity to its
// file exit (0 no division or division done, 252 nothing checked, else the division's failure
// code), the stream-title update of an ICY entry, and the deletion of a stream-title node. An
// engine linked without that unit divides nothing (see Qel_core_common.cpp).
uint8_t ProcessFileExitDivideInfo(Entity* entity);
void UpdateStreamTitle(Entity* entity, EntryNode* entry);
int DeleteOneTagNode(TagNode* node);

// The division check as the steps call it: 0 when no unit is linked.
uint8_t QelDivideCheck(Entity* entity);
void QelUpdateStreamTitle(Entity* entity, EntryNode* entry);

struct sockaddr_in;

// Opens the non-blocking datagram socket of a UDP entry or exit: a 500-byte buffer of the given
// kind (SO_RCVBUF for an entry, SO_SNDBUF for an exit), bound to `address`. Returns the socket,
// or VOS_INVALID_SOCKET with 236 (socket), 235 (option) or 234 (bind) in *outCode.
int OpenGraphDatagramSocket(const sockaddr_in* address, int bufferOption, uint8_t* outCode);
