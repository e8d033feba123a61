// File, string, socket and print helpers.
#include "v_fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// ================================================================ files

namespace {

// Error numbers of module 0x1A; the returned code is 0x20001A00 plus the number.
enum : uint16_t {
    // Zero is a real number here: a null argument or an unknown seek origin returns 0x20001A00,
    // which is still distinct from success.
    kErrParam = 0x00,
    kErrMkdir = 0x04,
    kErrCreate = 0x05,
    kErrRead = 0x08,
    kErrWrite = 0x09,
    kErrClose = 0x0A,
    kErrRemove = 0x0C,
    kErrRmdir = 0x0D,
    kErrTell = 0x0E,
    kErrSeek = 0x0F,
    kErrRename = 0x10,
};

}  // namespace

VOS_ErrorCode VOS_FsMkdir(const char* pchPath) {
    if (!pchPath) return VOS_FAIL(VOS_MID_FS, kErrParam);
    // The process umask trims mode 0777. Parent directories are not created, and a path that
    // already exists counts as a failure.
    if (::mkdir(pchPath, 0777) != 0) return VOS_FAIL(VOS_MID_FS, kErrMkdir);
    return VOS_OK;
}

VOS_ErrorCode VOS_FsCreateFile(const char* pchPath) {
    if (!pchPath) return VOS_FAIL(VOS_MID_FS, kErrParam);
    // "w+" empties an existing file, so calling this on a file with content discards that content.
    // The "e" keeps the descriptor from leaking into a program started by exec while the file is
    // open.
    FILE* stream = std::fopen(pchPath, "w+e");
    if (!stream) return VOS_FAIL(VOS_MID_FS, kErrCreate);
    if (std::fclose(stream) != 0) return VOS_FAIL(VOS_MID_FS, kErrCreate);
    return VOS_OK;
}

VOS_ErrorCode VOS_FsRead(FILE* pStream, void* pBuffer, uint32_t ulCount, uint32_t* pulRead) {
    if (!pStream || !pBuffer || !pulRead) return VOS_FAIL(VOS_MID_FS, kErrParam);
    *pulRead = 0;
    // Going to the descriptor skips the stream's own buffer, so bytes that stdio has already read
    // ahead would not be seen here. VOS_FsWrite and VOS_FsSeek work on the same descriptor offset,
    // which keeps the three consistent with each other.
    const int fd = ::fileno(pStream);
    if (fd < 0) return VOS_FAIL(VOS_MID_FS, kErrRead);
    auto* bytes = static_cast<char*>(pBuffer);
    uint32_t total = 0;
    // read may deliver less than was asked, so the loop goes on until the count is reached or the
    // file ends. A count of 0 never enters it and succeeds with 0 bytes.
    while (total < ulCount) {
        const ssize_t n = ::read(fd, bytes + total, ulCount - total);
        if (n < 0) {
            // A signal arrived before any byte was transferred; total is unchanged, so the same
            // read is simply repeated.
            if (errno == EINTR) continue;
            *pulRead = total;
            return VOS_FAIL(VOS_MID_FS, kErrRead);
        }
        // Reaching the end is no error: asking for 100 bytes of a 40-byte file returns VOS_OK with
        // *pulRead = 40. Callers must compare the count to detect a short file.
        if (n == 0) break;  // end of file
        total += static_cast<uint32_t>(n);
    }
    *pulRead = total;
    return VOS_OK;
}

VOS_ErrorCode VOS_FsWrite(FILE* pStream, const void* pBuffer, uint32_t ulCount) {
    if (!pStream || !pBuffer) return VOS_FAIL(VOS_MID_FS, kErrParam);
    const int fd = ::fileno(pStream);
    if (fd < 0) return VOS_FAIL(VOS_MID_FS, kErrWrite);
    const auto* bytes = static_cast<const char*>(pBuffer);
    uint32_t total = 0;
    while (total < ulCount) {
        // Each pass continues behind the bytes already accepted. If a later pass fails, the
        // earlier bytes stay in the file and the descriptor's offset has moved past them; the
        // caller is not told how many there were.
        const ssize_t n = ::write(fd, bytes + total, ulCount - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return VOS_FAIL(VOS_MID_FS, kErrWrite);
        }
        if (n == 0) return VOS_FAIL(VOS_MID_FS, kErrWrite);  // no progress: give up rather than spin
        total += static_cast<uint32_t>(n);
    }
    return VOS_OK;
}

