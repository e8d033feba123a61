// Small routines shared by the engine's modules: source chains, codec-setting lists and ASF index
// records; the byte buffers (RawPack) between entries, codecs and exits; reads of the layer's
// queues; checks of attribute words and codec settings; names, paths and URL tests; ids and
// message boxes.
//
// Results are engine codes (QelResultCode) unless a routine is a test (1 yes, 0 no). Texts are
// zero-terminated UTF-8; routines that write a text take the size of the buffer and never write
// past it. Paths may hold '\' from old lists: it counts as a separator wherever a path is read.
#pragma once

#include "CodecApi.h"
#include "QelApi.h"
#include "Qel_core_routine.h"
#include "RawPackState.h"

#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------------ source chains

// Source-list nodes come from the runtime heap when the start record's AllotMethod is nonzero,
// else from module 8's layer memory, and are always given back to the allocator that made them.
// Every routine that allocates or frees source nodes takes the method (by default the engine's).

// A cleared node, or null when memory runs out.
SourceNode* NewSourceNode(int allotMethod = QelAllotMethod());
// Gives one node back; null is ignored.
void FreeSourceNode(SourceNode* node, int allotMethod = QelAllotMethod());
// Gives every node of the chain back and clears the head; null is ignored.
void FreeSourFilesOnFileList(SourceNode** head, int allotMethod = QelAllotMethod());

// The node goes to the end with its link cleared; a node already in the chain is not added again.
// 0, or 253 for a null node or head.
int AppendSourceNode(SourceNode* node, SourceNode** head);
// 0 when the node was found and taken out (its link cleared), 255 when it is not in the chain,
// 253 for a null node or head or an empty chain.
int UnlinkSourceNode(SourceNode* node, SourceNode** head);
int CountSourceNodes(const SourceNode* first);
// Appends a copy of every node of `chain` at the end of the chain at `head`: all of them or,
// when memory runs out (251), none. 253 for a null argument.
int AddSourFilesOnFileList(const SourceNode* chain, SourceNode** head, int allotMethod = QelAllotMethod());
// Frees the chain at `head`, then makes it a copy of the chain at `first` (null leaves it empty).
// 253 for a null head, 251 when memory runs out (the head is then empty).
int UpdateSourFilesOnFileList(SourceNode** head, const SourceNode* first, int allotMethod = QelAllotMethod());

// ------------------------------------------------------------------ codec-setting lists

// CodecSetNode (one output of a conversion, a chain): CodecApi.h.
// Codec-setting nodes are module 8's layer memory.
// Frees the list at `head`, then copies the list at `first`; 253 for a null head, 251.
int UpdateCodeSetsOnList(CodecSetNode** head, const CodecSetNode* first);
// 184 when a node with the same setting id is on the list; else appends a copy (its destination
// record empty); 251; 253 for a null argument.
int AddCodecSetOnList(CodecSetNode** head, const CodecSet* set);
// Takes the node with that setting id out of the list (the head included) and frees it; 255 when
// none has it, 253 for a null head or an empty list.
int DelCodecSetFromList(int32_t settingId, CodecSetNode** head);
// Frees every node and clears the head; null is ignored.
void FreeCodecSetList(CodecSetNode** head);

// ------------------------------------------------------------------ ASF index records

// Index records come from the runtime heap. Their links (IndexRecord.Next, AsfStreamIndex.ListHead)
// are 32-bit handles, because the records sit inside fixed-size records: a handle names a record
// made by NewIndexRecord until it is freed; 0 is no record. A stale or foreign handle names none.

// A zeroed record, or null.
IndexRecord* NewIndexRecord();
// The handle of a record made by NewIndexRecord (0 for any other pointer), and the record a
// handle names (null for 0 and for a handle that names none).
uint32_t IndexRecordHandle(const IndexRecord* record);
IndexRecord* IndexRecordAt(uint32_t handle);
// 1: the record is at the end of the list at `*head` (not added again when it is in it);
// 0 for null or a record not made by NewIndexRecord.
int AppendIndexRecord(IndexRecord* record, uint32_t* head);
// 1 when the record was found and taken out of the list, else 0.
int UnlinkIndexRecord(IndexRecord* record, uint32_t* list);
// Frees every record of the list and clears the head.
void FreeIndexRecords(uint32_t* list);
// Frees the 16 stream lists and clears the whole record; 253 for null.
int FreeAsfIndexInfo(AsfIndexInfo* info);
// Carries the stream reader's index data (`current`) into the engine's record (`kept`): the
// packet and time counters; per stream slot whose current record is a key record (kind 2) with
// a new time stamp, a new index record on the kept slot's list; then the slot's own fields.
// 251 when no record can be had, 253 for null.
int UpdateAsfIndexInfo(const AsfIndexInfo* current, AsfIndexInfo* kept);

// ------------------------------------------------------------------ byte buffers

