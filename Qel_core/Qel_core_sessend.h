// How a decoder or encoder step tells the routine module that a session's input or codec has
// ended (a task result) or that it has made progress (a progress report), and how it learns
// whether its exits can take more data (back-pressure).
#pragma once

#include "Qel_core_exit.h"
#include "Qel_core_session.h"

#include <cstdint>

struct EncSession;

// The step's progress record: the largest elapsed ms and octet count over the session's entities.
struct QelDynaInfo {
    uint32_t ElapsedMs;
    uint64_t Octets;
};

// The end-of-input rule of an entry: an HTTP entry posts its URL, a file entry its path (except
// Windows Media and Ogg files, whose end their codec signals); other kinds post nothing.
void TriggerReadFileEnd(uint32_t module, EntryNode* entry, QelSession* session);
// Post a task result (result 0, code 0, the path). A session posts its result once: the first end
// event is kept and later ones change nothing. A result whose message could not be allocated or
// sent is posted again by the session's next step (RepostSessionEnd).
uint8_t ProcessReadFileEnd(uint32_t module, QelSession* session, const char* path);
uint8_t ProcessCodeEnd(uint32_t module, QelSession* session, uint8_t result, uint32_t code, const EntryNode* entry);
uint8_t RepostSessionEnd(uint32_t module, QelSession* session);

// 0 when the exits can take data; 255 when a queue exit holds more than 30 messages (or its count
// cannot be read); 252 for an empty list.
uint8_t IsExitAvailable(const ExitNode* list);
// 1 when the list holds a file exit or a queue exit with no message waiting, else 0; 1 for null.
int IsExitListIdle(const ExitNode* list);
// 1 when a queue exit of the list holds 16 or more messages, else 0; 1 for null.
int IsQueueExitBusy(const ExitNode* list);

// Called once per encoder step; reports progress by the duration or size rule.
uint8_t RefreshDynaInfoOfSession(uint32_t module, EncSession* session, const QelDynaInfo* info);
// 0; 252 for a bad module or null session; 251 no message; 202 not sent.
uint8_t TaskDynaInfoToRoutine(uint32_t module, QelSession* session, uint32_t percent);