VOS_ErrorCode VOS_FsClose(FILE* pStream) {
    if (!pStream) return VOS_FAIL(VOS_MID_FS, kErrParam);
    // The stream is gone after fclose even when it reports an error, so the caller must not use or
    // close it again after kErrClose.
    if (std::fclose(pStream) != 0) return VOS_FAIL(VOS_MID_FS, kErrClose);
    return VOS_OK;
}

VOS_ErrorCode VOS_FsRemove(const char* pchPath) {
    if (!pchPath) return VOS_FAIL(VOS_MID_FS, kErrParam);
    if (::unlink(pchPath) != 0) return VOS_FAIL(VOS_MID_FS, kErrRemove);
    return VOS_OK;
}

VOS_ErrorCode VOS_FsRmdir(const char* pchPath) {
    if (!pchPath) return VOS_FAIL(VOS_MID_FS, kErrParam);
    if (::rmdir(pchPath) != 0) return VOS_FAIL(VOS_MID_FS, kErrRmdir);
    return VOS_OK;
}

VOS_ErrorCode VOS_FsSeek(FILE* pStream, uint32_t ulOrigin, int64_t llOffset, int64_t* pllPosBefore) {
    if (!pStream || !pllPosBefore) return VOS_FAIL(VOS_MID_FS, kErrParam);
    // Reads and writes go through the descriptor, so the descriptor's offset is the position.
    // Anything the stream itself still buffers is settled first.
    std::fflush(pStream);
    const int fd = ::fileno(pStream);
    // Seeking by 0 from the current position only queries the offset. It fails on descriptors that
    // have none, such as pipes, and that surfaces as kErrTell before anything has moved.
    const off_t before = fd < 0 ? off_t{-1} : ::lseek(fd, 0, SEEK_CUR);
    if (before < 0) {
        *pllPosBefore = 0;
        return VOS_FAIL(VOS_MID_FS, kErrTell);
    }
    *pllPosBefore = before;
    int whence;
    // The origin is checked only after the position has been stored, so a call with a bad origin
    // still delivers the position and leaves the descriptor where it was.
    switch (ulOrigin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return VOS_FAIL(VOS_MID_FS, kErrParam);
    }
    if (::lseek(fd, static_cast<off_t>(llOffset), whence) < 0) return VOS_FAIL(VOS_MID_FS, kErrSeek);
    return VOS_OK;
}

VOS_ErrorCode VOS_FsRename(const char* pchOldPath, const char* pchNewPath) {
    if (!pchOldPath || !pchNewPath) return VOS_FAIL(VOS_MID_FS, kErrParam);
    // With RENAME_NOREPLACE the kernel tests for the target and renames in one atomic step, so a
    // file that appears at the new path meanwhile is not overwritten.
    if (::renameat2(AT_FDCWD, pchOldPath, AT_FDCWD, pchNewPath, RENAME_NOREPLACE) == 0) return VOS_OK;
    // Only these two errors lead to the fallback: EINVAL when the file system does not support the
    // flag, ENOSYS when the kernel lacks the call. Others, such as EEXIST for an existing target,
    // are final.
    if (errno != EINVAL && errno != ENOSYS) return VOS_FAIL(VOS_MID_FS, kErrRename);
    // The file system cannot refuse a replacement itself: check, then rename.
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link at the new path also counts as
    // existing. Only ENOENT shows that the name is free; with any other error the state is unknown
    // and the rename is refused.
    if (::lstat(pchNewPath, &st) == 0 || errno != ENOENT) return VOS_FAIL(VOS_MID_FS, kErrRename);
    if (::rename(pchOldPath, pchNewPath) != 0) return VOS_FAIL(VOS_MID_FS, kErrRename);
    return VOS_OK;
}

