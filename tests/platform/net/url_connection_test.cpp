// URL connection pieces without a server: authenticate fields, the content
// decoder, request header rules, response fields and error values.
#include <gtest/gtest.h>

#include <set>
#include <zlib.h>

#include "platform/net/URLConnectionAuthentication.h"
#include "platform/net/URLConnectionError.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/net/internal/URLConnectionDecoder.h"

using namespace murmelo;

TEST(URLConnectionAuthenticate, ChallengesAndRealmsAreRead) {
    struct Case {
        const char* field;
        std::vector<std::pair<std::string, std::optional<std::string>>> expected;
    };
    const Case cases[] = {
        {"Basic realm=\"Twitter API\"", {{"Basic", "Twitter API"}}},
        {"basic realm=tweets", {{"basic", "tweets"}}},
        {"Digest realm=\"a\", nonce=\"n\", qop=\"auth\", Basic realm=\"b\"",
         {{"Digest", "a"}, {"Basic", "b"}}},
        {"Basic", {{"Basic", std::nullopt}}},
        {"Negotiate abc==, Basic realm=\"x\"", {{"Negotiate", std::nullopt}, {"Basic", "x"}}},
        {"Basic realm=\"quoted \\\"inner\\\" text\"", {{"Basic", "quoted \"inner\" text"}}},
        {"Basic realm=\"unterminated", {{"Basic", "unterminated"}}},
        {"realm=\"orphan\"", {}},
        {"", {}},
        {",,, ;;", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::optional<std::string>>> got;
        for (const auto& challenge : parseAuthenticateChallenges(c.field)) {
            got.emplace_back(challenge.scheme, challenge.realm);
        }
        EXPECT_EQ(got, c.expected) << c.field;
    }
}

TEST(URLConnectionAuthenticate, BasicCredentialText) {
    auto credential =
        URLCredential::credentialWithUser("Aladdin", "open sesame", URLCredentialPersistence::None);
    EXPECT_EQ(credential.basicAuthorization(), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

namespace {
std::string compress(const std::string& text, int windowBits) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
} // namespace

// Fed one byte at a time, a bomb of zeros still comes out in bounded pieces,
// and the sink can stop it.
TEST(URLConnectionDecoder, StreamsInBoundedPiecesWhateverTheFeeding) {
    std::string zeros(4 * 1024 * 1024, '\0');
    std::string bomb = compress(zeros, 16 + MAX_WBITS);
    ASSERT_LT(bomb.size(), 10000u);
    for (size_t step : {size_t(1), size_t(7), bomb.size()}) {
        auto decoder = internal::URLConnectionDecoder::forContentEncoding("gzip");
        ASSERT_TRUE(decoder);
        size_t total = 0;
        size_t largest = 0;
        for (size_t at = 0; at < bomb.size(); at += step) {
            auto chunk = std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(bomb.data()) + at, std::min(step, bomb.size() - at));
            ASSERT_TRUE(decoder->decode(chunk, [&](const Data& piece) {
                total += piece.size();
                largest = std::max(largest, piece.size());
                return true;
            }));
        }
        EXPECT_TRUE(decoder->finish());
        EXPECT_EQ(total, zeros.size()) << step;
        EXPECT_LE(largest, internal::URLConnectionDecoder::kPieceSize);
    }
    auto stopping = internal::URLConnectionDecoder::forContentEncoding("gzip");
    int pieces = 0;
    ASSERT_TRUE(stopping->decode(std::span(reinterpret_cast<const std::uint8_t*>(bomb.data()), bomb.size()),
                                 [&](const Data&) { return ++pieces < 3; }));
    EXPECT_EQ(pieces, 3);
    EXPECT_FALSE(internal::URLConnectionDecoder::forContentEncoding("identity"));
    EXPECT_FALSE(internal::URLConnectionDecoder::forContentEncoding(""));
    EXPECT_TRUE(internal::URLConnectionDecoder::forContentEncoding(" GZIP "));
}

TEST(URLRequestFields, HeaderNamesMatchInAnyCase) {
    auto request = URLRequest::requestWithURL("http://api.murmelo.test/statuses/update.xml");
    ASSERT_TRUE(request);
    EXPECT_FALSE(URLRequest::requestWithURL("http://bad host/"));
    EXPECT_EQ(request->timeoutInterval, 60.0);
    EXPECT_TRUE(request->HTTPShouldHandleCookies);
    request->setValue(std::string("text/plain"), "Content-Type");
    request->setValue(std::string("application/x-www-form-urlencoded"), "content-type");
    request->addValue("a", "X-List");
    request->addValue("b", "x-list");
    EXPECT_EQ(request->allHTTPHeaderFields(),
              (HeaderFields{{"Content-Type", "application/x-www-form-urlencoded"}, {"X-List", "a, b"}}));
    EXPECT_EQ(request->valueForHTTPHeaderField("CONTENT-TYPE"), "application/x-www-form-urlencoded");
    request->setValue(std::nullopt, "Content-type");
    EXPECT_FALSE(request->valueForHTTPHeaderField("Content-Type"));
    request->setAllHTTPHeaderFields({{"A", "1"}, {"a", "2"}});
    EXPECT_EQ(request->allHTTPHeaderFields(), (HeaderFields{{"A", "2"}}));
}

TEST(URLResponseFields, TypeCharsetAndLength) {
    struct Case {
        std::vector<std::string> lines;
        bool decoded;
        std::optional<std::string> mime;
        std::optional<std::string> charset;
        std::int64_t length;
    };
    const Case cases[] = {
        {{"Content-Type: Text/HTML; charset=ISO-8859-1", "Content-Length: 42"},
         false,
         "text/html",
         "ISO-8859-1",
         42},
        {{"Content-Type: application/json;charset=\"utf-8\"", "Content-Length: 42"},
         true,
         "application/json",
         "utf-8",
         -1},
        {{"Content-Length: 12x"}, false, std::nullopt, std::nullopt, -1},
        {{"Content-Length: -5"}, false, std::nullopt, std::nullopt, -1},
        {{"Content-Type: ;charset="}, false, std::nullopt, std::nullopt, -1},
    };
    auto url = *URL::strictParse("http://content.murmelo.test/index.php");
    for (const Case& c : cases) {
        auto head = TransportResponse::fromStatusLine("HTTP/1.1 200 OK");
        ASSERT_TRUE(head);
        for (const auto& line : c.lines) {
            ASSERT_TRUE(head->addHeaderLine(line));
        }
        auto response = URLResponse::fromTransport(url, *head, c.decoded);
        EXPECT_EQ(response.MIMEType, c.mime) << c.lines[0];
        EXPECT_EQ(response.textEncodingName, c.charset) << c.lines[0];
        EXPECT_EQ(response.expectedContentLength, c.length) << c.lines[0];
    }
}

TEST(URLConnectionErrors, EveryCodeReadsAndNamesItsURL) {
    const URLErrorCode codes[] = {URLErrorCode::Cancelled,
                                  URLErrorCode::BadURL,
                                  URLErrorCode::TimedOut,
                                  URLErrorCode::UnsupportedURL,
                                  URLErrorCode::CannotFindHost,
                                  URLErrorCode::CannotConnectToHost,
                                  URLErrorCode::NetworkConnectionLost,
                                  URLErrorCode::HTTPTooManyRedirects,
                                  URLErrorCode::NotConnectedToInternet,
                                  URLErrorCode::BadServerResponse,
                                  URLErrorCode::UserCancelledAuthentication,
                                  URLErrorCode::CannotDecodeRawData,
                                  URLErrorCode::SecureConnectionFailed,
                                  URLErrorCode::ServerCertificateUntrusted};
    std::set<std::string> descriptions;
    for (URLErrorCode code : codes) {
        Error error = urlError(code, "http://x.test/");
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
        EXPECT_EQ(error.code(), static_cast<long>(code));
        EXPECT_NE(error.localizedDescription(), "unknown error");
        descriptions.insert(error.localizedDescription());
        EXPECT_EQ(error.userInfo().find(kURLErrorFailingURLStringKey)->stringValue(), "http://x.test/");
    }
    EXPECT_EQ(descriptions.size(), std::size(codes)) << "each code has its own text";
}
