// Web pages: the media, playlist and stream links a page holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "playlist.h"

namespace qxf {

// The distinct links of an HTML page (attributes in document order, then addresses in the
// text), absolute against the page's address (or its
// <base href>): attribute values (href, src, data, value, url, filename) and addresses written
// in the text (scripts) that are mms://, mmsh://, rtsp:// or pnm:// links, or http(s) links and
// relative links whose name has a media or playlist extension.
std::vector<std::string> ExtractPageLinks(std::string_view html, std::string_view page_url);

// Mode 1: fetches the page at `url` (http:// or https://) and collects its links.
PlaylistResult ReadPageLinks(std::string_view url);

}  // namespace qxf
