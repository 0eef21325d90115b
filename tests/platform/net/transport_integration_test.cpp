// The HTTP transport against a scripted server on loopback: what goes on the
// wire, what comes back untouched, how failures are reported, keep-alive,
// run-loop modes, flow control and routing (proxy, connect-to, IPv6).
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/net/ConnectToMap.h"
#include "platform/net/CookieStore.h"
#include "platform/net/Transport.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/scripted_http_server.h"

using namespace murmelo;
using murmelo::test::ReceivedRequest;
using murmelo::test::ScriptedConnection;
using murmelo::test::ScriptedHttpServer;
using murmelo::test::ScriptedReply;
using Action = ScriptedReply::Action;

namespace {

constexpr const char* kMode = "TransportTestMode";
constexpr double kBound = 10.0; // no exchange here takes longer unless broken

URL url(const std::string& text) {
    auto parsed = URL::strictParse(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

struct Outcome {
    std::vector<Transport::Event> events;
    std::optional<TransportResponse> response;
    std::string body;
    std::optional<Error> error;
    bool finished = false;
    bool reused = false;
    std::uint64_t sent = 0;
};

// Opens the message in kMode and runs that mode until the exchange ends.
Outcome exchange(TransportRequest message, Transport::Options options = {}) {
    Outcome outcome;
    auto created = Transport::create(std::move(message), std::move(options));
    if (!created) {
        outcome.error = created.error();
        return outcome;
    }
    std::unique_ptr<Transport> transport = std::move(*created);
    Transport* raw = transport.get();
    auto opened = raw->open(kMode, [&](Transport::Event event) {
        outcome.events.push_back(event);
        if (event == Transport::Event::BytesAvailable) {
            std::uint8_t chunk[8192];
            std::size_t got = raw->read(chunk, sizeof chunk);
            outcome.body.append(reinterpret_cast<char*>(chunk), got);
        } else if (event == Transport::Event::Completed || event == Transport::Event::Failed) {
            outcome.finished = true;
        }
    });
    if (!opened) {
        outcome.error = opened.error();
        return outcome;
    }
    bool ended = RunLoop::current().runModeUntil(
        kMode, [&] { return outcome.finished; }, RunLoop::dateAfter(kBound));
    EXPECT_TRUE(ended) << "the exchange did not end in time";
    outcome.response = raw->response();
    if (raw->error()) {
        outcome.error = raw->error();
    }
    outcome.reused = raw->reusedConnection();
    outcome.sent = raw->bodyBytesSent();
    return outcome;
}

std::string gzip(const std::string& text) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::set<std::string> lowerNames(const ReceivedRequest& request) {
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        names.insert(lower);
    }
    return names;
}

std::shared_ptr<const Data> bytes(const std::string& text) {
    return std::make_shared<const Data>(text.begin(), text.end());
}

} // namespace

TEST(TransportWire, SendsExactlyTheCallersHeadersPlusHostAndFraming) {
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith(
        [](const ReceivedRequest&) { return ScriptedReply::text(200, "ok"); }));
    struct Case {
        std::string label;
        std::string method;
        HeaderFields headers;
        std::string body;
        HTTPVersion version;
        std::set<std::string> expectedNames;
        std::string expectedMethod;
    };
    const std::vector<Case> cases = {
        {"bare GET", "GET", {}, "", HTTPVersion::V1_1, {"host"}, "GET"},
        {"GET with caller headers",
         "GET",
         {{"User-Agent", "UA/1"}, {"referer", "http://r/"}, {"cookie", "a=1"}},
         "",
         HTTPVersion::V1_1,
         {"host", "user-agent", "referer", "cookie"},
         "GET"},
        {"POST adds only Content-Length",
         "POST",
         {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
         "a=1&b=2",
         HTTPVersion::V1_1,
         {"host", "content-type", "content-length"},
         "POST"},
        {"POST without Content-Type gets none",
         "POST",
         {},
         "x",
         HTTPVersion::V1_1,
         {"host", "content-length"},
         "POST"},
        {"PUT keeps its method", "PUT", {}, "body", HTTPVersion::V1_1, {"host", "content-length"}, "PUT"},
        {"DELETE without body", "DELETE", {}, "", HTTPVersion::V1_1, {"host"}, "DELETE"},
        {"HEAD", "HEAD", {}, "", HTTPVersion::V1_1, {"host"}, "HEAD"},
        // The thread's easy handle is reused: nothing of the last message stays.
        {"GET after HEAD", "GET", {}, "", HTTPVersion::V1_1, {"host"}, "GET"},
        {"POST after GET", "POST", {}, "x", HTTPVersion::V1_1, {"host", "content-length"}, "POST"},
        {"HTTP/1.0", "GET", {}, "", HTTPVersion::V1_0, {"host"}, "GET"},
        {"caller's Host wins", "GET", {{"Host", "other.test"}}, "", HTTPVersion::V1_1, {"host"}, "GET"},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TransportRequest message(url(server.url("/path?q=1")));
        message.method = c.method;
        message.headers = c.headers;
        message.version = c.version;
        if (!c.body.empty()) {
            message.body = bytes(c.body);
        }
        Outcome outcome = exchange(std::move(message));
        ASSERT_FALSE(outcome.error) << outcome.error->debugDescription();
        ASSERT_TRUE(server.waitForRequests(index + 1, kBound));
        ReceivedRequest received = server.requests().at(index++);
        EXPECT_EQ(received.method, c.expectedMethod);
        EXPECT_EQ(received.target, "/path?q=1");
        EXPECT_EQ(received.version, c.version == HTTPVersion::V1_0 ? "HTTP/1.0" : "HTTP/1.1");
        EXPECT_EQ(lowerNames(received), c.expectedNames);
        EXPECT_EQ(received.headerCount("Host"), 1);
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(received.header(name), value) << name;
        }
        EXPECT_EQ(received.body, c.body);
        if (!c.body.empty()) {
            EXPECT_EQ(received.header("Content-Length"), std::to_string(c.body.size()));
            EXPECT_EQ(outcome.sent, c.body.size());
        }
        if (c.label == "caller's Host wins") {
            EXPECT_EQ(received.header("Host"), "other.test");
        } else {
            EXPECT_EQ(received.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
        }
    }
}

TEST(TransportWire, RefusesMessagesThatCannotGoOnTheWire) {
    struct Case {
        std::string label;
        std::string url;
        std::string method;
        HeaderFields headers;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"ftp scheme", "ftp://h/x", "GET", {}, ""},
        {"no host", "http:///x", "GET", {}, ""},
        {"relative", "/x", "GET", {}, ""},
        {"method with blank", "http://h/", "GE T", {}, ""},
        {"header value with CR LF", "http://h/", "GET", {{"X-A", "1\r\nEvil: yes"}}, ""},
        {"header value with LF", "http://h/", "GET", {{"X-A", "1\nEvil: yes"}}, ""},
        {"header name with colon", "http://h/", "GET", {{"X:A", "1"}}, ""},
        {"empty header name", "http://h/", "GET", {{"", "1"}}, ""},
        {"Content-Length too small", "http://h/", "POST", {{"Content-Length", "2"}}, "abc"},
        {"Content-Length not a number", "http://h/", "POST", {{"Content-Length", "3x"}}, "abc"},
        {"Content-Length without body", "http://h/", "POST", {{"content-length", "5"}}, ""},
        {"caller framing", "http://h/", "POST", {{"Transfer-Encoding", "chunked"}}, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = URL::strictParse(c.url);
        ASSERT_TRUE(parsed);
        TransportRequest message(*parsed);
        message.method = c.method;
        message.headers = c.headers;
        if (!c.body.empty()) {
            message.body = bytes(c.body);
        }
        auto created = Transport::create(std::move(message));
        ASSERT_FALSE(created);
        EXPECT_TRUE(
            created.error().is(kTransportErrorDomain, static_cast<long>(TransportErrorCode::InvalidRequest)))
            << created.error().debugDescription();
    }
    // The matching length is fine.
    TransportRequest good(url("http://h/"));
    good.method = "POST";
    good.headers = {{"Content-Length", "3"}};
    good.body = bytes("abc");
    EXPECT_TRUE(Transport::create(std::move(good)));
}

TEST(TransportReply, ArrivesUntouched) {
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    std::string repeated;
    for (int i = 0; i < 400; ++i) {
        repeated += text;
    }
    const std::string zipped = gzip(repeated);
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith([&](const ReceivedRequest& request) {
        if (request.target == "/gzip") {
            return ScriptedReply::text(200, zipped).header("Content-Encoding", "gzip");
        }
        if (request.target == "/chunked") {
            ScriptedReply reply = ScriptedReply::text(200, repeated);
            reply.chunked = true;
            reply.chunkSize = 777;
            return reply;
        }
        if (request.target == "/redirect") {
            return ScriptedReply::redirect(302, "/elsewhere");
        }
        if (request.target == "/cookie") {
            return ScriptedReply::text(200, "c")
                .header("Set-Cookie", "t1=1; Path=/")
                .header("Set-Cookie", "t2=2");
        }
        if (request.target == "/continue") {
            return ScriptedReply::rawBytes(
                Action::SendRaw,
                "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nX-A: 1\r\nContent-Length: "
                "2\r\nX-Folded: a\r\n b\r\n\r\nhi");
        }
        if (request.target == "/404") {
            return ScriptedReply::text(404, "missing");
        }
        return ScriptedReply::text(204, "");
    }));
    struct Case {
        std::string path;
        int status;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers; // expected headerValue()
    };
    const std::vector<Case> cases = {
        {"/gzip", 200, zipped, {{"content-encoding", "gzip"}}},
        {"/chunked", 200, repeated, {{"Transfer-Encoding", "chunked"}}},
        {"/redirect", 302, "", {{"Location", "/elsewhere"}}},
        {"/cookie", 200, "c", {{"Set-Cookie", "t1=1; Path=/, t2=2"}}},
        {"/continue", 201, "hi", {{"X-A", "1"}, {"X-Folded", "a b"}}},
        {"/404", 404, "missing", {}},
        {"/empty", 204, "", {}},
    };
    CookieStore::shared().deleteAllCookies();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome outcome = exchange(TransportRequest(url(server.url(c.path))));
        ASSERT_FALSE(outcome.error) << outcome.error->debugDescription();
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, c.status);
        EXPECT_EQ(outcome.body, c.body);
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(outcome.response->headerValue(name), value) << name;
        }
        ASSERT_FALSE(outcome.events.empty());
        EXPECT_EQ(outcome.events.front(), Transport::Event::OpenCompleted);
        EXPECT_EQ(outcome.events.at(1), Transport::Event::HeaderReceived);
        EXPECT_EQ(outcome.events.back(), Transport::Event::Completed);
    }
    // Cookies are the caller's business: nothing was stored, nothing sent back.
    EXPECT_TRUE(CookieStore::shared().allCookies().empty());
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.header("Cookie")) << request.target;
    }
    // No redirect was followed.
    for (const auto& request : server.requests()) {
        EXPECT_NE(request.target, "/elsewhere");
    }
}

