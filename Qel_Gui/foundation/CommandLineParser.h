// CCommandLineParser: the program's arguments as a table of switches with their values.
//
// A switch is an argument of two or more characters beginning with '-' whose second character
// is no digit ("-h", "-divide"; "-5" and "-" are values), or exactly two characters beginning
// with '/' whose second is no digit ("/d", "/h", "/?"), so that paths such as "/home/x.asx" are
// values. The arguments that follow a switch, up to the next switch, are its values; a switch
// given twice keeps one entry and the values of both occurrences, in order. Names compare
// exactly and with case.
#pragma once

#include <map>
#include <string>
#include <vector>

class CCommandLineParser {
public:
    // Parses argv[1..argc-1] (argv[0] is the program); returns the number of distinct switches.
    int Parse(int argc, const char* const* argv);
    static bool IsSwitch(const char* text);
    bool HasSwitch(const std::string& name) const;
    // The number of values of the switch; -1 when it is absent.
    int GetValueCount(const std::string& name) const;
    // The index-th value; throws int 0 when the switch is absent or the index out of range.
    std::string GetSwitchValue(const std::string& name, int index) const;

    const std::map<std::string, std::vector<std::string>>& Switches() const { return m_switches; }

private:
    std::map<std::string, std::vector<std::string>> m_switches;
};
