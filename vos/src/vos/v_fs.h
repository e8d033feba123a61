// File, string, socket and print helpers.
#pragma once

#include "v_base.h"

#include <cstdarg>
#include <cstdio>
#include <sys/socket.h>

// ---------------------------------------------------------------- files (module 0x1A)

// Every failure records an error (module 0x1A) and returns its code. A null path, stream, buffer
// or out-pointer gives 0x20001A00.
constexpr VOS_ErrorCode VOS_ERR_FS_PARAM = 0x20001A00;
constexpr VOS_ErrorCode VOS_ERR_FS_MKDIR = 0x20001A04;
constexpr VOS_ErrorCode VOS_ERR_FS_CREATE = 0x20001A05;
constexpr VOS_ErrorCode VOS_ERR_FS_READ = 0x20001A08;
constexpr VOS_ErrorCode VOS_ERR_FS_WRITE = 0x20001A09;
constexpr VOS_ErrorCode VOS_ERR_FS_CLOSE = 0x20001A0A;
constexpr VOS_ErrorCode VOS_ERR_FS_REMOVE = 0x20001A0C;
constexpr VOS_ErrorCode VOS_ERR_FS_RMDIR = 0x20001A0D;
constexpr VOS_ErrorCode VOS_ERR_FS_TELL = 0x20001A0E;
constexpr VOS_ErrorCode VOS_ERR_FS_SEEK = 0x20001A0F;
constexpr VOS_ErrorCode VOS_ERR_FS_RENAME = 0x20001A10;

VOS_ErrorCode VOS_FsMkdir(const char* pchPath);
// Creates or truncates a file (opened for update and closed at once).
VOS_ErrorCode VOS_FsCreateFile(const char* pchPath);
// Reads through the stream's descriptor until ulCount bytes or the end of the file; *pulRead is the
// whole count read (also on failure: what was read before it).
VOS_ErrorCode VOS_FsRead(FILE* pStream, void* pBuffer, uint32_t ulCount, uint32_t* pulRead);
// Writes all ulCount bytes through the stream's descriptor; anything less is a failure.
VOS_ErrorCode VOS_FsWrite(FILE* pStream, const void* pBuffer, uint32_t ulCount);
// Closes the stream (and with it its descriptor).
VOS_ErrorCode VOS_FsClose(FILE* pStream);
// Deletes a file (not a directory).
VOS_ErrorCode VOS_FsRemove(const char* pchPath);
// Removes an empty directory.
VOS_ErrorCode VOS_FsRmdir(const char* pchPath);
// Stores the descriptor's current position in *pllPosBefore (0 when it cannot be read), then moves
// by llOffset from origin 0 begin, 1 current, 2 end. Another origin stores the position and fails
// with 0x20001A00. Offsets and positions are 64-bit.
VOS_ErrorCode VOS_FsSeek(FILE* pStream, uint32_t ulOrigin, int64_t llOffset, int64_t* pllPosBefore);
// Renames or moves a file; never replaces an existing one.
VOS_ErrorCode VOS_FsRename(const char* pchOldPath, const char* pchNewPath);

// ---------------------------------------------------------------- strings and memory

// No error reports; arguments must be valid. Comparisons compare bytes as unsigned char.
char* VOS_StrCpy(char* dst, const char* src);
// At most n characters, stopping after the terminator; no padding, no terminator added at n.
char* VOS_StrNCpy(char* dst, const char* src, uint32_t n);
char* VOS_StrCat(char* dst, const char* src);
// Appends at most n characters and always terminates; n = 0 leaves dst unchanged.
char* VOS_StrNCat(char* dst, const char* src, uint32_t n);
int VOS_StrCmp(const char* a, const char* b);
// At most n characters, folding only A-Z to a-z; 0 for n = 0.
int VOS_StrNiCmp(const char* a, const char* b, uint32_t n);
// The terminator itself can be found.
char* VOS_StrChr(const char* s, int c);
// s itself for an empty pattern; null when absent.
char* VOS_StrStr(const char* s, const char* pattern);
uint32_t VOS_StrLen(const char* s);
void* VOS_MemSet(void* dst, int byte, uint32_t n);
// The areas must not overlap.
void* VOS_MemCpy(void* dst, const void* src, uint32_t n);
int VOS_MemCmp(const void* a, const void* b, uint32_t n);

// ---------------------------------------------------------------- datagram sockets

using VOS_Socket = int;
constexpr VOS_Socket VOS_INVALID_SOCKET = -1;

// Thin wrappers over the socket calls; no error reports.
VOS_Socket VOS_SockCreate(int family, int type, int protocol);
int VOS_SockBind(VOS_Socket s, const struct sockaddr* addr, socklen_t len);
int VOS_SockSendTo(VOS_Socket s, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen);
int VOS_SockRecvFrom(VOS_Socket s, void* buf, int size, int flags, struct sockaddr* from, socklen_t* fromlen);
int VOS_SockSetOpt(VOS_Socket s, int level, int option, const void* value, socklen_t len);
int VOS_SockClose(VOS_Socket s);
// FIONBIO (argument 0 or 1), FIONREAD and SIOCATMARK (the answer in *argument); 0 or -1.
// Any other command, or a null argument, gives -1.
int VOS_SockIoctl(VOS_Socket s, unsigned long command, unsigned long* argument);

// ---------------------------------------------------------------- formatting

// The layer's formatter: flags ' ' '+' '-' '0', width and precision (digits or '*'), 'l'/'ll' for
// long arguments ('F' is skipped), conversions d i u x X p o c s and %%. Every "\n" is written as
// "\r\n"; at most 510 characters and the terminator land in the buffer. Returns the number of
// characters produced (a "\n" counts one), -1 for a null buffer or format.
//
// VOS_Sprintf and VOS_VSprintf need a buffer of 511 bytes; the bounded forms never write more than
// ulSize bytes (terminator included) and are what fixed buffers use.
int VOS_VSprintf(char* pBuffer, const char* pchFormat, va_list args);
int VOS_Sprintf(char* pBuffer, const char* pchFormat, ...) __attribute__((format(printf, 2, 3)));
int VOS_VSNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, va_list args);
int VOS_SNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, ...) __attribute__((format(printf, 3, 4)));
// Formats into a 1000-byte buffer and hands the text to the print sink; returns the text's length.
int VOS_Printf(const char* pchFormat, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- layer-internal

// Where VOS_Printf's text goes: nowhere, unless a test installs a sink (null removes it).
using VOS_PrintSink = void (*)(const char* pchText, int iLength);
void VOS_SetPrintSink(VOS_PrintSink pfnSink);
