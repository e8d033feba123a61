/*
 * Turns the text of a number field into an int, either strictly with a message for the user or
 * leniently from its leading digits, parsing in a wider type first so that limits can be tested.
 */
#include "DialogFields.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

std::string CheckIntegerText(const std::string& text, int min, int max, int* value) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    const std::string number = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::size_t digitsAt = !number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0;
    if (number.size() == digitsAt || number.find_first_not_of("0123456789", digitsAt) != std::string::npos)
        return "Please enter an integer.";
    // strtoll reports overflow through errno, which must be zero before the call; a text of 30
    // digits then gets the range message.
    errno = 0;
    const long long parsed = std::strtoll(number.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed < min || parsed > max) {
        char message[96];
        std::snprintf(message, sizeof message, "Please enter an integer between %d and %d.", min, max);
        return message;
    }
    if (value != nullptr) *value = static_cast<int>(parsed);
    return {};
}

int LeadingNumber(const char* text, int cap) {
    if (text == nullptr) return 0;
    errno = 0;
    const long long parsed = std::strtoll(text, nullptr, 10);
    if (parsed > cap) return cap;
    if (parsed < INT_MIN) return INT_MIN;
    return static_cast<int>(parsed);
}