// ================================================================ strings and memory

namespace {

// Plain char may be signed, in which case a byte such as 0xE9 would compare as negative and sort
// before the ASCII letters.
inline unsigned char Byte(const char* s, uint32_t i) { return static_cast<unsigned char>(s[i]); }

// Folds A-Z only; every other byte stays as it is.
inline unsigned char FoldUpper(unsigned char c) {
    // For example 'Q' (81) becomes 81 + 32 = 113, which is 'q'. The locale plays no part.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

char* VOS_StrCpy(char* dst, const char* src) {
    // The loop condition itself copies the terminator before testing it, so an empty source still
    // writes one byte. dst needs room for the source's length plus one.
    uint32_t i = 0;
    while ((dst[i] = src[i]) != '\0') ++i;
    return dst;
}

char* VOS_StrNCpy(char* dst, const char* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        // The terminator has been copied by now. With n = 5, "ab" writes three bytes and leaves
        // the other two of dst as they were; with n = 2 it writes 'a' and 'b' and no terminator.
        if (src[i] == '\0') break;
    }
    return dst;
}

char* VOS_StrCat(char* dst, const char* src) {
    VOS_StrCpy(dst + VOS_StrLen(dst), src);
    return dst;
}

char* VOS_StrNCat(char* dst, const char* src, uint32_t n) {
    if (n == 0) return dst;
    char* end = dst + VOS_StrLen(dst);
    uint32_t i = 0;
    for (; i < n && src[i] != '\0'; ++i) end[i] = src[i];
    // The terminator comes on top of the n characters, so dst must hold its old length plus n plus
    // 1 bytes in the worst case.
    end[i] = '\0';
    return dst;
}

int VOS_StrCmp(const char* a, const char* b) {
    for (uint32_t i = 0;; ++i) {
        const unsigned char ca = Byte(a, i), cb = Byte(b, i);
        // The result is the byte difference, not just a sign: "ab" against "abc" gives 0 - 99 =
        // -99. The terminator takes part as the smallest byte, which is why a prefix sorts first.
        if (ca != cb) return int{ca} - int{cb};
        if (ca == '\0') return 0;
    }
}

int VOS_StrNiCmp(const char* a, const char* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char ca = Byte(a, i), cb = Byte(b, i);
        // Folding is needed only when the raw bytes differ. The result is then the difference of
        // the folded bytes, so '_' (95) against 'A' gives 95 - 97 = -2, although the raw 'A' is
        // 65.
        if (ca != cb) {
            ca = FoldUpper(ca);
            cb = FoldUpper(cb);
            if (ca != cb) return int{ca} - int{cb};
        }
        if (ca == '\0') break;
    }
    return 0;
}

char* VOS_StrChr(const char* s, int c) {
    const char ch = static_cast<char>(c);
    for (;; ++s) {
        // The match is tested before the end of the string; in the other order, a search for '\0'
        // would return null instead of the terminator's address.
        if (*s == ch) return const_cast<char*>(s);
        if (*s == '\0') return nullptr;
    }
}

char* VOS_StrStr(const char* s, const char* pattern) {
    if (pattern[0] == '\0') return const_cast<char*>(s);
    for (; *s != '\0'; ++s) {
        // Each start position is compared afresh. The inner loop cannot run past the end of s,
        // because the terminator of s never equals a pattern character that is not itself zero.
        uint32_t i = 0;
        while (pattern[i] != '\0' && s[i] == pattern[i]) ++i;
        if (pattern[i] == '\0') return const_cast<char*>(s);
    }
    return nullptr;
}

