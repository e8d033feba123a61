// The checks a dialog makes of its number fields when OK reads them, with the messages the user
// gets; a field that fails keeps the dialog open.
#pragma once

#include <string>

// The text as an integer in min..max: empty and *value set, or the message for the user
// ("Please enter an integer." / "Please enter an integer between 0 and 59.").
std::string CheckIntegerText(const std::string& text, int min, int max, int* value);

// The integer at the start of a text, as the C library reads it (0 when it does not begin with
// digits), capped at `cap`.
int LeadingNumber(const char* text, int cap);
