/*
 * Reads and writes text files as plain bytes, UTF-8 or UTF-16 in either byte order, and converts
 * between UTF-8 and UTF-16 in memory. The writer encodes UTF-8 text into a buffer and passes it on
 * to an AtomicFile, which is committed or aborted on Close. The reader picks the encoding from the
 * mark at the start, then builds bytes into units, units into characters and characters into UTF-8
 * lines. Each reading layer can hold one item put back for the next call. In both classes
 * m_bufferUsed is the index of the last byte used, with -1 for none.
 */
#include "TextFile.h"

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include "atomic_file.h"

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, std::uint32_t cp) {
    // The caller must pass a valid code point; surrogates are not filtered here. 0x20AC takes the
    // three-byte branch and gives E2 82 AC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one character of UTF-8 at text[*pos]. A malformed sequence gives U+FFFD and consumes
// only the bytes that belonged to it (the byte that broke it is read again). *valid is cleared.
std::uint32_t DecodeUtf8(std::string_view text, size_t* pos, bool* valid) {
    // *pos must be below the size. On E2 82 41 the 41 breaks the sequence, so the result is U+FFFD
    // and 41 is decoded as its own character next.
    unsigned char lead = static_cast<unsigned char>(text[*pos]);
    ++*pos;
    if (lead < 0x80) return lead;
    int more;
    // min is the smallest value that needs this length; a smaller result is an overlong form, such
    // as C0 80 for 0.
    std::uint32_t cp, min;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        *valid = false;
        return kReplacement;
    }
    for (int i = 0; i < more; ++i) {
        if (*pos >= text.size() || (static_cast<unsigned char>(text[*pos]) & 0xC0) != 0x80) {
            *valid = false;
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[*pos]) & 0x3F);
        ++*pos;
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *valid = false;
        return kReplacement;
    }
    return cp;
}

bool IsValidUtf8(std::string_view text) {
    bool valid = true;
    for (size_t pos = 0; pos < text.size() && valid;) DecodeUtf8(text, &pos, &valid);
    return valid;
}

// Windows-1252 bytes 0x80..0x9F; the five unassigned bytes map to the C1 controls.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point; 0x80 itself becomes
        // 0x20AC.
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

}  // namespace

const char* TextEncodingName(TextEncoding encoding) {
    switch (encoding) {
        case ASCII: return "ASCII";
        case UNI16_BE: return "UNI16_BE";
        case UNI16_LE: return "UNI16_LE";
        case UTF_8: return "UTF_8";
    }
    return "";
}

bool MultiByteToWString(std::string_view text, std::u16string& out) {
    out.clear();
    bool valid = true;
    std::u16string result;
    for (size_t pos = 0; pos < text.size();) {
        std::uint32_t cp = DecodeUtf8(text, &pos, &valid);
        if (!valid) return false;
        if (cp >= 0x10000) {
            // 0x1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
            cp -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(cp));
        }
    }
    out = std::move(result);
    return true;
}

void WStringToMultiByte(std::u16string_view text, std::string& out, bool* dataLost) {
    out.clear();
    if (dataLost) *dataLost = false;
    for (size_t i = 0; i < text.size(); ++i) {
        std::uint32_t u = text[i];
        // A high surrogate counts with a low one right after it; any other surrogate is replaced
        // and reported through dataLost, which may be null.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
            if (dataLost) *dataLost = true;
        } else {
            AppendUtf8(out, u);
        }
    }
}

// ---- CTextFile ----

CTextFile::~CTextFile() {
    // Derived classes close in their own destructors; this only releases what is left.
    if (m_fd >= 0) ::close(m_fd);
}

bool CTextFile::IsOpen() const { return m_fd >= 0 || (m_out && m_out->IsOpen()); }

void CTextFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_out.reset();
}

// ---- writer ----

CTextFileWriter::CTextFileWriter(const char* path, TextEncoding encoding) : CTextFile(encoding) {
    // Without m_out the output methods return at once, so a writer with a null path or a failed
    // open accepts text and drops it.
    if (path == nullptr) return;
    // Lists hold the user's links and schedules: readable by the user alone.
    m_out = std::make_unique<corvasso::AtomicFile>(path, mode_t{0600});
    if (!m_out->IsOpen()) {
        m_error = m_out->Error();
        m_out.reset();
        return;
    }
    switch (encoding) {
        case UNI16_BE: PutByte(0xFE), PutByte(0xFF); break;
        case UNI16_LE: PutByte(0xFF), PutByte(0xFE); break;
        case UTF_8: PutByte(0xEF), PutByte(0xBB), PutByte(0xBF); break;
        case ASCII: break;
    }
}

