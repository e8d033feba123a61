// Line text files in four encodings.
//
// The program's narrow text is UTF-8. A writer turns it into the file's encoding (ASCII writes the
// bytes unchanged) and writes the byte-order mark of that encoding first; the file is built in a
// temporary beside the target and only replaces it when Close() succeeds. A reader tells the
// encoding by the byte-order mark and hands out every line as UTF-8: UTF-16 and UTF-8 files are
// decoded (surrogate pairs and four-byte sequences included; a malformed sequence gives U+FFFD and
// the byte or unit that broke it is read again), and a line of a file without a mark is taken as
// UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise, the encoding of old lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "atomic_file.h"

enum TextEncoding {
    ASCII = 0,
    UNI16_BE = 1,
    UNI16_LE = 2,
    UTF_8 = 3,
};

// "ASCII", "UNI16_BE", "UNI16_LE", "UTF_8"; "" for another value.
const char* TextEncodingName(TextEncoding encoding);

class CTextFile {
public:
    virtual ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    bool IsOpen() const;
    virtual void Close();
    TextEncoding GetEncoding() const { return m_encoding; }

protected:
    explicit CTextFile(TextEncoding encoding) : m_encoding(encoding) {}

    static constexpr int kBufferSize = 1024;

    TextEncoding m_encoding;
    int m_fd = -1;                             // reader
    std::unique_ptr<corvasso::AtomicFile> m_out;  // writer
    bool m_eof = false;
    unsigned char m_buffer[kBufferSize] = {};
    int m_bufferUsed = -1;  // index of the last byte used (-1: none)
    int m_bufferValid = 0;  // reader: valid bytes in the buffer
};

class CTextFileWriter : public CTextFile {
public:
    CTextFileWriter(const char* path, TextEncoding encoding);
    ~CTextFileWriter() override;

    // Writes the text; no line end is added. Dropped when the file is not open.
    CTextFileWriter& operator<<(const char* text);
    CTextFileWriter& operator<<(const std::string& text) { return *this << text.c_str(); }
    // CR LF in the file's encoding.
    void WriteEndl();
    // Writes what is buffered and puts the new file in place of the old one.
    void Close() override;
    // True once a write (or the final rename) has failed; the old file is then kept.
    bool Failed() const { return m_failed; }
    // errno of the failure, 0 when none.
    int Error() const { return m_error; }

private:
    void PutByte(unsigned char byte);
    void PutUnit(std::uint32_t unit);
    void FlushBuffer();

    bool m_failed = false;
    int m_error = 0;
};

class CTextFileReader : public CTextFile {
public:
    explicit CTextFileReader(const char* path);
    ~CTextFileReader() override;

    // The next line without its end, as UTF-8. False only when the end of the file had been
    // reached before the call (the line is then unchanged). CR, LF and CR LF end a line.
    bool ReadLine(std::string& line);
    bool IsEOF() const { return m_eof; }

private:
    static constexpr std::int32_t kEnd = -1;

    std::int32_t NextByte();
    std::int32_t NextUnit16();
    std::int32_t NextChar();

    std::int32_t m_pushedByte = kEnd;   // a byte to read again
    std::int32_t m_pushedUnit = kEnd;   // a UTF-16 unit to read again
    std::int32_t m_pushedChar = kEnd;   // the character that ended the previous line
    bool m_hasPushedChar = false;
    bool m_firstLine = true;
};

// UTF-8 -> UTF-16. False, with an empty result, when the text is not valid UTF-8.
bool MultiByteToWString(std::string_view text, std::u16string& out);
// UTF-16 -> UTF-8. A lone surrogate becomes U+FFFD and sets *dataLost (when given).
void WStringToMultiByte(std::u16string_view text, std::string& out, bool* dataLost);