TEST(TransportReply, StatusLineAndRepeatedFields) {
    auto response = TransportResponse::fromStatusLine("HTTP/1.0 418 I'm a teapot\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 418);
    EXPECT_EQ(response->reasonPhrase, "I'm a teapot");
    EXPECT_EQ(response->version, HTTPVersion::V1_0);
    EXPECT_EQ(response->statusLine, "HTTP/1.0 418 I'm a teapot");
    for (const char* bad :
         {"HTTP/2 200 OK", "HTTP/1.1 20 OK", "HTTP/1.1 2000 OK", "HTTP/1.1 abc", "ICY 200 OK", ""}) {
        EXPECT_FALSE(TransportResponse::fromStatusLine(bad)) << bad;
    }
    EXPECT_TRUE(TransportResponse::fromStatusLine("HTTP/1.1 200"));

    TransportResponse head;
    EXPECT_TRUE(head.addHeaderLine("Set-Cookie: a=1\r\n"));
    EXPECT_TRUE(head.addHeaderLine("content-type:text/html"));
    EXPECT_TRUE(head.addHeaderLine("SET-COOKIE:   b=2  "));
    EXPECT_FALSE(head.addHeaderLine("no colon here"));
    EXPECT_FALSE(head.addHeaderLine(": empty name"));
    EXPECT_FALSE(head.addHeaderLine("Bad Name: x"));
    EXPECT_EQ(head.headerFields.size(), 3u);
    EXPECT_EQ(head.headerValue("set-cookie"), "a=1, b=2");
    EXPECT_EQ(head.headerValue("Content-Type"), "text/html");
    EXPECT_FALSE(head.headerValue("Location"));
    HeaderFields merged = head.mergedHeaderFields();
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], (std::pair<std::string, std::string>("Set-Cookie", "a=1, b=2")));
}