uint32_t VOS_StrLen(const char* s) {
    uint32_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

void* VOS_MemSet(void* dst, int byte, uint32_t n) {
    // The standard functions want valid pointers even for a zero count; the test lets callers pass
    // a null pointer together with n = 0. VOS_MemCpy does the same.
    if (n > 0) std::memset(dst, static_cast<unsigned char>(byte), n);
    return dst;
}

void* VOS_MemCpy(void* dst, const void* src, uint32_t n) {
    if (n > 0) std::memcpy(dst, src, n);
    return dst;
}

int VOS_MemCmp(const void* a, const void* b, uint32_t n) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (uint32_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i]) return int{pa[i]} - int{pb[i]};
    }
    return 0;
}

// ================================================================ datagram sockets

VOS_Socket VOS_SockCreate(int family, int type, int protocol) {
    // SOCK_CLOEXEC is set together with the creation, so there is no moment at which another
    // thread's fork and exec could inherit the descriptor.
    const int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
    return s < 0 ? VOS_INVALID_SOCKET : s;
}

int VOS_SockBind(VOS_Socket s, const struct sockaddr* addr, socklen_t len) {
    return ::bind(s, addr, len) == 0 ? 0 : -1;
}

int VOS_SockSendTo(VOS_Socket s, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen) {
    // A negative length would turn into a huge size_t in the cast below.
    if (len < 0) return -1;
    return static_cast<int>(::sendto(s, data, static_cast<size_t>(len), flags, to, tolen));
}

int VOS_SockRecvFrom(VOS_Socket s, void* buf, int size, int flags, struct sockaddr* from, socklen_t* fromlen) {
    if (size < 0) return -1;
    // The count fits an int because size was one. 0 can be an empty datagram and is not a failure;
    // -1 passes through with errno set by the call.
    return static_cast<int>(::recvfrom(s, buf, static_cast<size_t>(size), flags, from, fromlen));
}

int VOS_SockSetOpt(VOS_Socket s, int level, int option, const void* value, socklen_t len) {
    return ::setsockopt(s, level, option, value, len) == 0 ? 0 : -1;
}

int VOS_SockClose(VOS_Socket s) { return ::close(s) == 0 ? 0 : -1; }

int VOS_SockIoctl(VOS_Socket s, unsigned long command, unsigned long* argument) {
    if (!argument) return -1;
    int value = 0;
    switch (command) {
        case FIONBIO:
            if (*argument > 1) return -1;
            // The kernel reads an int for this command while the caller holds an unsigned long, so
            // the value is passed through a local of the right width.
            value = static_cast<int>(*argument);
            return ::ioctl(s, FIONBIO, &value) == 0 ? 0 : -1;
        case FIONREAD:
        case SIOCATMARK:
            // The answer is an int as well. Receiving it in value and widening it afterwards sets
            // the whole unsigned long; on failure *argument keeps its old content.
            if (::ioctl(s, command, &value) != 0) return -1;
            *argument = static_cast<unsigned long>(value);
            return 0;
        default: return -1;
    }
}

// ================================================================ formatting

namespace {

// Counts stored bytes, including each '\r' that is added before a '\n'.
constexpr uint32_t kMaxChars = 510;          // characters that land in a buffer
constexpr int kMaxStringChars = 10000;       // of a %s without precision
// The bound also keeps ReadDigits from overflowing: its largest intermediate is 1048576 * 10 + 9,
// well inside an int.
constexpr int kMaxField = 1 << 20;           // widths and precisions saturate here
constexpr size_t kPrintfBufferSize = 1000;   // VOS_Printf's buffer
constexpr size_t kPrintfMaxFormat = 800;     // longer formats are refused by VOS_Printf

constexpr char kFloatText[] = "FLOATS? wrong formatter installed!";
constexpr char kUnknownText[] = "???";  // followed by a zero byte
constexpr char kNullText[] = "(null pointer)";
constexpr char kPrintfTooLong[] = "\r\n### vos printf error: format string is too long. ###\r\n";
constexpr char kPrintfFailed[] = "\r\n### vos printf error: unknown internal error. ###\r\n";

// The formatter's output: writes "\n" as "\r\n", stops storing after cap bytes, and counts the
// characters produced (a "\n" counts one).
class Output {
public:
    // The buffer must hold cap + 1 bytes, since Terminate writes behind the last stored character.
    // pos_ never exceeds cap_.
    Output(char* buffer, uint32_t cap) : buffer_(buffer), cap_(cap) {}

