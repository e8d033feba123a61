// Addresses: schemes, hosts, user information, and making references absolute.
#pragma once

#include <string>
#include <string_view>

namespace qxf {

enum class Scheme { kNone, kHttp, kHttps, kMms, kMmsh, kMmst, kMmsu, kRtsp, kRtspt, kRtspu, kPnm, kFile, kOther };

std::string LowerAscii(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);

// The scheme of an absolute address; kNone when the text has none (a single letter before ':'
// is a drive letter, not a scheme).
Scheme SchemeOf(std::string_view url);

// http, https, mms, mmsh, mmst, mmsu, rtsp, rtspt, rtspu, pnm.
bool IsNetworkScheme(Scheme scheme);
// rtsp, rtspt, rtspu, pnm.
bool IsRealMediaScheme(Scheme scheme);

struct UrlParts {
    std::string scheme;     // as written
    std::string userinfo;   // without the '@'
    std::string host;       // as written (brackets of an IPv6 address kept)
    std::string port;       // without the ':'
    std::string rest;       // path, query and fragment
    bool has_authority = false;
};

// Splits "scheme://[userinfo@]host[:port]rest"; false when the text is not of that form.
bool SplitUrl(std::string_view url, UrlParts* parts);

// The bare host name of an address (no user information, no port, no IPv6 brackets), in lower
// case; empty when there is none.
std::string HostOf(std::string_view url);

// The address without "user:password@" (for traces and for lists built from it).
std::string WithoutUserInfo(std::string_view url);

// RFC 3986 reference resolution of `ref` against the absolute address `base`. A backslash in a
// relative reference is taken as '/'.
std::string ResolveReference(std::string_view base, std::string_view ref);

// Removes "." and ".." segments of a '/'-separated path (RFC 3986, 5.2.4).
std::string RemoveDotSegments(std::string_view path);

// A reference that names a local file whatever list it is in: file:, a drive letter path
// ("C:\", "C:/") or a UNC path ("\\server").
bool IsLocalFileReference(std::string_view ref);

// file:///a/b%20c -> /a/b c (host part dropped).
std::string FileUrlToPath(std::string_view url);

// Makes `ref` (a path with '/' or '\' separators) absolute against the folder `dir`.
std::string JoinLocalPath(std::string_view dir, std::string_view ref);

// Folder of a local path ("." when it has none).
std::string DirectoryOf(std::string_view path);

// Lower-case extension of the last path segment, query and fragment cut off; empty when none.
std::string PathExtension(std::string_view url);

std::string PercentDecode(std::string_view text);

}  // namespace qxf