TEST(TransportFailure, EachFaultIsReportedAsSuch) {
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith([](const ReceivedRequest& request) {
        if (request.target == "/reset") {
            return ScriptedReply::rawBytes(Action::ResetAfterRaw,
                                           "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                               std::string(5000, 'x'));
        }
        if (request.target == "/short") {
            return ScriptedReply::rawBytes(Action::SendRawClose,
                                           "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        }
        if (request.target == "/truncated-chunks") {
            return ScriptedReply::rawBytes(
                Action::SendRawClose,
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n5\r\nwo");
        }
        if (request.target == "/garbage") {
            return ScriptedReply::rawBytes(Action::SendRawClose, "SSH-2.0-OpenSSH\r\n\r\n");
        }
        if (request.target == "/bad-chunk-size") {
            return ScriptedReply::rawBytes(
                Action::SendRawClose,
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n");
        }
        return ScriptedReply::rawBytes(Action::Close, "");
    }));
    struct Case {
        std::string label;
        std::string url;
        TransportErrorCode code;
        std::string bodyPrefix; // bytes received before the failure are still offered
    };
    const std::vector<Case> cases = {
        {"connection refused", "http://127.0.0.1:" + std::to_string(ScriptedHttpServer::unusedPort()) + "/",
         TransportErrorCode::CannotConnect, ""},
        {"unknown host", "http://nowhere.invalid/", TransportErrorCode::HostNotFound, ""},
        {"unknown host, trailing dot", "http://a.b.invalid./", TransportErrorCode::HostNotFound, ""},
        {"reset mid-body", server.url("/reset"), TransportErrorCode::ConnectionLost, "xxxxx"},
        {"body shorter than Content-Length", server.url("/short"), TransportErrorCode::ConnectionLost, "abc"},
        {"truncated chunked body", server.url("/truncated-chunks"), TransportErrorCode::ConnectionLost,
         "hello"},
        {"closed without a reply", server.url("/close"), TransportErrorCode::ConnectionLost, ""},
        {"not HTTP", server.url("/garbage"), TransportErrorCode::BadServerResponse, ""},
        {"bad chunk size", server.url("/bad-chunk-size"), TransportErrorCode::BadServerResponse, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Outcome outcome = exchange(TransportRequest(url(c.url)));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), kTransportErrorDomain) << outcome.error->debugDescription();
        // A chunk-size error is a lost connection or bad reply depending on where libcurl notices.
        if (c.label != "bad chunk size") {
            EXPECT_EQ(outcome.error->code(), static_cast<long>(c.code)) << outcome.error->debugDescription();
        }
        EXPECT_TRUE(outcome.body.starts_with(c.bodyPrefix));
        ASSERT_FALSE(outcome.events.empty());
        EXPECT_EQ(outcome.events.back(), Transport::Event::Failed);
        EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), Transport::Event::Failed), 1);
    }
}

