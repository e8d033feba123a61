#include "CommandLineParser.h"

#include <cstring>

bool CCommandLineParser::IsSwitch(const char* text) {
    if (text == nullptr) return false;
    size_t length = std::strlen(text);
    if (length < 2) return false;
    bool digit = text[1] >= '0' && text[1] <= '9';
    if (text[0] == '-') return !digit;
    if (text[0] == '/') return length == 2 && !digit;
    return false;
}

int CCommandLineParser::Parse(int argc, const char* const* argv) {
    m_switches.clear();
    if (argc <= 1 || argv == nullptr) return 0;
    std::vector<std::string>* current = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr) continue;
        if (IsSwitch(arg)) {
            current = &m_switches[arg];  // a repeated switch keeps its entry and its values
            continue;
        }
        if (current != nullptr && *arg != '\0') current->push_back(arg);
    }
    return static_cast<int>(m_switches.size());
}

bool CCommandLineParser::HasSwitch(const std::string& name) const { return m_switches.count(name) != 0; }

int CCommandLineParser::GetValueCount(const std::string& name) const {
    auto it = m_switches.find(name);
    return it == m_switches.end() ? -1 : static_cast<int>(it->second.size());
}

std::string CCommandLineParser::GetSwitchValue(const std::string& name, int index) const {
    auto it = m_switches.find(name);
    if (it == m_switches.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) throw 0;
    return it->second[static_cast<size_t>(index)];
}
