// A forgiving scanner of XML and HTML tags, for playlists (ASX, SMIL, WPL) and web pages.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxf {

struct MarkupTag {
    std::string name;      // lower case, without '/'
    bool closing = false;  // "</name>"
    std::vector<std::pair<std::string, std::string>> attributes;  // lower-case names, decoded values

    // The value of an attribute, or null.
    const std::string* Attribute(std::string_view attribute) const;
};

// Visits every tag in document order. Comments, declarations ("<!...>") and processing
// instructions ("<?...?>") are passed over.
void ForEachTag(std::string_view text, const std::function<void(const MarkupTag&)>& visit);

// The name of the first element, in lower case; empty when the text does not start with markup.
std::string FirstElementName(std::string_view text);

// Replaces &amp; &lt; &gt; &quot; &apos; and numeric character references.
std::string DecodeEntities(std::string_view text);

}  // namespace qxf