TEST(TransportFailure, TLSFailureIsASecureTransportError) {
    // A plain HTTP server answering a TLS handshake.
    ScriptedHttpServer server([](ScriptedConnection& connection, ScriptedHttpServer&) {
        connection.send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        connection.close();
    });
    Outcome outcome =
        exchange(TransportRequest(url("https://127.0.0.1:" + std::to_string(server.port()) + "/")));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(isSecureTransportError(*outcome.error)) << outcome.error->debugDescription();
    EXPECT_TRUE(outcome.error->userInfo().contains("curlCode"));
}

TEST(TransportConnection, KeepsConnectionsAliveAcrossTransportsOfAThread) {
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith(
        [](const ReceivedRequest& request) { return ScriptedReply::text(200, "n" + request.target); }));
    for (int i = 0; i < 5; ++i) {
        Outcome outcome = exchange(TransportRequest(url(server.url("/" + std::to_string(i)))));
        ASSERT_FALSE(outcome.error);
        EXPECT_EQ(outcome.body, "n/" + std::to_string(i));
        EXPECT_EQ(outcome.reused, i > 0) << i;
    }
    EXPECT_EQ(server.connectionCount(), 1);

    // A connection the server closed is replaced without an error.
    ScriptedHttpServer closing(ScriptedHttpServer::replyingWith([](const ReceivedRequest&) {
        return ScriptedReply::text(200, "once").header("Connection", "close");
    }));
    for (int i = 0; i < 3; ++i) {
        Outcome outcome = exchange(TransportRequest(url(closing.url("/"))));
        ASSERT_FALSE(outcome.error) << i;
        EXPECT_EQ(outcome.body, "once");
    }
    EXPECT_EQ(closing.connectionCount(), 3);
}

