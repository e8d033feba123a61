// Addresses: schemes, hosts, user information, reference resolution.
#include <gtest/gtest.h>

#include "url.h"

namespace {

using qxf::Scheme;

// The colon in "C:\\" must not make "C" a scheme. An unknown scheme such as ftp gives kOther,
// while text with no scheme at all gives kNone.
TEST(Url, SchemesAndDriveLetters) {
    struct Case {
        const char* text;
        Scheme scheme;
    } cases[] = {
        {"http://h/a", Scheme::kHttp},      {"HTTPS://h/a", Scheme::kHttps}, {"mms://h/a", Scheme::kMms},
        {"mmsh://h/a", Scheme::kMmsh},      {"rtsp://h/a.rm", Scheme::kRtsp}, {"pnm://h/a.ra", Scheme::kPnm},
        {"file:///tmp/a", Scheme::kFile},   {"ftp://h/a", Scheme::kOther},   {"C:\\music\\a.mp3", Scheme::kNone},
        {"/tmp/a.mp3", Scheme::kNone},      {"a.mp3", Scheme::kNone},        {"", Scheme::kNone},
    };
    for (const Case& c : cases) EXPECT_EQ(qxf::SchemeOf(c.text), c.scheme) << c.text;
    EXPECT_TRUE(qxf::IsNetworkScheme(Scheme::kMmsh));
    EXPECT_FALSE(qxf::IsNetworkScheme(Scheme::kFile));
    EXPECT_TRUE(qxf::IsRealMediaScheme(Scheme::kPnm));
    EXPECT_FALSE(qxf::IsRealMediaScheme(Scheme::kMms));
}

TEST(Url, BareHostAndUserInformation) {
    // The host comes back in lower case, without user or port.
    EXPECT_EQ(qxf::HostOf("http://User:Pw@Radio.Example.COM:8000/x"), "radio.example.com");
    // The colons inside the brackets belong to the address; only the one after them starts the
    // port.
    EXPECT_EQ(qxf::HostOf("http://[::1]:8080/x"), "::1");
    EXPECT_EQ(qxf::HostOf("http://127.0.0.1/x"), "127.0.0.1");
    EXPECT_EQ(qxf::HostOf("/local/path"), "");
    EXPECT_EQ(qxf::WithoutUserInfo("http://user:secret@h:81/a?b=c"), "http://h:81/a?b=c");
    EXPECT_EQ(qxf::WithoutUserInfo("https://h/a@b"), "https://h/a@b");  // '@' in the path is no user
    EXPECT_EQ(qxf::WithoutUserInfo("http://h/a"), "http://h/a");
    // Without the user the address names the same host, however its authority is spelled.
    for (const char* url : {"http://u@h:/a", "http://u@a:b:/x", "mms://[@x:1]:17/l", "http://u:p@[::1]:/"}) {
        const std::string bare = qxf::WithoutUserInfo(url);
        EXPECT_EQ(qxf::HostOf(bare), qxf::HostOf(url)) << url << " -> " << bare;
        // The host check alone would also pass if the address came back unchanged, so the '@' must
        // be shown to be gone.
        EXPECT_EQ(bare.find('@'), std::string::npos) << url << " -> " << bare;
    }
}

// A relative path replaces the last segment and drops the query: "g" turns /b/c/d;p?q into /b/c/g.
// "?y" replaces only the query, while "#s" and the empty reference keep it.
TEST(Url, ReferencesResolveAsRfc3986) {
    const char* base = "http://a/b/c/d;p?q";
    struct Case {
        const char* ref;
        const char* expected;
    } cases[] = {
        {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},             {"//g", "http://g"},             {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},      {"#s", "http://a/b/c/d;p?q#s"},  {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},         {"../../g", "http://a/g"},       {"../../../g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"sub\\x.mp3", "http://a/b/c/sub/x.mp3"},
        {"mms://other/s", "mms://other/s"}, {"", "http://a/b/c/d;p?q"},
    };
    // "../../../g" climbs further than the base is deep and stops at the root. In "g;x=1/../y" the
    // ".." removes the whole segment "g;x=1". A backslash counts as a slash, which goes beyond the
    // RFC.
    for (const Case& c : cases) EXPECT_EQ(qxf::ResolveReference(base, c.ref), c.expected) << c.ref;
    // A base without a path needs a slash put in, or the name would run into the port.
    EXPECT_EQ(qxf::ResolveReference("http://h:8080", "list.m3u"), "http://h:8080/list.m3u");
}

// Drive letters count in either case and with either slash, and a leading double backslash marks a
// network share.
TEST(Url, LocalReferencesAndPaths) {
    EXPECT_TRUE(qxf::IsLocalFileReference("file:///etc/passwd"));
    EXPECT_TRUE(qxf::IsLocalFileReference("C:\\Music\\a.mp3"));
    EXPECT_TRUE(qxf::IsLocalFileReference("d:/a.mp3"));
    EXPECT_TRUE(qxf::IsLocalFileReference("\\\\server\\share\\a.mp3"));
    EXPECT_FALSE(qxf::IsLocalFileReference("/abs/a.mp3"));  // in a remote list this is a server path
    EXPECT_FALSE(qxf::IsLocalFileReference("http://h/a.mp3"));
    // Percent escapes are decoded, and a "localhost" host part is dropped from the path.
    EXPECT_EQ(qxf::FileUrlToPath("file:///tmp/a%20b.mp3"), "/tmp/a b.mp3");
    EXPECT_EQ(qxf::FileUrlToPath("file://localhost/tmp/a.mp3"), "/tmp/a.mp3");
    EXPECT_EQ(qxf::JoinLocalPath("/lists", "sub\\a.mp3"), "/lists/sub/a.mp3");
    // The ".." takes away the last folder, so /lists/x with ../a.mp3 gives /lists/a.mp3; an
    // absolute path replaces the folder entirely.
    EXPECT_EQ(qxf::JoinLocalPath("/lists/x", "../a.mp3"), "/lists/a.mp3");
    EXPECT_EQ(qxf::JoinLocalPath("/lists", "/abs/a.mp3"), "/abs/a.mp3");
    EXPECT_EQ(qxf::DirectoryOf("/lists/a.m3u"), "/lists");
    // Query and fragment are cut off first, so the ".y" in "x=1.y" is not taken, and the result is
    // in lower case.
    EXPECT_EQ(qxf::PathExtension("http://h/a/b.MP3?x=1.y#z"), "mp3");
    EXPECT_EQ(qxf::PathExtension("http://h.com/dir/"), "");
    // The dot in the host name must not yield "com" as an extension.
    EXPECT_EQ(qxf::PathExtension("http://h.com"), "");
}

}  // namespace