// A pack of module memory (`module` 8..11) for an entry attribute word that CheckPackAttribute
// accepts: with pack mode 1 (bits 16..18) a zeroed buffer of 409600 bytes for media kind 1 and
// 65536 bytes for kinds 2 and 3 (state empty); with mode 2 no buffer (state 0). Null when refused
// or out of memory.
RawPack* CreateRawPack(uint32_t module, uint32_t attribute);
// Gives back the buffer and the pack; 0, or 252 for a bad module or null.
int FreeRawPack(uint32_t module, RawPack* pack);
// UpdatePackState, PackHasData, PackIsFull, IsBufExist, PackIsEmpty and MovePackBytes: RawPackState.h.

// ------------------------------------------------------------------ reading an HTTP entry

// The body of an HTTP entry node; the node's context points at it.
struct NetHttpEntryBody {
    void* Reader;            // stream-reader handle
    int32_t HttpFlag;        // 1
    SourceRecord Source;     // its text is the URL
    StreamOpenRecord Open;   // as Filter_Create left it, passed to every Filter_Read
};

// The read function of an entry node (ReadFromEntry): bytes delivered into the entity pack.
using QelReadFromEntryFn = uint32_t (*)(uintptr_t handle, RawPack* entityPack, uint32_t wanted, void* context,
                                        RawPack* entryPack, uint32_t step, uint8_t* outCode);

// Every read routine of the stream reader's table is there (module handle, Filter_Create,
// Filter_Read, Filter_Delete, Filter_Reset, Playlist_RegTrace, Playlist_Create, Playlist_Destroy,
// Playlist_FindNextItem).
int IsStreamReaderReady(const StreamReaderApi& api = QelStreamReader());

// The read function of every download segment's entry (handle: the reader handle; context: the
// NetHttpEntryBody). Refused with out code 252 for a zero handle, an entity pack without buffer,
// a null out code, a zero wanted length or an incomplete stream-reader table. In the same step as
// its last call it only moves up to `wanted` bytes from the entry's raw pack; in a new step it
// reads from the stream reader into the entity pack after its length (at most its free room, and
// at most 8192 bytes unless the stream is ICY), keeps a copy of the bytes just read at the start
// of the entry's raw pack, and remembers the step. The last step is one value for all HTTP entries.
uint32_t ReadNetHttpEntry(uintptr_t handle, RawPack* entityPack, uint32_t wanted, void* context, RawPack* entryPack,
                          uint32_t step, uint8_t* outCode);
// The same with a given stream-reader table.
uint32_t ReadNetHttpEntryWith(const StreamReaderApi& api, uintptr_t handle, RawPack* entityPack, uint32_t wanted,
                              void* context, RawPack* entryPack, uint32_t step, uint8_t* outCode);

// ------------------------------------------------------------------ queues

// The item of the engine's data queues between a writing and a reading entity: the module whose
// memory holds the data block, the queue, the length and the block. Queues that carry it are made
// with slots of QEL_QUEUE_ITEM_SIZE bytes. (With 32-bit pointers it was 16 bytes.)
#pragma pack(push, 1)
struct QelQueueItem {
    uint32_t Module;
    uint32_t QueueId;
    uint32_t Length;
    uint32_t Reserved;  // 0
    uint8_t* Data;
};
#pragma pack(pop)
constexpr uint32_t QEL_QUEUE_ITEM_SIZE = sizeof(QelQueueItem);
static_assert(QEL_QUEUE_ITEM_SIZE == 24, "QelQueueItem");

// Reads one item without waiting and copies its data (at most `size` bytes) into `buffer`; the
// data block goes back to its module. Bytes copied. Out code: 206 empty queue; 205 the read failed
// or the item is not a QelQueueItem, also with 320 items or more waiting; 204 an item without
// data; 203 the data was cut to `size`; else 0.
uint32_t ReadQueueItem(uint32_t queue, void* buffer, uint32_t size, uint8_t* outCode);
// 1 when no item waits (also for a queue that cannot be asked), else 0.
int QueueIsEmpty(uint32_t queue);
// Reads every waiting item and gives its data block back.
void DrainQueue(uint32_t queue);

// ------------------------------------------------------------------ attribute words and codec settings

// Attribute word fields.
constexpr uint32_t AttrEntryKind(uint32_t word) { return word & 0xFu; }
constexpr uint32_t AttrMediaKind(uint32_t word) { return (word >> 8) & 0xFu; }
constexpr uint32_t AttrPackMode(uint32_t word) { return (word >> 16) & 0x7u; }
constexpr uint32_t AttrSessionKind(uint32_t word) { return (word >> 24) & 0xFu; }