TEST(TransportRunLoop, EventsComeOnlyInTheScheduledModesAndNeverFromOpen) {
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith(
        [](const ReceivedRequest&) { return ScriptedReply::text(200, "hello"); }));
    std::vector<Transport::Event> events;
    std::vector<std::string> modes;
    auto transport = std::move(*Transport::create(TransportRequest(url(server.url("/")))));
    ASSERT_TRUE(transport->open(kMode, [&](Transport::Event event) {
        events.push_back(event);
        modes.push_back(RunLoop::current().currentMode().value_or("none"));
        if (event == Transport::Event::BytesAvailable) {
            Data sink;
            transport->readInto(sink, 1 << 20);
        }
    }));
    EXPECT_TRUE(events.empty()) << "an event ran inside open()";
    // The default mode does not drive it, however long it runs.
    RunLoop::current().runModeUntil(
        RunLoop::kDefaultMode, [] { return false; }, RunLoop::dateAfter(0.3));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(server.requests().size(), 0u);
    bool done = RunLoop::current().runModeUntil(
        kMode, [&] { return !events.empty() && events.back() == Transport::Event::Completed; },
        RunLoop::dateAfter(kBound));
    ASSERT_TRUE(done);
    for (const auto& mode : modes) {
        EXPECT_EQ(mode, kMode);
    }
}

TEST(TransportRunLoop, ClosingOrDestroyingFromTheCallbackStopsEverything) {
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith(
        [](const ReceivedRequest&) { return ScriptedReply::text(200, std::string(300000, 'z')); }));
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        std::vector<Transport::Event> events;
        auto transport = std::move(*Transport::create(TransportRequest(url(server.url("/big")))));
        ASSERT_TRUE(transport->open(kMode, [&](Transport::Event event) {
            events.push_back(event);
            if (event == Transport::Event::HeaderReceived) {
                if (destroy) {
                    transport.reset();
                } else {
                    transport->close();
                }
            }
        }));
        bool stopped = RunLoop::current().runModeUntil(
            kMode, [&] { return !events.empty() && events.back() == Transport::Event::HeaderReceived; },
            RunLoop::dateAfter(kBound));
        ASSERT_TRUE(stopped);
        // Nothing more arrives, and the mode has nothing left to run.
        RunLoop::current().runMode(kMode, RunLoop::dateAfter(0.2));
        EXPECT_EQ(events.back(), Transport::Event::HeaderReceived);
        EXPECT_EQ(events.size(), 2u);
    }
    // A later exchange on this thread still works (the aborted connection is not reused).
    Outcome outcome = exchange(TransportRequest(url(server.url("/big"))));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body.size(), 300000u);
}

TEST(TransportFlow, ALargeBodyIsBufferedWithinTheLimit) {
    std::string body(10 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith(
        [&](const ReceivedRequest&) { return ScriptedReply::text(200, body, "application/octet-stream"); }));
    auto transport = std::move(*Transport::create(TransportRequest(url(server.url("/10mb")))));
    std::string received;
    std::size_t mostBuffered = 0;
    bool finished = false;
    ASSERT_TRUE(transport->open(kMode, [&](Transport::Event event) {
        if (event == Transport::Event::BytesAvailable) {
            mostBuffered = std::max(mostBuffered, transport->bytesAvailable());
            Data chunk;
            transport->readInto(chunk, 65536); // one chunk per event, as a slow reader would
            received.append(chunk.begin(), chunk.end());
        }
        finished = finished || event == Transport::Event::Completed || event == Transport::Event::Failed;
    }));
    ASSERT_TRUE(RunLoop::current().runModeUntil(
        kMode, [&] { return finished; }, RunLoop::dateAfter(30)));
    EXPECT_FALSE(transport->error());
    EXPECT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body);
    EXPECT_LE(mostBuffered, Transport::kMaxBufferedBytes + 65536);
    EXPECT_EQ(transport->bodyBytesReceived(), body.size());
}

