// Text of lists, pages and stream titles: byte-order marks, old encodings, binary content.
#pragma once

#include <string>
#include <string_view>

namespace qxf {

// Decodes the bytes of a text file to UTF-8: a UTF-8 byte-order mark is dropped; UTF-16 with a
// byte-order mark (or without one, recognised by its zero bytes) is converted; bytes that are
// not valid UTF-8 are read as Latin-1.
std::string DecodeToUtf8(std::string_view bytes);

// Appends one code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp);

// True for content that is no text: a zero byte or many control characters in its first 4096
// bytes. Judge the decoded text.
bool LooksBinary(std::string_view text);

bool IsValidUtf8(std::string_view text);
std::string Latin1ToUtf8(std::string_view text);

// The text as UTF-8 (Latin-1 when it is not valid UTF-8).
std::string AsUtf8(std::string_view text);

// At most `max_bytes` bytes of a UTF-8 text, never cutting a character.
std::string CutUtf8(std::string_view text, size_t max_bytes);

}  // namespace qxf