    void Put(char c) {
        // Counting is independent of storing, so the count keeps growing after the buffer is full.
        // "a\nb" counts 3 but takes 4 bytes.
        ++count_;
        if (c == '\n') Store('\r');
        Store(c);
    }
    void Put(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(text[i]);
    }
    // n copies of a character that is not "\n" (padding).
    void Repeat(char c, int64_t n) {
        // Callers pass width minus length without checking it; a text wider than its field gives a
        // negative n and no padding.
        if (n <= 0) return;
        count_ += n;
        const uint32_t room = cap_ - pos_;
        // Only what fits is filled, in one memset, so a field of a million blanks costs no more
        // than the space left. The count above still takes the full n.
        const uint32_t k = n < room ? static_cast<uint32_t>(n) : room;
        std::memset(buffer_ + pos_, c, k);
        pos_ += k;
    }
    void Terminate() { buffer_[pos_] = '\0'; }
    int Count() const { return count_ > INT_MAX ? INT_MAX : static_cast<int>(count_); }

private:
    void Store(char c) {
        if (pos_ < cap_) buffer_[pos_++] = c;
    }

    char* buffer_;
    uint32_t cap_;
    uint32_t pos_ = 0;
    // 64 bits wide because several fields of up to 1048576 characters each can add up past an int;
    // Count clamps the sum.
    int64_t count_ = 0;
};

struct Conversion {
    bool left = false;   // '-'
    bool plus = false;   // '+'
    bool space = false;  // ' '
    bool zero = false;   // '0'
    int width = 0;
    // None and 0 differ: "%s" prints the string, "%.0s" prints nothing of it.
    int precision = -1;  // -1: none
    int longs = 0;       // number of 'l'
};

// Reads digits into a saturating field value.
int ReadDigits(const char*& p) {
    // Leaves p on the first character that is not a digit. Without any digits the result is 0, so
    // "%.s" means precision 0.
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = std::min(kMaxField, value * 10 + (*p - '0'));
        ++p;
    }
    return value;
}

void PutPadded(Output& out, const Conversion& cv, const char* text, size_t n) {
    // The zero flag is not looked at: text and characters are padded with blanks only.
    const int64_t pad = int64_t{cv.width} - static_cast<int64_t>(n);
    if (!cv.left) out.Repeat(' ', pad);
    out.Put(text, n);
    if (cv.left) out.Repeat(' ', pad);
}

// Writes blanks, sign, zeros and digits in that order, or puts the blanks last when left-aligned.
// For "%8.5d" and -42 there are 2 digits, 3 zeros, 1 sign and 8 - 1 - 3 - 2 = 2 blanks: "
// -00042".
void PutNumber(Output& out, const Conversion& cv, uint64_t magnitude, bool negative, bool isSigned, unsigned base,
               bool upper) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];  // 22 octal digits hold 64 bits
    int nDigits = 0;
    // The digits come out lowest first and are printed backwards below. The body runs at least
    // once, so the value 0 gives "0", even with a precision of 0.
    do {
        digits[nDigits++] = digitSet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    char sign = '\0';
    if (isSigned) sign = negative ? '-' : cv.plus ? '+' : cv.space ? ' ' : '\0';
    const int signLen = sign ? 1 : 0;

    int64_t zeros = cv.precision > nDigits ? cv.precision - nDigits : 0;
    // Zero padding fills the width behind the sign: "%06d" with -42 needs 6 - 1 - 2 = 3 zeros and
    // gives "-00042". Left alignment or an explicit precision switches it off.
    if (cv.zero && !cv.left && cv.precision < 0) {
        zeros = std::max<int64_t>(zeros, int64_t{cv.width} - signLen - nDigits);
    }
    const int64_t pad = int64_t{cv.width} - signLen - zeros - nDigits;

    if (!cv.left) out.Repeat(' ', pad);
    if (sign) out.Put(sign);
    out.Repeat('0', zeros);
    while (nDigits > 0) out.Put(digits[--nDigits]);
    if (cv.left) out.Repeat(' ', pad);
}

