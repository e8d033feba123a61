// HTTP answers: status lines, headers, and which byte range an answer serves.
#include <gtest/gtest.h>

#include "StreamReader.h"
#include "http.h"

namespace {

// Feeds literal status and header lines to the HTTP parsing functions and checks the results
// without any network. Head starts a response from its status line and then adds the headers in
// order; a rejected status line is reported as a failure, but the head is still returned. The
// tests read the parsed fields directly or pass the head to CheckServedRange along with the range
// that was asked for.
qxf::ResponseHead Head(const char* status, std::initializer_list<const char*> headers) {
    qxf::ResponseHead head;
    EXPECT_TRUE(qxf::StartResponse(status, &head)) << status;
    for (const char* h : headers) qxf::AddHeaderLine(h, &head);
    return head;
}

TEST(Http, StatusLinesAndIcyHeaders) {
    qxf::ResponseHead head = Head("ICY 200 OK\r\n", {"icy-name: Radio X\r\n", "icy-metaint: 16000\r\n",
                                                     "Content-Type: audio/aacp\r\n"});
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.icy_status);
    EXPECT_TRUE(qxf::IsIcyResponse(head));
    EXPECT_EQ(head.icy_name, "Radio X");
    EXPECT_EQ(head.icy_metaint, 16000u);
    EXPECT_EQ(qxf::IcyCodecFor(head.content_type), STREAM_ICY_CODEC_AAC);

    // These lines have no line ending and one header name is in lower case, unlike the ones above;
    // both forms must parse.
    qxf::ResponseHead file = Head("HTTP/1.1 206 Partial Content", {"Content-Length: 10", "content-range: bytes 5-14/100"});
    EXPECT_EQ(file.status, 206);
    EXPECT_FALSE(qxf::IsIcyResponse(file));
    ASSERT_TRUE(file.content_range.has_value());
    EXPECT_EQ(file.content_range->first, 5u);
    EXPECT_EQ(file.content_range->last, 14u);
    EXPECT_EQ(file.content_range->total, 100u);

    // HTTP/2 status lines carry no reason phrase, so the number may be the last thing on the line.
    qxf::ResponseHead h2 = Head("HTTP/2 200", {});
    EXPECT_EQ(h2.status, 200);
    qxf::ResponseHead none;
    EXPECT_FALSE(qxf::StartResponse("Content-Type: x", &none));

    EXPECT_EQ(qxf::IcyCodecFor("application/ogg"), STREAM_ICY_CODEC_OGG);
    EXPECT_EQ(qxf::IcyCodecFor("audio/mpeg"), STREAM_ICY_CODEC_MP3);
    EXPECT_EQ(qxf::IcyCodecFor(""), STREAM_ICY_CODEC_MP3);
}

TEST(Http, ContentRanges) {
    qxf::ContentRange r;
    EXPECT_TRUE(qxf::ParseContentRange("bytes 0-0/1", &r));
    // The same object is reused, so the total of 1 from the line before must be cleared when the
    // new one is unknown.
    EXPECT_TRUE(qxf::ParseContentRange("bytes 10-19/*", &r));
    EXPECT_FALSE(r.total.has_value());
    EXPECT_FALSE(qxf::ParseContentRange("bytes 10-9/100", &r));
    // The last position is inclusive, so the highest valid one in 100 bytes is 99.
    EXPECT_FALSE(qxf::ParseContentRange("bytes 0-100/100", &r));
    EXPECT_FALSE(qxf::ParseContentRange("bytes */100", &r));
    EXPECT_FALSE(qxf::ParseContentRange("items 0-1/2", &r));
    EXPECT_EQ(qxf::RangeHeaderValue(0, 0), "");
    EXPECT_EQ(qxf::RangeHeaderValue(100, 0), "bytes=100-");
    // The arguments use an exclusive end and the header an inclusive one, hence 100 becomes 99. An
    // end of 0 leaves the range open, and from 0 that means no header value at all.
    EXPECT_EQ(qxf::RangeHeaderValue(0, 100), "bytes=0-99");
}

TEST(Http, ServedRangeOfAnAnswer) {
    // In start, end and served_end the end is exclusive and 0 means the end of the file. The limit
    // is the number of bytes to hand out, with 0 for no limit.
    struct Case {
        const char* name;
        uint64_t start, end;
        qxf::ResponseHead head;
        int error;
        uint64_t served_start, served_end, limit;
    } cases[] = {
        {"whole file", 0, 0, Head("HTTP/1.1 200 OK", {"Content-Length: 1000"}), 0, 0, 0, 0},
        {"206 to the end", 100, 0, Head("HTTP/1.1 206 P", {"Content-Range: bytes 100-999/1000"}), 0, 100, 0, 900},
        {"206 slice", 100, 200, Head("HTTP/1.1 206 P", {"Content-Range: bytes 100-199/1000"}), 0, 100, 200, 100},
        {"206 shorter file", 100, 2000, Head("HTTP/1.1 206 P", {"Content-Range: bytes 100-999/1000"}), 0, 100, 1000, 900},
        {"206 more than asked is cut", 0, 10, Head("HTTP/1.1 206 P", {"Content-Range: bytes 0-99/1000"}), 0, 0, 10, 10},
        {"206 wrong start", 100, 0, Head("HTTP/1.1 206 P", {"Content-Range: bytes 0-999/1000"}), STREAM_READER_ERR_RANGE, 0, 0, 0},
        {"206 without range", 100, 0, Head("HTTP/1.1 206 P", {}), STREAM_READER_ERR_RANGE, 0, 0, 0},
        {"200 to a later range", 100, 0, Head("HTTP/1.1 200 OK", {"Content-Length: 1000"}), STREAM_READER_ERR_RANGE, 0, 0, 0},
        {"200 to a first slice", 0, 300, Head("HTTP/1.1 200 OK", {"Content-Length: 1000"}), 0, 0, 300, 300},
        {"206 partial of an open range", 100, 0, Head("HTTP/1.1 206 P", {"Content-Range: bytes 100-499/1000"}), 0, 100, 500, 400},
    };
    for (const Case& c : cases) {
        // Asking for 100 to 2000 of a 1000-byte file gives end 1000 and limit 900. An open request
        // answered with 100-999/1000 keeps end 0, but 100-499/1000 stops short of the total and
        // gives end 500 and limit 400.
        qxf::ServedRange s = qxf::CheckServedRange(c.start, c.end, c.head);
        EXPECT_EQ(s.error, c.error) << c.name;
        // After an error only the code counts, so the range fields are not compared.
        if (c.error != 0) continue;
        EXPECT_EQ(s.start, c.served_start) << c.name;
        EXPECT_EQ(s.end, c.served_end) << c.name;
        EXPECT_EQ(s.limit, c.limit) << c.name;
    }
}

}  // namespace
