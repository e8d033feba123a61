/*
 * Keeps a short list of recent texts, newest first, between fixed-size character fields and a
 * vector of rows. The rows may outgrow the fields while a dialog is open; only the first ones are
 * written back.
 */
#include "RecentUrls.h"

#include <algorithm>
#include <cstring>

std::vector<std::string> RowsFromFields(const RecentFields& fields) {
    std::vector<std::string> rows;
    for (const auto& field : fields) {
        const std::size_t length = strnlen(field, kPathChars);
        if (length > 0) rows.emplace_back(field, length);
    }
    return rows;
}

bool MovePickedRowToTop(std::vector<std::string>& rows, std::size_t picked) {
    if (picked == 0 || picked >= rows.size()) return false;
    // Rotating the range up to the picked row moves it to the front and keeps the order of the
    // others.
    std::rotate(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(picked),
                rows.begin() + static_cast<std::ptrdiff_t>(picked) + 1);
    return true;
}

void MoveTextToTop(std::vector<std::string>& rows, const std::string& text) {
    const auto found = std::find(rows.begin(), rows.end(), text);
    if (found != rows.end()) rows.erase(found);
    rows.insert(rows.begin(), text);
}

void PutTextFirst(std::vector<std::string>& rows, const std::string& text) {
    if (text.empty()) return;
    // Only the front row is compared: putting A before B, A gives A, B, A, where MoveTextToTop
    // gives A, B.
    if (rows.empty() || rows.front() != text) rows.insert(rows.begin(), text);
}

void CopyTextCut(char* field, std::size_t size, const std::string& text) {
    if (field == nullptr || size == 0) return;
    // Steps back over UTF-8 continuation bytes. With size 4, "abé" has four bytes and length
    // starts at 3, inside the é, so it drops to 2 and "ab" is stored.
    std::size_t length = std::min(text.size(), size - 1);
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void StoreRowsInFields(const std::vector<std::string>& rows, RecentFields& fields) {
    for (std::size_t i = 0; i < kRecentRowCount && i < rows.size(); ++i) CopyTextCut(fields[i], kPathChars, rows[i]);
}

void CommitRecentRows(std::vector<std::string>& rows, const std::string& text, RecentFields& fields) {
    PutTextFirst(rows, text);
    StoreRowsInFields(rows, fields);
}
