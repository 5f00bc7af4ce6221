/*
 * Checks the web layer's text and byte parsers and its session table against literal input. The
 * session tests pass in their own id source and a separate store, so that ids, view numbers and
 * ages can be predicted exactly. The request tests cover the request line, header lookup, the
 * cross-site rule and the upload body; the remaining ones cover WebSocket framing and content
 * types. Some checks build on state left by the lines before them, above all the age checks, so
 * their order matters.
 */
#include "web/HttpRequest.h"
#include "web/HttpServer.h"
#include "web/WebSocketFrames.h"
#include "web/WebSessions.h"

#include "app/NetworkServers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WebSessions, SlotsViewsAndLeastRecentlyUsedReuse) {
    WebSessionStore store;
    std::int32_t next = 100;
    web::WebSessions sessions(store, [&] { return next++; });
    std::vector<std::int32_t> ids;
    for (int k = 0; k < 13; ++k) {
        int view = 0;
        ids.push_back(sessions.allocate(&view));
        // Slot k carries view 2k + 3, so the 13 slots span views 3 to 27.
        EXPECT_EQ(view, 2 * k + 3);
    }
    // Look up every session but the fifth: it becomes the oldest.
    for (int k = 0; k < 13; ++k) {
        if (k != 4) {
            EXPECT_EQ(sessions.find(ids[static_cast<std::size_t>(k)]), 2 * k + 3);
        }
    }
    int view = 0;
    // All 13 slots are taken, so the one looked up longest ago is reused: slot 4, whose view is 2
    // * 4 + 3 = 11. Its old id stops resolving at once.
    const std::int32_t fresh = sessions.allocate(&view);
    EXPECT_EQ(view, 11);
    EXPECT_EQ(sessions.find(ids[4]), -1);
    EXPECT_EQ(sessions.find(fresh), 11);

    // -1 is the remote-control session and ages nothing; unknown ids age all.
    const std::int32_t ageBefore = sessions.slot(0).age;
    EXPECT_EQ(sessions.find(-1), 29);
    EXPECT_EQ(sessions.slot(0).age, ageBefore);
    EXPECT_EQ(sessions.find(123456789), -1);
    EXPECT_EQ(sessions.slot(0).age, ageBefore + 1);

    // At the ceiling, a further lookup of an unknown id leaves the age where it is.
    sessions.setAge(0, web::WebSessions::kMaxAge);
    sessions.find(-5);
    EXPECT_EQ(sessions.slot(0).age, web::WebSessions::kMaxAge);
}

TEST(WebSessions, IdsNeverRepeatInTheTableAndSurviveANewTable) {
    WebSessionStore store;
    {
        // The id source returns 7 each time, so uniqueness has to come from the table, which moves
        // on to the next free number.
        web::WebSessions sessions(store, [] { return 7; });
        std::vector<std::int32_t> ids;
        for (int k = 0; k < 13; ++k) {
            ids.push_back(sessions.allocate());
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        EXPECT_EQ(sessions.allocate(), 20); // 7..19 are taken, the replaced slot's too
    }
    web::WebSessions again(store, [] { return 1; });
    EXPECT_NE(again.find(8), -1); // kept across a re-created server
}

TEST(HttpRequest, RequestLineTargetsAndHeaders) {
    struct Case {
        const char* head;
        bool valid;
        const char* target;
    };
    // Method names match in either case and may be followed by a tab or several blanks, but they
    // must match whole: GETX is refused.
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", true, "/"},
        {"get\t/css/styles.css HTTP/1.1\r\n\r\n", true, "/css/styles.css"},
        {"POST  /upload/preset/5/x HTTP/1.1\r\n\r\n", true, "/upload/preset/5/x"},
        {"PUT / HTTP/1.0\r\n\r\n", false, ""},
        {"GETX / HTTP/1.0\r\n\r\n", false, ""},
        {"GE", false, ""},
    };
    for (const Case& c : cases) {
        const web::RequestHead h = web::parseRequestHead(c.head);
        EXPECT_EQ(h.valid, c.valid) << c.head;
        EXPECT_EQ(h.target, c.target) << c.head;
    }
    // The name is matched without regard to case and only at the start of a line, so the 9 inside
    // the X header is not taken.
    const std::string_view headers = " HTTP/1.1\r\nHost: a\r\ncontent-length:  42 \r\nX: Content-Length: 9\r\n\r\n";
    EXPECT_EQ(web::contentLength(headers), 42);
    EXPECT_EQ(web::contentLength(" HTTP/1.1\r\nContent-Length: 12ab\r\n"), -1);
    // The result is the offset of the body: 14 characters of request line and four of line ends
    // give 18. Two bare carriage returns also end a head, and 0 means that no end was found.
    EXPECT_EQ(web::findHeaderEnd("GET / HTTP/1.0\r\n\r\nbody"), 18u);
    EXPECT_EQ(web::findHeaderEnd("GET /\r\rrest"), 7u);
    EXPECT_EQ(web::findHeaderEnd("GET / HTTP/1.0\r\n"), 0u);
}

