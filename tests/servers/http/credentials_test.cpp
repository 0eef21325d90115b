// What the admin host and the demo show of a request: credential values
// masked, everything else byte for byte as received.
#include <gtest/gtest.h>

#include "servers/Credentials.h"

using namespace murmelo;
using namespace murmelo::servers;

TEST(Credentials, NamesOfCredentials) {
    const std::pair<const char*, bool> rows[] = {
        {"password", true},
        {"Password", true},
        {"user[password]", true},
        {"new_password", true},
        {"passwd", true},
        {"pass", true},
        {"pwd", true},
        {"PIN", true},
        {"token", true},
        {"auth_token", true},
        {"access_token", true},
        {"oauth-token", true},
        {"X-Auth-Token", true},
        {"X-Api-Key", true},
        {"apiKey", true},
        {"api_key", true},
        {"secret", true},
        {"client_secret", true},
        {"session_key", true},
        {"auth.token", true},
        {"session", true},
        {"secret_id", false},
        {"Secret[content]", false},
        {"Comment[secret_id]", false},
        {"email", false},
        {"message", false},
        {"passage", false},
        {"sig", false},
        {"", false},
        {"[", false},
        {"]", false},
    };
    for (const auto& [name, credential] : rows) {
        EXPECT_EQ(isCredentialName(name), credential) << name;
    }
}

TEST(Credentials, MasksFormsJsonAndHeaders) {
    struct Row {
        const char* name;
        std::string (*mask)(std::string_view);
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"form", maskFormCredentials, "email=a%40b&pass=hunter2&next=x", "email=a%40b&pass=***&next=x"},
        {"form, escaped name", maskFormCredentials, "user%5Bpassword%5D=x&a=", "user%5Bpassword%5D=***&a="},
        {"form, plus in name", maskFormCredentials, "auth+token=x", "auth+token=***"},
        {"form, name without value", maskFormCredentials, "password&b=1", "password&b=1"},
        {"form, empty fields", maskFormCredentials, "&&token=1&", "&&token=***&"},
        {"form, bad escape", maskFormCredentials, "pass%ZZ=1&pwd=2", "pass%ZZ=1&pwd=***"},
        {"form, nothing", maskFormCredentials, "", ""},
        {"json", maskJsonCredentials, R"({"user":"a","password":"p\"w","n":1})",
         R"({"user":"a","password":"***","n":1})"},
        {"json, blanks", maskJsonCredentials, "{ \"token\" :\n 12345 , \"x\":true}",
         "{ \"token\" :\n \"***\" , \"x\":true}"},
        {"json, nested", maskJsonCredentials, R"({"auth":{"user":"a","key":"k"},"list":["password"]})",
         R"({"auth":"***","list":["password"]})"},
        {"json, inner key", maskJsonCredentials, R"([{"session_key":"abc-1"},{"name":"pass"}])",
         R"([{"session_key":"***"},{"name":"pass"}])"},
        {"json, cut inside the value", maskJsonCredentials, R"({"a":1,"password":"hunt)",
         R"({"a":1,"password":"***")"},
        {"json, cut after the colon", maskJsonCredentials, R"({"token": )", R"({"token": "***")"},
        {"json, brackets in strings", maskJsonCredentials, R"({"secret":["]}",1],"b":"{"})",
         R"({"secret":"***","b":"{"})"},
        {"json, not json", maskJsonCredentials, "plain \"text\" here", "plain \"text\" here"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.mask(row.in), row.out) << row.name;
    }

    const std::tuple<const char*, const char*, const char*> headers[] = {
        {"Authorization", "Basic bXVybWVsbzpzZWNyZXQ=", "***"},
        {"proxy-authorization", "Bearer abc", "***"},
        {"Cookie", "MURMELO_SESSION=abc.def; theme=dark", "MURMELO_SESSION=***; theme=***"},
        {"cookie", "lonely", "***"},
        {"Set-Cookie", "MURMELO_SESSION=abc; Path=/; HttpOnly", "MURMELO_SESSION=***; Path=/; HttpOnly"},
        {"X-Auth-Token", "t0k3n", "***"},
        {"User-Agent", "Murmelo/2.3", "Murmelo/2.3"},
    };
    for (const auto& [name, value, shown] : headers) {
        EXPECT_EQ(maskHeaderValue(name, value), shown) << name;
    }
}

TEST(Credentials, AnEventShowsNamesButNoCredentialValues) {
    HttpRequest request;
    request.method = "POST";
    request.host = "www.facebook.example";
    request.path = "/login.php";
    request.query = "next=x&auth_token=T0KEN";
    request.headers = {{"Cookie", "c=C00KIE"},
                       {"Authorization", "Basic QVVUSA=="},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "email=demo%40murmelo.example&pass=PA55";
    EventLog log;
    log.record(request, "facebook-web", 200);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"password":"PA55","name":"n"})";
    log.record(request, "facebook-web", 200);
    request.headers = {};
    request.body.clear();
    request.parts = {{"session_key", "", "", "SESSI0N"}, {"method", "", "", "facebook.auth.getSession"}};
    log.record(request, "facebook-api", 200);

    for (const RecordedEvent& recorded : log.events()) {
        RecordedEvent shown = maskCredentials(recorded);
        std::string all = shown.query + shown.body;
        for (const auto& [name, value] : shown.headers) {
            all += name + ":" + value;
        }
        for (const FormPart& part : shown.parts) {
            all += part.name + "=" + part.data;
        }
        for (const char* secret : {"T0KEN", "C00KIE", "QVVUSA", "PA55", "SESSI0N"}) {
            EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
        }
        for (const char* kept :
             {"next=x", "demo%40murmelo.example", "\"name\":\"n\"", "facebook.auth.getSession"}) {
            if (recorded.query.find(kept) != std::string::npos ||
                recorded.body.find(kept) != std::string::npos ||
                recorded.part("method") == std::string(kept)) {
                EXPECT_NE(all.find(kept), std::string::npos) << kept << " in " << all;
            }
        }
    }
}