// The list is taken by reference so that each fetch moves the caller's position on. The type
// fetched must match what was passed, hence the choice by the number of 'l'.
int64_t SignedArg(va_list& args, int longs) {
    if (longs >= 2) return va_arg(args, long long);
    if (longs == 1) return va_arg(args, long);
    return va_arg(args, int);
}

// Without 'l' the argument is read as 32 bits and widened with zeros, so -1 under "%x" prints
// ffffffff and not sixteen digits.
uint64_t UnsignedArg(va_list& args, int longs) {
    if (longs >= 2) return va_arg(args, unsigned long long);
    if (longs == 1) return va_arg(args, unsigned long);
    return va_arg(args, unsigned int);
}

// Formats into buffer, storing at most cap characters and then the terminator.
int Format(char* buffer, uint32_t cap, const char* format, va_list& args) {
    Output out(buffer, cap);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Conversion cv;
        // Flags may come in any order and may repeat. A leading '0' is taken here, so the width
        // digits that follow start with 1 to 9.
        for (;; ++p) {
            if (*p == '-') cv.left = true;
            else if (*p == '+') cv.plus = true;
            else if (*p == ' ') cv.space = true;
            else if (*p == '0') cv.zero = true;
            else break;
        }
        if (*p == '*') {
            const int w = va_arg(args, int);
            if (w < 0) cv.left = true;
            // A negative '*' width means left alignment with the absolute value. The range is
            // tested before negating, because -INT_MIN does not fit an int.
            cv.width = w < 0 ? (w < -kMaxField ? kMaxField : -w) : std::min(w, kMaxField);
            ++p;
        } else {
            cv.width = ReadDigits(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                const int prec = va_arg(args, int);
                // A negative '*' precision counts as not given, so zero padding still applies.
                cv.precision = prec < 0 ? -1 : std::min(prec, kMaxField);
                ++p;
            } else {
                cv.precision = ReadDigits(p);
            }
        }
        for (; *p == 'l' || *p == 'F'; ++p) {
            if (*p == 'l') ++cv.longs;
        }

        const char letter = *p;
        // Checked before p moves on; stepping over the terminator would make the outer loop read
        // beyond the format.
        if (letter == '\0') {
            // The format ends inside a conversion: an unknown conversion, and nothing after it.
            out.Put(kUnknownText, sizeof kUnknownText);
            break;
        }
        ++p;
        switch (letter) {
            case 'd':
            case 'i': {
                const int64_t v = SignedArg(args, cv.longs);
                // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
                // magnitude 2^63 has no signed counterpart.
                const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                PutNumber(out, cv, magnitude, v < 0, true, 10, false);
                break;
            }
            case 'u': PutNumber(out, cv, UnsignedArg(args, cv.longs), false, false, 10, false); break;
            case 'x': PutNumber(out, cv, UnsignedArg(args, cv.longs), false, false, 16, false); break;
            case 'X': PutNumber(out, cv, UnsignedArg(args, cv.longs), false, false, 16, true); break;
            case 'o': PutNumber(out, cv, UnsignedArg(args, cv.longs), false, false, 8, false); break;
            case 'p': {
                // Prints bare upper-case hex digits without "0x"; a null pointer prints "0".
                const auto v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
                PutNumber(out, cv, v, false, false, 16, true);
                break;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                // A zero character is treated as empty text, so "%3c" with 0 gives three blanks
                // and puts no zero byte into the middle of the output.
                PutPadded(out, cv, &c, c == '\0' ? 0 : 1);
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s) s = kNullText;
                // The limit is tested before s[n] is read, so a precision allows printing an array
                // that has no terminator. It also cuts the null text: "%.4s" with null prints
                // "(nul".
                const int limit = cv.precision >= 0 ? cv.precision : kMaxStringChars;
                size_t n = 0;
                while (n < static_cast<size_t>(limit) && s[n] != '\0') ++n;
                PutPadded(out, cv, s, n);
                break;
            }
            case 'e':
            case 'E':
            case 'f': out.Put(kFloatText, sizeof kFloatText - 1); break;
            case '%': out.Put('%'); break;
            default: out.Put(kUnknownText, sizeof kUnknownText); break;  // "???" and its zero byte
        }
    }
    out.Terminate();
    return out.Count();
}