// Destroying an open writer therefore commits its text unless a write failed; the base destructor
// has no step for that.
CTextFileWriter::~CTextFileWriter() { Close(); }

void CTextFileWriter::FlushBuffer() {
    if (m_bufferUsed < 0) return;
    // After the first failure nothing more is written, but the buffer is still emptied so that
    // PutByte has room; m_failed then makes Close abort.
    if (m_out && !m_failed && !m_out->Write(m_buffer, static_cast<size_t>(m_bufferUsed + 1))) {
        m_failed = true;
        m_error = m_out->Error();
    }
    m_bufferUsed = -1;
}

void CTextFileWriter::PutByte(unsigned char byte) {
    if (!m_out) return;
    if (m_bufferUsed + 1 >= kBufferSize) FlushBuffer();
    m_buffer[++m_bufferUsed] = byte;
}

void CTextFileWriter::PutUnit(std::uint32_t unit) {
    // Sends one 16-bit unit: 0x20AC becomes 20 AC for UNI16_BE and AC 20 otherwise. Values above
    // 0xFFFF must be split into surrogates first.
    if (m_encoding == UNI16_BE) {
        PutByte(static_cast<unsigned char>(unit >> 8));
        PutByte(static_cast<unsigned char>(unit & 0xFF));
    } else {
        PutByte(static_cast<unsigned char>(unit & 0xFF));
        PutByte(static_cast<unsigned char>(unit >> 8));
    }
}

CTextFileWriter& CTextFileWriter::operator<<(const char* text) {
    if (!m_out || text == nullptr) return *this;
    std::string_view view(text);
    if (m_encoding == ASCII) {
        // Bytes go out unchecked and unchanged, so UTF-8 input stays UTF-8, without a mark.
        for (char c : view) PutByte(static_cast<unsigned char>(c));
        return *this;
    }
    bool valid = true;
    for (size_t pos = 0; pos < view.size();) {
        std::uint32_t cp = DecodeUtf8(view, &pos, &valid);
        if (m_encoding == UTF_8) {
            std::string bytes;
            AppendUtf8(bytes, cp);
            for (char c : bytes) PutByte(static_cast<unsigned char>(c));
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            PutUnit(0xD800 | (cp >> 10));
            PutUnit(0xDC00 | (cp & 0x3FF));
        } else {
            PutUnit(cp);
        }
    }
    return *this;
}

void CTextFileWriter::WriteEndl() {
    if (!m_out) return;
    // In UTF-16 each of the two characters takes a full unit; the single bytes 0D 0A would read as
    // one unit, not as a line end.
    if (m_encoding == UNI16_BE || m_encoding == UNI16_LE) {
        PutUnit('\r');
        PutUnit('\n');
    } else {
        PutByte('\r');
        PutByte('\n');
    }
}

void CTextFileWriter::Close() {
    if (!m_out) return;
    // Flushing comes first because it can still set m_failed, which decides between Abort and
    // Commit. Resetting m_out at the end makes a second Close do nothing.
    FlushBuffer();
    if (m_failed) {
        m_out->Abort();
    } else if (!m_out->Commit()) {
        m_failed = true;
        m_error = m_out->Error();
    }
    m_out.reset();
}

// ---- reader ----

CTextFileReader::CTextFileReader(const char* path) : CTextFile(ASCII) {
    if (path != nullptr) m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        // ReadLine tests m_eof first, so a failed open reads as a file without lines.
        m_eof = true;
        return;
    }
    // The mark is looked for in the first buffer; without one, reading starts at byte 0.
    int b0 = NextByte(), b1 = NextByte();
    if (b0 == 0xFF && b1 == 0xFE) {
        m_encoding = UNI16_LE;
        return;
    }
    if (b0 == 0xFE && b1 == 0xFF) {
        m_encoding = UNI16_BE;
        return;
    }
    if (b0 == 0xEF && b1 == 0xBB) {
        if (NextByte() == 0xBF) {
            m_encoding = UTF_8;
            return;
        }
    }
    m_encoding = ASCII;
    m_pushedByte = kEnd;
    // Looking for the mark may have hit the end of a short file; without this reset a file of one
    // byte would give no line. An empty file gives one empty line.
    m_eof = false;
    // The offset equals m_bufferValid after a single read from byte 0. After a second read the
    // buffer holds later bytes, so the file has to be read again from its start.
    if (m_bufferValid > 0 && ::lseek(m_fd, 0, SEEK_CUR) == m_bufferValid) {
        m_bufferUsed = -1;  // the whole file so far is still in the buffer: read it again
    } else {
        ::lseek(m_fd, 0, SEEK_SET);
        m_bufferUsed = -1;
        m_bufferValid = 0;
    }
}

