// What the file downloader uses of the media graph, the encoder core and the routine module.
// These are the names of those modules; this header only declares the calls the downloader makes
// and is replaced by their own headers where they provide them.
#pragma once

#include <cstdint>

#include "CodecApi.h"
#include "QelApi.h"

struct EntryNode;
struct ExitNode;
struct Entity;
struct EncSession;
struct CoreCB;

EntryNode* CreateOneEntry(int module, uint32_t nodeId, uint32_t attr, uint8_t* outCode,
                          const SourceRecord* source, void* extra);
int DeleteEntryList(int module, EntryNode* head);
ExitNode* CreateOneExit(int module, uint32_t nodeId, int kind, uint8_t* outCode,
                        const SourceRecord* dest, const ExitSetting* setting);
int DeleteExitList(int module, ExitNode* head);
Entity* CreateOneEntity(int module, uint32_t attr, EntryNode* entries, ExitNode* exits,
                        const CodecSet* set, uint8_t* outCode);
CodecState* EntityCodecHandle(Entity* entity);
ExitNode* EntityExits(Entity* entity);
EntryNode* EntityEntries(Entity* entity);
void EntitySetTagNode(Entity* entity, struct TagNode* node);
const char* ExitPath(const ExitNode* exit);
CoreCB* InitOneCB(int appType);
int DeInitOneCB(CoreCB* cb);
EncSession* CoreCBFirstEncSession(const CoreCB* cb);
void CoreCBSetFirstEncSession(CoreCB* cb, EncSession* session);

EncSession* Qel_CreateOneEncSession(const uint8_t name[4], uint32_t attr, Entity* first, CoreCB* cb,
                                    uint8_t* outCode, uint16_t intervalMs);
int Qel_DeleteOneEncSession(EncSession* session);
int StartOneEncSession(EncSession* session);
int QEL_SetEncSessionStatus(EncSession* session, uint32_t status);
int QEL_DelEntityOnEncSession(Entity* entity, EncSession* session);
Entity* EncSessionFirstEntity(EncSession* session);
EncSession* EncSessionNext(EncSession* session);
const CoreCB* EncSessionCB(EncSession* session);
// Progress state of a session (octets and seconds at the last report).
uint64_t EncSessionOctets(EncSession* session);
uint32_t EncSessionSeconds(EncSession* session);
// Marks a download segment: segmented (one of several), its total size for progress, stepped on
// every tick.
void EncSessionMarkSegment(EncSession* session, int segmented, uint64_t totalBytes, uint32_t totalSeconds);
// The encoder core's semaphore "Enc".
int QelEncLock(uint32_t timeoutMs);
void QelEncUnlock();

int SubGetSessionName(int type, uint8_t name[4]);
uint32_t QelRandom32();