// Atomic because the sink may be replaced while other threads print.
std::atomic<VOS_PrintSink> g_printSink{nullptr};

}  // namespace

int VOS_VSNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, va_list args) {
    // The size is tested before 1 is subtracted from it below; 0 would wrap to the largest value.
    if (!pBuffer || !pchFormat || ulSize == 0) return -1;
    va_list copy;
    // Where va_list is an array type, the parameter has decayed to a pointer and could not bind to
    // Format's va_list reference; the local copy can. It also leaves the caller's list unadvanced.
    va_copy(copy, args);
    // One byte is kept for the terminator: a size of 16 stores at most 15 characters, a size of
    // 4096 still only 510. The returned count can be larger than either.
    const int n = Format(pBuffer, std::min(kMaxChars, ulSize - 1), pchFormat, copy);
    va_end(copy);
    return n;
}

int VOS_SNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, ...) {
    va_list args;
    va_start(args, pchFormat);
    const int n = VOS_VSNprintf(pBuffer, ulSize, pchFormat, args);
    va_end(args);
    return n;
}

int VOS_VSprintf(char* pBuffer, const char* pchFormat, va_list args) {
    // The size is assumed, not known: 510 characters plus the terminator, 511 bytes.
    return VOS_VSNprintf(pBuffer, kMaxChars + 1, pchFormat, args);
}

int VOS_Sprintf(char* pBuffer, const char* pchFormat, ...) {
    va_list args;
    va_start(args, pchFormat);
    const int n = VOS_VSprintf(pBuffer, pchFormat, args);
    va_end(args);
    return n;
}

// The release pairs with the acquire in VOS_Printf, so whatever the installer prepared before this
// call is visible to the thread that runs the sink.
void VOS_SetPrintSink(VOS_PrintSink pfnSink) { g_printSink.store(pfnSink, std::memory_order_release); }

int VOS_Printf(const char* pchFormat, ...) {
    char text[kPrintfBufferSize];
    // The scan stops after 801 characters: 800 are accepted, and an overlong format is not read to
    // its end. A null format skips this test and gets -1 from the formatter.
    if (pchFormat && ::strnlen(pchFormat, kPrintfMaxFormat + 1) > kPrintfMaxFormat) {
        std::memcpy(text, kPrintfTooLong, sizeof kPrintfTooLong);
    } else {
        va_list args;
        va_start(args, pchFormat);
        const int n = VOS_VSNprintf(text, sizeof text, pchFormat, args);
        va_end(args);
        // After -1 the buffer has not been written at all, and strlen below needs a terminated
        // text. A count of 0, as from an empty format, is replaced by the message too.
        if (n <= 0) std::memcpy(text, kPrintfFailed, sizeof kPrintfFailed);
    }
    const int length = static_cast<int>(std::strlen(text));
    // Loaded once, so the null test and the call use the same pointer even if the sink is removed
    // in between. Without a sink the text is dropped and the length still returned.
    if (VOS_PrintSink sink = g_printSink.load(std::memory_order_acquire)) sink(text, length);
    return length;
}
