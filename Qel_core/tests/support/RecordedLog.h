// The log lines a test program's log sink received.
#pragma once

#include <string>
#include <vector>

struct RecordedLine {
    int module;
    int level;
    std::string text;
};

std::vector<RecordedLine> RecordedLogLines();
void ClearRecordedLog();
