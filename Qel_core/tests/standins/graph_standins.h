// Controls of the test stand-ins.
#pragma once

#include "StreamReader.h"

#include <string>
#include <vector>

namespace standins {

// Lines given to QelLogPrint, formatted, as "module:level:text".
std::vector<std::string> LogLines();
void ClearLog();
bool LogHas(const std::string& part);

// What QelStreamReader() and QelMp3DecoderIndx() give.
void SetStreamReader(const StreamReaderApi& api);
void SetMp3DecoderIndx(int value);

}  // namespace standins