CTextFileReader::~CTextFileReader() { Close(); }

std::int32_t CTextFileReader::NextByte() {
    if (m_pushedByte != kEnd) return std::exchange(m_pushedByte, kEnd);
    if (m_bufferUsed + 1 >= m_bufferValid) {
        if (m_fd < 0) {
            m_eof = true;
            return kEnd;
        }
        ssize_t n;
        do {
            n = ::read(m_fd, m_buffer, kBufferSize);
        } while (n < 0 && errno == EINTR);
        // A read error ends the text in the same way as the end of the file.
        if (n <= 0) {
            m_eof = true;
            m_bufferValid = 0;
            m_bufferUsed = -1;
            return kEnd;
        }
        m_bufferValid = static_cast<int>(n);
        m_bufferUsed = -1;
    }
    return m_buffer[++m_bufferUsed];
}

std::int32_t CTextFileReader::NextUnit16() {
    if (m_pushedUnit != kEnd) return std::exchange(m_pushedUnit, kEnd);
    std::int32_t a = NextByte();
    if (a == kEnd) return kEnd;
    std::int32_t b = NextByte();
    if (b == kEnd) {
        m_eof = false;  // a lone last byte: one broken unit, then the end
        return kReplacement;
    }
    return m_encoding == UNI16_LE ? (b << 8) | a : (a << 8) | b;
}

std::int32_t CTextFileReader::NextChar() {
    if (m_hasPushedChar) {
        m_hasPushedChar = false;
        return m_pushedChar;
    }
    // Bytes of a file without a mark are passed on undecoded; ReadLine judges them when the line
    // is complete.
    if (m_encoding == ASCII) return NextByte();
    if (m_encoding == UNI16_LE || m_encoding == UNI16_BE) {
        std::int32_t u = NextUnit16();
        if (u == kEnd) return kEnd;
        if (u >= 0xD800 && u <= 0xDBFF) {
            std::int32_t low = NextUnit16();
            if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            // A unit that does not complete the pair is kept for the next call: D83D 0041 gives
            // U+FFFD, then A.
            if (low != kEnd) m_pushedUnit = low;
            else m_eof = false;  // the broken pair is this call's character; the end comes next
            return kReplacement;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) return kReplacement;
        return u;
    }
    // UTF-8
    std::int32_t lead = NextByte();
    if (lead == kEnd || lead < 0x80) return lead;
    int more;
    std::int32_t cp, min;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < more; ++i) {
        std::int32_t next = NextByte();
        if (next == kEnd || (next & 0xC0) != 0x80) {
            // The byte that broke the sequence is read again: a line end stays a line end.
            if (next != kEnd) m_pushedByte = next;
            else m_eof = false;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

bool CTextFileReader::ReadLine(std::string& line) {
    if (m_eof) return false;
    std::int32_t c = NextChar();
    // The end of the previous line was put back by that call and is skipped here, with CR LF, CR
    // and LF each counting as one end. On the first call there is none, so a leading LF means an
    // empty first line.
    if (!m_firstLine) {
        if (c == '\r') {
            c = NextChar();
            if (c == '\n') c = NextChar();
        } else if (c == '\n') {
            c = NextChar();
        }
    }
    m_firstLine = false;
    std::string out;
    while (c != kEnd && c != '\r' && c != '\n') {
        if (m_encoding == ASCII) {
            out.push_back(static_cast<char>(c));
        } else {
            AppendUtf8(out, static_cast<std::uint32_t>(c));
        }
        c = NextChar();
    }
    // The kept line end shows the next call that another line follows: x with CR LF after it gives
    // the line x and then an empty one, while x alone gives one line.
    if (c != kEnd) {
        m_pushedChar = c;
        m_hasPushedChar = true;
    }
    // Decided for each line: C3 A9 is valid UTF-8 and stays, while a lone E9 makes the whole line
    // be read as Windows-1252.
    if (m_encoding == ASCII && !IsValidUtf8(out)) out = Cp1252ToUtf8(out);
    line = std::move(out);
    return true;
}