TEST(HttpRequest, CrossSiteRequestsAreRefused) {
    struct Case {
        const char* headers;
        bool refused;
    };
    const Case cases[] = {
        {"\r\nHost: 127.0.0.1:8080\r\n", false},
        {"\r\nHost: evil.example\r\n", false}, // no browser headers: a plain client
        {"\r\nHost: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\nSec-Fetch-Site: same-origin\r\n", false},
        {"\r\nHost: localhost:8080\r\nOrigin: http://localhost:8080\r\n", false},
        {"\r\nHost: myhost:8080\r\nOrigin: http://myhost:8080\r\n", false},
        {"\r\nHost: 127.0.0.1:8080\r\nOrigin: http://evil.example\r\n", true},
        {"\r\nHost: 127.0.0.1:8080\r\nOrigin: null\r\n", true},
        {"\r\nHost: 127.0.0.1:8080\r\nSec-Fetch-Site: cross-site\r\n", true},
        {"\r\nHost: 127.0.0.1:8080\r\nSec-Fetch-Site: same-site\r\n", true},
        // DNS rebinding: the page's own origin, but a name that is not ours.
        {"\r\nHost: evil.example:8080\r\nOrigin: http://evil.example:8080\r\n", true},
    };
    for (const Case& c : cases) {
        // The second argument is the machine's own name, which lets the myhost row pass while the
        // same shape with a foreign name is refused.
        EXPECT_EQ(web::refusedAsCrossSite(c.headers, "myhost"), c.refused) << c.headers;
    }
}

TEST(HttpRequest, MultipartFilePart) {
    const std::string body =
        "------b7\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nfield\r\n"
        "------b7\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\dir\\my.qks\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n[A]\r\nk=1\r\n------b7--\r\n";
    web::MultipartFile file;
    ASSERT_TRUE(web::findMultipartFile(body, file));
    EXPECT_EQ(file.name, "my.qks");
    // The line break before the closing boundary belongs to the boundary, so the content ends at
    // k=1.
    EXPECT_EQ(file.content, "[A]\r\nk=1");

    // A bare line feed before the boundary is dropped too, and the fallback name replaces the one
    // that the call above left in the object.
    const std::string unnamed = "--b\r\nContent-Type: application/octet-stream\r\n\r\ndata\n--b--\r\n";
    ASSERT_TRUE(web::findMultipartFile(unnamed, file));
    EXPECT_EQ(file.name, "Uploaded.unknown");
    EXPECT_EQ(file.content, "data");

    const std::string dots = "--b\r\nfilename=\"..\"\r\nContent-Type: application/x\r\n\r\nd\r\n--b--";
    ASSERT_TRUE(web::findMultipartFile(dots, file));
    EXPECT_EQ(file.name, "Uploaded.unknown");

    EXPECT_FALSE(web::findMultipartFile("--b\r\nContent-Type: application/x\r\n\r\nno closing boundary", file));
    EXPECT_FALSE(web::findMultipartFile("--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n", file));
}

TEST(WebSocketFrames, HandshakeValueAndHeaderLengths) {
    EXPECT_EQ(web::webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    unsigned char h[10];
    // 200 exceeds 125, the largest length the second byte holds by itself, so 126 announces two
    // length bytes, high byte first. Above 65535 the marker is 127 with eight length bytes, hence
    // the ten-byte buffer.
    ASSERT_EQ(web::writeFrameHeader(h, 0x81, 200), 4u);
    EXPECT_EQ(h[1], 126);
    EXPECT_EQ(h[2], 0x00);
    EXPECT_EQ(h[3], 0xC8);
    EXPECT_EQ(web::writeFrameHeader(h, 0x82, 125), 2u);
    ASSERT_EQ(web::writeFrameHeader(h, 0x82, 70000), 10u);
    EXPECT_EQ(h[1], 127);
    EXPECT_EQ(web::framePayloadLength(h[1], h + 2), 70000u);
}

TEST(ContentTypes, ByEnding) {
    EXPECT_EQ(web::contentTypeFor("a/index.html"), "text/html; charset=UTF-8");
    EXPECT_EQ(web::contentTypeFor("x.woff2"), "application/font-woff2");
    EXPECT_EQ(web::contentTypeFor("x.woff"), "application/font-woff");
    EXPECT_EQ(web::contentTypeFor("x.xyz"), "");
}

} // namespace
