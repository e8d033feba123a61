// File, string, socket and print helpers.
#pragma once

#include "v_base.h"

#include <cstdarg>
#include <cstdio>
#include <sys/socket.h>

// ---------------------------------------------------------------- files (module 0x1A)

VOS_ErrorCode VOS_FsMkdir(const char* pchPath);
VOS_ErrorCode VOS_FsCreateFile(const char* pchPath);
VOS_ErrorCode VOS_FsRead(FILE* pStream, void* pBuffer, uint32_t ulCount, uint32_t* pulRead);
VOS_ErrorCode VOS_FsWrite(FILE* pStream, const void* pBuffer, uint32_t ulCount);
VOS_ErrorCode VOS_FsClose(FILE* pStream);
VOS_ErrorCode VOS_FsRemove(const char* pchPath);
VOS_ErrorCode VOS_FsRmdir(const char* pchPath);
// Origin 0 begin, 1 current, 2 end. Offsets and positions are 64-bit.
VOS_ErrorCode VOS_FsSeek(FILE* pStream, uint32_t ulOrigin, int64_t llOffset, int64_t* pllPosBefore);
VOS_ErrorCode VOS_FsRename(const char* pchOldPath, const char* pchNewPath);

// ---------------------------------------------------------------- strings and memory

char* VOS_StrCpy(char* dst, const char* src);
char* VOS_StrNCpy(char* dst, const char* src, uint32_t n);
char* VOS_StrCat(char* dst, const char* src);
char* VOS_StrNCat(char* dst, const char* src, uint32_t n);
int VOS_StrCmp(const char* a, const char* b);
int VOS_StrNiCmp(const char* a, const char* b, uint32_t n);
char* VOS_StrChr(const char* s, int c);
char* VOS_StrStr(const char* s, const char* pattern);
uint32_t VOS_StrLen(const char* s);
void* VOS_MemSet(void* dst, int byte, uint32_t n);
void* VOS_MemCpy(void* dst, const void* src, uint32_t n);
int VOS_MemCmp(const void* a, const void* b, uint32_t n);

// ---------------------------------------------------------------- datagram sockets

using VOS_Socket = int;
constexpr VOS_Socket VOS_INVALID_SOCKET = -1;

VOS_Socket VOS_SockCreate(int family, int type, int protocol);
int VOS_SockBind(VOS_Socket s, const struct sockaddr* addr, socklen_t len);
int VOS_SockSendTo(VOS_Socket s, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen);
int VOS_SockRecvFrom(VOS_Socket s, void* buf, int size, int flags, struct sockaddr* from, socklen_t* fromlen);
int VOS_SockSetOpt(VOS_Socket s, int level, int option, const void* value, socklen_t len);
int VOS_SockClose(VOS_Socket s);
int VOS_SockIoctl(VOS_Socket s, unsigned long command, unsigned long* argument);

// ---------------------------------------------------------------- formatting

// The layer's formatter. VOS_Sprintf and VOS_VSprintf need a buffer of 511 bytes; the bounded
// forms never write more than ulSize bytes (terminator included) and are what fixed buffers use.
int VOS_VSprintf(char* pBuffer, const char* pchFormat, va_list args);
int VOS_Sprintf(char* pBuffer, const char* pchFormat, ...) __attribute__((format(printf, 2, 3)));
int VOS_VSNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, va_list args);
int VOS_SNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, ...) __attribute__((format(printf, 3, 4)));
int VOS_Printf(const char* pchFormat, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- layer-internal

// Where VOS_Printf's text goes: nowhere, unless a test installs a sink.
using VOS_PrintSink = void (*)(const char* pchText, int iLength);
void VOS_SetPrintSink(VOS_PrintSink pfnSink);