// Entity and session words: 0, or 1 media kind not 1..3, 3 session kind not 1 or 2, 4 entry kind
// not 0 or 1.
int CheckAttribute(uint32_t word);
// Entry words: 0, or 1 media kind not 1..3, 6 entry kind not 1..7, 5 pack mode not 1 or 2.
int CheckPackAttribute(uint32_t word);
// Modules 8 to 11.
bool IsEngineModule(uint32_t module);
// A 4-byte session name {50, type, 16-bit counter (little-endian)}: the counter is advanced before
// use and wraps after 65534 to 0. 0, or 252 for a type outside 1..3 or a null out.
int SubGetSessionName(int type, uint8_t name[4]);
// 0 when the check mode is 1; 252 for another nonzero check mode or an option outside 0..3 for a
// known codec id; 196 for an unknown codec id; 253 for null.
int OnSetCodecParam(const CodecSet* set);
// Copies the 10-byte media format; 0, or 253 for null.
int OnMatchMediaFmt(const CodecSet* from, CodecSet* to);
// 253 for null; 196 when the first word (device kind) is neither 0 nor 1; 255 otherwise.
int OnSetAudPlaySetting(const void* setting);
// Codec 0: rate x bits x channels / 8 (2 channels for mode 0, 1 for modes 1..3, else 0); codec 1
// the value at offset 58; 3, 6 and 10 the value at 26; 13 the value at 30; else 0.
uint32_t BytesPerSecondOfCodecSet(const CodecSet* set);
// The file extension of a codec id into `out`: 0, or 245 for an id without one (252 for a null
// or too small buffer).
int GetExtByCodecId(int codecId, char* out, size_t outSize);
// "raw", "mp3", "wma", "rm", "cda", "ogg", "flac", or "unknown".
const char* GetCodecNameById(int codecId);

// ------------------------------------------------------------------ names, paths and URLs

// The extension of the last path segment of `text` cut at its first '?': 0, or 252 when it has
// none (also for an empty one) or the buffer is too small.
int GetExtOfPath(const char* text, char* out, size_t outSize);
// `text` (at most 259 bytes) cut at its first '?', then up to the last '.' of its last path
// segment (the whole when there is none). 0, 252 for null.
int GetNameWithoutExt(const char* text, char* out, size_t outSize);
// The part before the last '/' or '\': 0, or 252 when there is none.
int GetDirOfPath(const char* text, char* out, size_t outSize);
// The part after "?url=" when the text holds it, else the text, at most 259 bytes and cut at its
// first '?'; trailing separators removed; then the part after the last separator. 0, 252 for null.
int GetFileNameOfUrl(const char* text, char* out, size_t outSize);
// Removes in place every character of \ / : * ? " < > | and '.', and every control character;
// the result is cut to 255 bytes (never inside a UTF-8 sequence).
void FilterFileName(char* text);
// Removes in place every character found in `set`.
void RemoveChars(char* text, const char* set);
// Removes trailing carriage returns, line feeds and blanks, then leading blanks, in place.
void TrimSpaces(char* text);
// Turns a stream title into a file name in place: each of " * / : < > ? \ | and every control
// character becomes a blank, the text is cut to 255 bytes (never inside a UTF-8 sequence) and
// trimmed; a result of "." or ".." has its dots replaced by '_'.
void CleanTitleName(char* text);
// The same, also for '.' and bytes of 128 and above.
void CleanTitleNameStrict(char* text);

// URL tests, prefixes compared without regard to case.
int IsUrl(const char* text);  // holds "://", and is not tv://, mf://, vcd://, dvb://, cdda://, cddb://, mpst://
int IsHttpUrl(const char* text);
int IsMmsUrl(const char* text);
int IsRtspUrl(const char* text);
int IsPnmUrl(const char* text);

// Extension tests on a whole extension (the ...Ext tests) or on a path's extension (the ...File
// tests; "local" means the text is no URL), without regard to case.
int IsWavFile(const char* path);
int IsMp3File(const char* path);
int IsMp3Ext(const char* ext);
int IsOggFile(const char* path);
int IsFlacFile(const char* path);
int IsWmExt(const char* ext);
int IsWmFile(const char* path);  // a URL, or a local path with a Windows Media extension
int IsRealMediaExt(const char* ext);
int IsRealMediaSource(const char* text);
int IsWebPage(const char* text);
int IsPlaylistFile(const char* text);
int IsHttpQueryPage(const char* text, int32_t streamType);

// Content-type tests (the server's Content-Type).
int IsMpegAudioContent(const char* type);  // "audio/mpeg"
int IsAsfContent(const char* type);        // "x-ms-asf"
int IsSmilContent(const char* type);       // "smil"
int IsFlvContent(const char* type);        // "video/flv"
int IsTextContent(const char* type);       // "text" or "Text"
int IsRealMediaContent(const char* type);  // realmedia, realaudio, realvideo, realad, realevent, imagemap

// Stream types 3, 9 and 10 (the ICY family).
int IsShoutcastStream(int32_t streamType);

// ------------------------------------------------------------------ ids and messages

// A nonzero 31-bit id (0 means "no job"): the engine's own generator, seeded once from the
// layer's absolute time; first x 65535 + second of two draws of 0..32767.
uint32_t QelRandom32();

// Message-box types and the answer.
constexpr int QEL_MB_OK = 0x0;
constexpr int QEL_MB_ICONERROR = 0x10;
constexpr int QEL_MB_ICONWARNING = 0x30;
constexpr int QEL_IDOK = 1;

// The engine has no window: the message (formatted to at most 512 characters) becomes a log line
// of level -1 headed by the caption "Corvasso Version 3.0.0.9 2008.11.20"; answers QEL_IDOK.
int QelMessageBox(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
