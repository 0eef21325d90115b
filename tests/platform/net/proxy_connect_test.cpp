#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/net/ConnectToMap.h"
#include "platform/net/ProxySettings.h"

using namespace murmelo;

namespace {

URL url(const std::string& text) {
    auto parsed = URL::strictParse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return *parsed;
}

ProxyServer proxy(ProxyServer::Type type, std::string host, int port) {
    ProxyServer server;
    server.type = type;
    server.host = std::move(host);
    server.port = port;
    return server;
}

using Type = ProxyServer::Type;

} // namespace

TEST(ProxySettings, ChoosesTheVariableAndHonoursNoProxy) {
    struct Case {
        std::string label;
        ProxySettings::Environment environment;
        std::string url;
        std::optional<ProxyServer> expected;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, "http://h/", std::nullopt},
        {"http_proxy", {{"http_proxy", "proxy.lan:3128"}}, "http://h/", proxy(Type::HTTP, "proxy.lan", 3128)},
        {"http_proxy not for https", {{"http_proxy", "proxy.lan:3128"}}, "https://h/", std::nullopt},
        {"https_proxy", {{"https_proxy", "http://sp:8080/"}}, "https://h/", proxy(Type::HTTP, "sp", 8080)},
        {"upper case", {{"HTTPS_PROXY", "sp:1"}}, "https://h/", proxy(Type::HTTP, "sp", 1)},
        {"lower case wins",
         {{"http_proxy", "low:1"}, {"HTTP_PROXY", "up:2"}},
         "http://h/",
         proxy(Type::HTTP, "low", 1)},
        {"empty lower falls to upper",
         {{"http_proxy", ""}, {"HTTP_PROXY", "up:2"}},
         "http://h/",
         proxy(Type::HTTP, "up", 2)},
        {"HTTP_PROXY ignored in CGI",
         {{"HTTP_PROXY", "evil:1"}, {"REQUEST_METHOD", "GET"}},
         "http://h/",
         std::nullopt},
        {"http_proxy kept in CGI",
         {{"http_proxy", "ok:1"}, {"REQUEST_METHOD", "GET"}},
         "http://h/",
         proxy(Type::HTTP, "ok", 1)},
        {"all_proxy fallback",
         {{"ALL_PROXY", "socks5h://s:9050"}},
         "https://h/",
         proxy(Type::SOCKS5H, "s", 9050)},
        {"scheme variable before all_proxy",
         {{"all_proxy", "a:1"}, {"http_proxy", "b:2"}},
         "http://h/",
         proxy(Type::HTTP, "b", 2)},
        {"default http proxy port", {{"http_proxy", "http://p"}}, "http://h/", proxy(Type::HTTP, "p", 1080)},
        {"default https proxy port",
         {{"http_proxy", "https://P"}},
         "http://h/",
         proxy(Type::HTTPS, "p", 443)},
        {"socks", {{"all_proxy", "SOCKS5://s"}}, "http://h/", proxy(Type::SOCKS5, "s", 1080)},
        {"IPv6 proxy", {{"http_proxy", "http://[::1]:3128"}}, "http://h/", proxy(Type::HTTP, "[::1]", 3128)},
        {"non-http URL", {{"all_proxy", "a:1"}}, "ftp://h/", std::nullopt},
        {"no_proxy star", {{"http_proxy", "p:1"}, {"no_proxy", "*"}}, "http://h/", std::nullopt},
        {"no_proxy domain",
         {{"http_proxy", "p:1"}, {"no_proxy", "example.com"}},
         "http://www.Example.com/",
         std::nullopt},
        {"no_proxy exact",
         {{"http_proxy", "p:1"}, {"no_proxy", "example.com"}},
         "http://example.com/",
         std::nullopt},
        {"no_proxy not a suffix",
         {{"http_proxy", "p:1"}, {"no_proxy", "example.com"}},
         "http://badexample.com/",
         proxy(Type::HTTP, "p", 1)},
        {"no_proxy leading dot",
         {{"http_proxy", "p:1"}, {"no_proxy", ".example.com"}},
         "http://example.com/",
         std::nullopt},
        {"NO_PROXY list with blanks",
         {{"http_proxy", "p:1"}, {"NO_PROXY", "a.test, b.test  c.test"}},
         "http://x.c.test/",
         std::nullopt},
        {"no_proxy port match",
         {{"http_proxy", "p:1"}, {"no_proxy", "h:8080"}},
         "http://h:8080/",
         std::nullopt},
        {"no_proxy port mismatch",
         {{"http_proxy", "p:1"}, {"no_proxy", "h:8080"}},
         "http://h/",
         proxy(Type::HTTP, "p", 1)},
        {"no_proxy IPv4",
         {{"http_proxy", "p:1"}, {"no_proxy", "127.0.0.1"}},
         "http://127.0.0.1:9/",
         std::nullopt},
        {"no_proxy IPv4 is exact",
         {{"http_proxy", "p:1"}, {"no_proxy", "0.0.1"}},
         "http://127.0.0.1/",
         proxy(Type::HTTP, "p", 1)},
        {"no_proxy CIDR",
         {{"http_proxy", "p:1"}, {"no_proxy", "127.0.0.0/8"}},
         "http://127.3.4.5/",
         std::nullopt},
        {"no_proxy CIDR outside",
         {{"http_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
         "http://11.0.0.1/",
         proxy(Type::HTTP, "p", 1)},
        {"no_proxy IPv6", {{"http_proxy", "p:1"}, {"no_proxy", "::1"}}, "http://[::1]:80/", std::nullopt},
        {"no_proxy IPv6 bracket port",
         {{"http_proxy", "p:1"}, {"no_proxy", "[::1]:81"}},
         "http://[::1]:81/",
         std::nullopt},
        {"no_proxy IPv6 CIDR",
         {{"http_proxy", "p:1"}, {"no_proxy", "fd00::/8"}},
         "http://[fd12::1]/",
         std::nullopt},
        {"no_proxy name never matches address",
         {{"http_proxy", "p:1"}, {"no_proxy", "localhost"}},
         "http://127.0.0.1/",
         proxy(Type::HTTP, "p", 1)},
        {"no_proxy garbage entries ignored",
         {{"http_proxy", "p:1"}, {"no_proxy", ",,[oops,h:xx"}},
         "http://h/",
         proxy(Type::HTTP, "p", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProxySettings settings(c.environment);
        auto result = settings.proxyForURL(url(c.url));
        ASSERT_TRUE(result.ok()) << result.error().failureReason().value_or("");
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(ProxySettings, UnusableSettingsAreErrorsOnlyWhereNeeded) {
    struct Case {
        ProxySettings::Environment environment;
        std::string url;
        std::string variable; // named in the failure reason; empty = no error
    };
    const std::vector<Case> cases = {
        {{{"http_proxy", "ftp://p:1"}}, "http://h/", "http_proxy"},
        {{{"http_proxy", "p:99999"}}, "http://h/", "http_proxy"},
        {{{"http_proxy", "p:abc"}}, "http://h/", "http_proxy"},
        {{{"http_proxy", "p:0"}}, "http://h/", "http_proxy"},
        {{{"HTTPS_PROXY", "http://p:1/path"}}, "https://h/", "HTTPS_PROXY"},
        {{{"https_proxy", "http://p:1/?q"}}, "https://h/", "https_proxy"},
        {{{"all_proxy", "http://bad host:1"}}, "https://h/", "all_proxy"},
        {{{"all_proxy", "http://:1"}}, "http://h/", "all_proxy"},
        {{{"all_proxy", "http://u:%zz@p:1"}}, "http://h/", "all_proxy"},
        // The broken variable is not the one this URL needs.
        {{{"https_proxy", "ftp://p:1"}, {"http_proxy", "ok:1"}}, "http://h/", ""},
        // no_proxy exempts the host before the proxy value is looked at.
        {{{"http_proxy", "ftp://p:1"}, {"no_proxy", "h"}}, "http://h/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.begin()->first + "=" + c.environment.begin()->second);
        ProxySettings settings(c.environment);
        auto result = settings.proxyForURL(url(c.url));
        ASSERT_EQ(result.ok(), c.variable.empty());
        if (!result) {
            EXPECT_EQ(result.error().localizedDescription(),
                      "Unable to obtain information on proxy servers needed for request");
            EXPECT_TRUE(result.error().is("MurmeloNetErrorDomain", 2));
            EXPECT_NE(result.error().failureReason().value_or("").find(c.variable), std::string::npos);
        }
    }
}

TEST(ProxySettings, CredentialsAndCurlForm) {
    auto server = ProxySettings::parseProxy("socks5h://us%40er:p%3Aw@Proxy.Lan:1080/");
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(server->user, "us@er");
    EXPECT_EQ(server->password, "p:w");
    EXPECT_EQ(server->curlProxyString(), "socks5h://proxy.lan:1080");
    auto plain = ProxySettings::parseProxy("[::1]:3128");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->curlProxyString(), "http://[::1]:3128");
    EXPECT_FALSE(plain->user.has_value());
}

TEST(ConnectTo, ParsesRules) {
    struct Case {
        std::string text;
        std::optional<ConnectToRule> expected;
        std::string canonical = "";
    };
    const std::vector<Case> cases = {
        {"content.example:80:127.0.0.1:18080", ConnectToRule{"content.example", 80, "127.0.0.1", 18080},
         "content.example:80:127.0.0.1:18080"},
        {"Content.Example:80:127.0.0.1:18080", ConnectToRule{"content.example", 80, "127.0.0.1", 18080},
         "content.example:80:127.0.0.1:18080"},
        {"::127.0.0.1:9", ConnectToRule{{}, {}, "127.0.0.1", 9}, "::127.0.0.1:9"},
        {"h::127.0.0.1:", ConnectToRule{"h", {}, "127.0.0.1", {}}, "h::127.0.0.1:"},
        {"h:443::8443", ConnectToRule{"h", 443, {}, 8443}, "h:443::8443"},
        {"h:80:[::1]:8080", ConnectToRule{"h", 80, "[::1]", 8080}, "h:80:[::1]:8080"},
        {"[2001:db8::1]:80:[::1]:81", ConnectToRule{"[2001:db8::1]", 80, "[::1]", 81},
         "[2001:db8::1]:80:[::1]:81"},
        {"  h:80:a:1  ", ConnectToRule{"h", 80, "a", 1}, "h:80:a:1"},
        {"h:80:a", std::nullopt},
        {"h:80:a:1:2", std::nullopt},
        {"h:http:a:1", std::nullopt},
        {"h:80:a:70000", std::nullopt},
        {"h:0:a:1", std::nullopt},
        {"h:80:[::1:1", std::nullopt},
        {"h:80:[zz]:1", std::nullopt},
        {"h h:80:a:1", std::nullopt},
        {"h/x:80:a:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto rule = ConnectToRule::parse(c.text);
        ASSERT_EQ(rule.ok(), c.expected.has_value());
        if (rule) {
            EXPECT_EQ(*rule, *c.expected);
            EXPECT_EQ(rule->text(), c.canonical);
        } else {
            EXPECT_TRUE(rule.error().is("MurmeloNetErrorDomain", 3));
        }
    }
}

TEST(ConnectTo, LookupFirstMatchWins) {
    ConnectToMap map;
    ASSERT_TRUE(map.addRules("content.example:80:127.0.0.1:18080, status.example::127.0.0.1:18081").ok());
    ASSERT_TRUE(map.addRulesFromEnvironment({{"MURMELO_CONNECT_TO", "[::1]:80::8080,::127.0.0.2:"}}).ok());
    ASSERT_TRUE(map.addRulesFromEnvironment({{"OTHER", "x"}}).ok());
    // A bad rule in a list adds none of that list.
    EXPECT_FALSE(map.addRules("good:1:a:2,bad").ok());
    EXPECT_EQ(map.rules().size(), 4u);

    struct Case {
        std::string host;
        int port;
        std::optional<ConnectToMap::Target> expected;
    };
    const std::vector<Case> cases = {
        {"content.example", 80, ConnectToMap::Target{"127.0.0.1", 18080}},
        {"CONTENT.example", 80, ConnectToMap::Target{"127.0.0.1", 18080}},
        {"content.example", 443, ConnectToMap::Target{"127.0.0.2", 443}},
        {"status.example", 8000, ConnectToMap::Target{"127.0.0.1", 18081}},
        {"::1", 80, ConnectToMap::Target{"[::1]", 8080}},
        {"[::1]", 80, ConnectToMap::Target{"[::1]", 8080}},
        {"anything.else", 80, ConnectToMap::Target{"127.0.0.2", 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(map.lookup(c.host, c.port), c.expected);
    }
    EXPECT_EQ(map.curlConnectToStrings(), (std::vector<std::string>{"content.example:80:127.0.0.1:18080",
                                                                    "status.example::127.0.0.1:18081",
                                                                    "[::1]:80::8080", "::127.0.0.2:"}));
    map.clear();
    EXPECT_FALSE(map.lookup("content.example", 80).has_value());
}

TEST(ConnectTo, ConcurrentLookupsWhileRulesArrive) {
    ConnectToMap map;
    ASSERT_TRUE(map.addRules("h:80:127.0.0.1:1").ok());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                auto target = map.lookup("h", 80);
                if (!target || target->port != 1) {
                    wrong++;
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(map.addRules("x" + std::to_string(i) + ":80:127.0.0.1:2").ok());
    }
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(map.rules().size(), 201u);
}

TEST(ProcessEnvironment, OnlyTheProxyVariablesAreTakenByTheirExactNames) {
    ::setenv("HTTPS_PROXY", "upper:8443", 1);
    ::setenv("no_proxy", "skip.example", 1);
    ::setenv("http_proxyx", "decoy:1", 1);
    ::setenv("Xhttp_proxy", "decoy:2", 1);
    auto settings = ProxySettings::fromProcessEnvironment();
    for (const char* name : {"HTTPS_PROXY", "no_proxy", "http_proxyx", "Xhttp_proxy"}) {
        ::unsetenv(name);
    }
    struct Case {
        const char* url;
        std::optional<ProxyServer> expected;
    };
    const Case cases[] = {
        {"https://h/", proxy(Type::HTTP, "upper", 8443)},
        {"https://skip.example/", std::nullopt},
        {"http://h/", std::nullopt}, // neither decoy is http_proxy
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto chosen = settings.proxyForURL(url(c.url));
        ASSERT_TRUE(chosen.ok());
        EXPECT_EQ(*chosen, c.expected);
    }
}

TEST(ProcessEnvironment, ProxyAndConnectToReadTheVariables) {
    ::setenv("http_proxy", "envproxy:3128", 1);
    ::setenv("MURMELO_CONNECT_TO", "env.example:80:127.0.0.1:9999", 1);
    auto settings = ProxySettings::fromProcessEnvironment();
    ConnectToMap map;
    auto added = map.addRulesFromProcessEnvironment();
    ::unsetenv("http_proxy");
    ::unsetenv("MURMELO_CONNECT_TO");
    ASSERT_TRUE(added.ok());
    auto chosen = settings.proxyForURL(url("http://h/"));
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(*chosen, proxy(Type::HTTP, "envproxy", 3128));
    EXPECT_EQ(map.lookup("env.example", 80), (ConnectToMap::Target{"127.0.0.1", 9999}));
    EXPECT_TRUE(ConnectToMap().addRulesFromProcessEnvironment().ok()); // unset: nothing to add
}