TEST(TransportRouting, ProxyConnectToAndIPv6) {
    ScriptedHttpServer server(ScriptedHttpServer::replyingWith([](const ReceivedRequest& request) {
        return ScriptedReply::text(200, request.target + " " + request.header("Host").value_or("-"));
    }));
    const std::string port = std::to_string(server.port());

    // The device's proxy settings send the request to the proxy in absolute form.
    {
        Transport::Options options;
        options.proxySettings =
            ProxySettings(ProxySettings::Environment{{"http_proxy", "http://127.0.0.1:" + port}});
        Outcome outcome = exchange(TransportRequest(url("http://far.murmelo.test/p?x=1")), options);
        ASSERT_FALSE(outcome.error) << outcome.error->debugDescription();
        EXPECT_EQ(outcome.body, "http://far.murmelo.test/p?x=1 far.murmelo.test");
    }
    // no_proxy exempts a host: it goes direct (here via connect-to).
    {
        ConnectToMap map;
        ASSERT_TRUE(map.addRules("near.murmelo.test:80:127.0.0.1:" + port));
        Transport::Options options;
        options.proxySettings = ProxySettings(ProxySettings::Environment{{"http_proxy", "http://127.0.0.1:1"},
                                                                         {"no_proxy", "near.murmelo.test"}});
        options.connectTo = &map;
        Outcome outcome = exchange(TransportRequest(url("http://near.murmelo.test/q")), options);
        ASSERT_FALSE(outcome.error) << outcome.error->debugDescription();
        EXPECT_EQ(outcome.body, "/q near.murmelo.test");
    }
    // An unusable proxy setting fails open() with the documented text, before any traffic.
    {
        Transport::Options options;
        options.proxySettings =
            ProxySettings(ProxySettings::Environment{{"http_proxy", "ftp://proxy.lan:21"}});
        auto transport = std::move(*Transport::create(TransportRequest(url(server.url("/never"))), options));
        bool called = false;
        auto opened = transport->open(kMode, [&](Transport::Event) { called = true; });
        ASSERT_FALSE(opened);
        EXPECT_TRUE(
            opened.error().is(kTransportErrorDomain, static_cast<long>(TransportErrorCode::ProxyUnusable)));
        EXPECT_EQ(opened.error().localizedDescription(),
                  "Unable to obtain information on proxy servers needed for request");
        ASSERT_TRUE(opened.error().underlyingError());
        RunLoop::current().runMode(kMode, RunLoop::dateAfter(0.1));
        EXPECT_FALSE(called);
    }
    // The connect-to map keeps the name (Host) and an explicit port.
    {
        ConnectToMap map;
        ASSERT_TRUE(map.addRules("a.murmelo.test:8080:127.0.0.1:" + port));
        Transport::Options options;
        options.proxySettings = ProxySettings(ProxySettings::Environment{});
        options.connectTo = &map;
        Outcome outcome = exchange(TransportRequest(url("http://a.murmelo.test:8080/x#frag")), options);
        ASSERT_FALSE(outcome.error) << outcome.error->debugDescription();
        EXPECT_EQ(outcome.body, "/x a.murmelo.test:8080");
    }
    // User info in the URL never becomes credentials on the wire.
    {
        Outcome outcome = exchange(TransportRequest(url("http://user:secret@127.0.0.1:" + port + "/u")));
        ASSERT_FALSE(outcome.error);
        EXPECT_FALSE(server.requests().back().header("Authorization"));
    }
    EXPECT_EQ(server.requests().size(), 4u);

    // IPv6 loopback.
    ScriptedHttpServer six(ScriptedHttpServer::replyingWith([](const ReceivedRequest& request) {
                               return ScriptedReply::text(200, request.header("Host").value_or("-"));
                           }),
                           ScriptedHttpServer::Family::IPv6);
    Outcome outcome = exchange(TransportRequest(url(six.url("/six"))));
    ASSERT_FALSE(outcome.error) << outcome.error->debugDescription();
    EXPECT_EQ(outcome.body, "[::1]:" + std::to_string(six.port()));
}
