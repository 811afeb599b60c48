/*
 * Checks the local page's server twice over: first inside the test process through real loopback
 * sockets, then as the built program in a child process. The fixture joins a setup file on disk,
 * the routes and a server on a port chosen by the system, and the order matters because the cookie
 * is named after that port. Tests write requests as raw text with placeholders for port, cookie
 * and token, which are filled in just before sending, and they judge the raw answer text. The
 * derived fixture puts the edit routes on the same site, so its tests can compare the HTTP answer,
 * the image in memory and the bytes on disk after a step. Listening addresses are parsed in a
 * table test of their own.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "image/records.h"
#include "support/child_run.h"
#include "support/picture_fixture.h"
#include "support/test_support.h"
#include "tool/records_view.h"
#include "tool/serve_edit.h"
#include "tool/serve_file.h"
#include "tool/serve_http.h"
#include "tool/serve_site.h"
#include "tool/serve_view.h"

namespace tool {
namespace {

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty string is found at every position and the loop would
// not end.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Sends `request` as it is and reads the answer until the server closes,
// for at most five seconds.
std::string http_exchange(int port, const std::string& request) {
  // Close-on-exec keeps this socket out of programs that a test starts by fork and exec.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "connect failed";
  }
  size_t sent = 0;
  // One send may take only a part, so the loop goes on from what was taken. MSG_NOSIGNAL turns a
  // write to a closed connection into an error; without it SIGPIPE would end the whole test run
  // when the server refuses a large request early.
  while (sent < request.size()) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before taking it all
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buf[65536];
  // Each poll waits 100 ms at most, so the deadline is looked at even when nothing arrives. A recv
  // of 0 means the server closed. If it keeps the connection open, the caller gets what came
  // within the five seconds.
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// The status stands behind the nine characters of "HTTP/1.1 ", so "HTTP/1.1 403 ..." gives 403. An
// empty answer or "connect failed" gives -1, which equals no expected status.
int status_of(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return -1;
  return std::stoi(answer.substr(9, 3));
}

// The bytes after the first empty line, just as they were sent: a chunked answer would still hold
// its chunk sizes. Without an empty line the result is "".
std::string body_of(const std::string& answer) {
  const size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

// Looks in the head only, so text in the body cannot match. The leading line break ties `line` to
// the start of a header, and a prefix of the header is enough. The cut also removes the last
// header's line end, so a `line` that itself ends in "\r\n" is not found in the last header.
bool has_header(const std::string& answer, const std::string& line) {
  return answer.substr(0, answer.find("\r\n\r\n")).find("\r\n" + line) != std::string::npos;
}

// The server of `setup161-tool serve` in this process, over a setup file of
// the test's own, with one route that changes something (the page has none
// yet) to show what such a route is given.
class Serve : public ::testing::Test {
 protected:
  // An ASSERT that fails here leaves the later members null; googletest then skips the test body
  // but still calls TearDown.
  void SetUp() override {
    SetupImage img;
    make_picture_fixture(img);
    path_ = dir_.path() + "/F.MAP";
    write_file(path_, image_bytes(img));
    file_ = std::make_unique<ServedFile>(path_);
    std::string error;
    ASSERT_TRUE(file_->load(error)) << error;
    ListenAddress address;
    ASSERT_TRUE(parse_listen_address("127.0.0.1:0", address, error));
    // Port 0 lets the system choose a free port, and listen_on puts the chosen one into port_.
    // This has to come before the Site is made, since its cookie name contains the port.
    const int fd = listen_on(address, port_, error);
    ASSERT_GE(fd, 0) << error;
    token_ = new_token();
    site_ = std::make_unique<Site>(SiteConfig{token_, port_, {"localhost", "127.0.0.1"}});
    add_view_routes(*site_, *file_, drawings_);
    // Counts its runs and keeps the body it was given, so a test can tell a refused request from
    // one that reached the route. dump() writes compact JSON, without spaces.
    site_->add({"POST", "/api/change", true, [this](const HttpRequest&, const nlohmann::json& b) {
                  ++changes_;
                  last_body_ = b.dump();
                  return HttpResponse::text(200, "changed\n");
                }});
    server_ = std::make_unique<HttpServer>(*site_, HttpLimits{});
    ASSERT_TRUE(server_->start(fd, error)) << error;
  }
  // The pointers are checked because SetUp may have stopped halfway. The server is stopped here,
  // while all members still exist: the changing route writes to changes_ and last_body_, which are
  // destroyed before server_.
  void TearDown() override {
    if (file_) file_->stop();
    if (server_) server_->stop();
  }

  // Fills in the placeholders and returns the raw answer. "$TOKEN0" becomes the token followed by
  // a 0, 33 characters in all. A Content-Length is worked out by the caller before this step, so a
  // body must not contain a placeholder. The name hides the socket call, which is why a test that
  // wants that one writes ::send.
  std::string send(const std::string& request) {
    std::string r = replaced(request, "$PORT", std::to_string(port_));
    r = replaced(r, "$COOKIE", site_->cookie_name() + "=" + token_);
    r = replaced(r, "$TOKEN", token_);
    return http_exchange(port_, r);
  }

  // Members are destroyed in reverse order: the server goes before the site it refers to, the site
  // before the file its routes use, and the scratch directory last of these.
  ScratchDir dir_;
  std::string path_;
  std::unique_ptr<ServedFile> file_;
  Drawings drawings_;
  std::unique_ptr<Site> site_;
  std::unique_ptr<HttpServer> server_;
  // Set to the real port by listen_on.
  int port_ = 0;
  std::string token_;
  std::atomic<int> changes_{0};
  std::string last_body_;
};

// One request per row, sent to the same server one after the other. A row gives the status and
// whether the changing route may have run; what holds for all refusals is checked in the loop.
TEST_F(Serve, RequestsGoodAndHostile) {
  const std::string host = "Host: 127.0.0.1:$PORT\r\n";
  const std::string cookie = "Cookie: $COOKIE\r\n";
  // Asks the server to close after its answer. http_exchange reads until the close, so without
  // this a row could take the full five seconds.
  const std::string end = "Connection: close\r\n\r\n";
  auto get = [&](const std::string& target, const std::string& headers) {
    return "GET " + target + " HTTP/1.1\r\n" + headers + end;
  };
  // The length is taken from the body as given; rows that need a false length or a chunked body
  // write out their request themselves.
  auto post = [&](const std::string& headers, const std::string& body) {
    return "POST /api/change HTTP/1.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + end + body;
  };
  const std::string json = "Content-Type: application/json\r\n";
  const std::string origin = "Origin: http://127.0.0.1:$PORT\r\n";
  const std::string big_header = "X-Filler: " + std::string(40000, 'a') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool changes = false;  // the changing route ran
  };
  // Most refusals change one thing in a request that is otherwise accepted, so the status points
  // to one check. The cookie of another server carries the right token under the name for port 1,
  // and is refused for its name alone. The body said to be too large sends none of its 2000000
  // bytes, so 413 has to come from the length. The chunked one gives no length: its two chunks of
  // 0x100000 bytes add up to 2097152, so the bytes must be counted as they come.
  const Case cases[] = {
      {"the printed address", get("/?token=$TOKEN", host), 303},
      {"the page with its cookie", get("/", host + cookie), 200},
      {"the page without token or cookie", get("/", host), 403},
      {"a wrong token", get("/?token=00000000000000000000000000000000", host), 403},
      {"the token and more", get("/?token=$TOKEN0", host), 403},
      {"the view with the cookie", get("/api/view", host + cookie), 200},
      {"the view without the cookie", get("/api/view", host), 403},
      {"a wrong cookie", get("/api/view", host + "Cookie: setup161-$PORT=0123\r\n"), 403},
      {"another server's cookie", get("/api/view", host + "Cookie: setup161-1=$TOKEN\r\n"), 403},
      {"the cookie among others", get("/api/view", host + "Cookie: a=b; $COOKIE; c=d\r\n"), 200},
      {"the token in a later request's query", get("/api/view?token=$TOKEN", host + cookie), 403},
      {"the token in a query instead of the cookie", get("/api/view?token=$TOKEN", host), 403},
      {"a foreign Host", get("/api/view", "Host: attacker.example:$PORT\r\n" + cookie), 403},
      {"a foreign Host with the token", get("/?token=$TOKEN", "Host: attacker.example\r\n"), 403},
      {"localhost on a tunnel's port", get("/api/view", "Host: localhost:8080\r\n" + cookie), 200},
      {"no Host at all", "GET /api/view HTTP/1.0\r\n" + cookie + "\r\n", 403},
      {"an unknown path", get("/etc/passwd", host + cookie), 404},
      {"dots in the path", get("/../../../etc/passwd", host + cookie), 404},
      {"encoded dots", get("/%2e%2e/%2e%2e/etc/passwd", host + cookie), 404},
      {"encoded dots and slashes", get("/%2e%2e%2f%2e%2e%2fetc%2fpasswd", host + cookie), 404},
      {"a page file behind dots", get("/x/../app.js", host + cookie), 404},
      {"a NUL after a route", get("/api/view%00.png", host + cookie), 404},
      {"an unknown level", get("/api/view?level=sideways", host + cookie), 400},
      {"a method the route has not", "DELETE /api/view HTTP/1.1\r\n" + host + cookie + end, 405},
      {"POST to a reading route",
       "POST /api/view HTTP/1.1\r\n" + host + cookie + "Content-Length: 0\r\n" + end, 405},
      {"a change from the page", post(host + cookie + origin + json, "{\"a\":1}"), 200, true},
      {"a change without Origin", post(host + cookie + json, "{}"), 403},
      {"a change from a foreign Origin",
       post(host + cookie + "Origin: http://attacker.example\r\n" + json, "{}"), 403},
      {"a change from another port",
       post(host + cookie + "Origin: http://127.0.0.1:1\r\n" + json, "{}"), 403},
      {"a change from an opaque origin", post(host + cookie + "Origin: null\r\n" + json, "{}"),
       403},
      {"a change without the cookie", post(host + origin + json, "{}"), 403},
      {"a change that is no JSON", post(host + cookie + origin + json, "{\"a\":"), 400},
      {"a change as a form",
       post(host + cookie + origin + "Content-Type: application/x-www-form-urlencoded\r\n", "a=1"),
       415},
      {"a body said to be too large",
       "POST /api/change HTTP/1.1\r\n" + host + cookie + origin + json +
           "Content-Length: 2000000\r\n" + end,
       413},
      {"a chunked body too large",
       "POST /api/change HTTP/1.1\r\n" + host + cookie + origin + json +
           "Transfer-Encoding: chunked\r\n" + end + "100000\r\n" + std::string(0x100000, ' ') +
           "\r\n100000\r\n" + std::string(0x100000, ' ') + "\r\n0\r\n\r\n",
       413},
      {"a header too large", get("/api/view", host + cookie + big_header), 431},
  };
  // Compared after the loop: no row, not even the accepted change, may alter the file on disk.
  const std::vector<uint8_t> before = read_file(path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter runs on through all rows, so each row looks at the difference.
    const int changes = changes_;
    const std::string answer = send(c.request);
    EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 400);
    EXPECT_EQ(changes_ - changes, c.changes ? 1 : 0);
    if (c.status >= 400) {
      // No data of the file in a refusal.
      EXPECT_EQ(body_of(answer).find("\"caps\""), std::string::npos);
      EXPECT_LT(body_of(answer).size(), 200u);
    }
    if (c.status != 431) {
      EXPECT_TRUE(has_header(answer, "X-Content-Type-Options: nosniff")) << answer.substr(0, 400);
      EXPECT_TRUE(has_header(answer, "Content-Security-Policy: default-src 'self'"));
    }
    // The search covers the whole answer, in every row: no response may permit another origin to
    // read it.
    EXPECT_EQ(answer.find("Access-Control-"), std::string::npos);
  }
  // Only the row "a change from the page" reaches the route, so its body is still the last one
  // kept.
  EXPECT_EQ(last_body_, "{\"a\":1}");
  EXPECT_EQ(read_file(path_), before);
}

// The printed address is good for one step: the token moves from the query to a cookie, and the
// browser is sent on to "/".
TEST_F(Serve, TheTokenBecomesACookieAndThePageComesBackWithoutIt) {
  const std::string answer = send("GET /?token=$TOKEN HTTP/1.1\r\nHost: localhost:$PORT\r\n\r\n");
  EXPECT_EQ(status_of(answer), 303);
  // With the line end included, the target has to be exactly "/"; a token left in the query would
  // not match.
  EXPECT_TRUE(has_header(answer, "Location: /\r\n"));
  EXPECT_TRUE(has_header(answer, "Set-Cookie: " + site_->cookie_name() + "=" + token_ +
                                     "; Path=/; HttpOnly; SameSite=Strict"));
  EXPECT_EQ(token_.size(), 32u);
  // Two calls give the same 128 random bits with a chance of 1 in 2^128.
  EXPECT_NE(new_token(), new_token());
}

TEST_F(Serve, TheViewHoldsTheKeyCapsAsThePictureLaysThemOut) {
  const std::string answer = send(
      "GET /api/view?level=all HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nCookie: $COOKIE\r\n"
      "Connection: close\r\n\r\n");
  ASSERT_EQ(status_of(answer), 200);
  const auto view = nlohmann::json::parse(body_of(answer));
  // Adding up the members of all caps has to give the number of locations: a location that is left
  // out, or drawn on two caps, changes the sum.
  size_t locations = 0;
  nlohmann::json quad, dual15;
  // These stay null when no cap has that first location, which the is_object checks below turn
  // into a clear failure.
  for (const auto& c : view["caps"]) {
    locations += c["members"].size();
    if (c["first"] == "01") quad = c;
    if (c["first"] == "15") dual15 = c;
  }
  EXPECT_EQ(locations, static_cast<size_t>(kLocations));
  EXPECT_EQ(view["level"], "all");
  // A quad is listed once, under its first location, with its four locations in `members`; 02, 0B
  // and 0C do not begin caps of their own.
  ASSERT_TRUE(quad.is_object());
  EXPECT_EQ(quad["type"], "quad");
  EXPECT_EQ(quad["members"], nlohmann::json::array({"01", "02", "0B", "0C"}));
  EXPECT_EQ(quad["levels"][0]["text"], "{<SHFT><Home>A}");
  EXPECT_EQ(quad["levels"][0]["numbers"], "44 82 31 44");
  EXPECT_EQ(quad["levels"][0]["names"][0], "LShift");
  EXPECT_EQ(quad["levels"][2]["text"], "{<CTRL>z}");
  ASSERT_TRUE(dual15.is_object());
  EXPECT_EQ(dual15["type"], "dual");
  // A level without codes is still in the list, marked as not programmed, so the index in `levels`
  // stays the level.
  EXPECT_EQ(dual15["levels"][1]["programmed"], false);
  // The settings in the report's words.
  EXPECT_EQ(view["settings"][0]["rows"][1]["value"], "200 ms");
}

TEST_F(Serve, AChangedFileIsAnnouncedOnTheEventStream) {
  // A socket of its own instead of send(), because an event stream stays open: the test has to
  // change the file between two reads of the same connection.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string req = replaced(
      replaced("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nCookie: $COOKIE\r\n\r\n",
               "$PORT", std::to_string(port_)),
      "$COOKIE", site_->cookie_name() + "=" + token_);
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  // Returns what it has read once `want` is in it, or after five seconds, or when the server
  // closes. The caller therefore has to check the result again. Bytes that arrive behind `want` in
  // the same read are not carried over to the next call.
  auto read_until = [fd](const std::string& want) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buf[4096];
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  };
  // The present version is sent at once, before any change. The content type is in the head, which
  // comes before "data: 1" and so is in the same text.
  EXPECT_NE(read_until("data: 1\n").find("text/event-stream"), std::string::npos);

  // Touched only: the same bytes, no new version.
  const std::vector<uint8_t> bytes = read_file(path_);
  // The file is written again with equal contents. The version has to stay 1, so a new write alone
  // is not a change; look() makes the check happen now.
  write_file(path_, bytes);
  file_->look();
  EXPECT_EQ(file_->current()->version, 1);

  SetupImage img;
  make_picture_fixture(img, 2);
  // Written under another name and then renamed over the old file, so a reader sees either the old
  // or the new contents, not a part. The 2 given to the fixture is the value found later in the
  // country slot.
  write_file(path_ + ".new", image_bytes(img));
  ASSERT_EQ(rename((path_ + ".new").c_str(), path_.c_str()), 0);
  file_->look();
  EXPECT_NE(read_until("data: 2\n").find("data: 2"), std::string::npos);
  EXPECT_EQ(slot(*file_->current()->file.img, rec::kCountry)[2], 2);

  // A file that cannot be read: the last contents stay, with the reason.
  write_file(path_, {1, 2, 3});
  // Three bytes are no setup file. The version still goes up to 3, so that the page hears of it,
  // while the image remains that of version 2 and `error` names the file.
  file_->look();
  const auto now = file_->current();
  EXPECT_EQ(now->version, 3);
  EXPECT_NE(now->error.find("F.MAP"), std::string::npos) << now->error;
  EXPECT_EQ(slot(*now->file.img, rec::kCountry)[2], 2);
  close(fd);
}

// The edit routes over the fixture's file. A refusal changes neither the
// file, nor the image, nor the history.
class ServeEdits : public Serve {
 protected:
  // The base has to run first, as it makes the site and the file. Its server is already listening,
  // but the first request comes from the test body, after this has returned.
  void SetUp() override {
    Serve::SetUp();
    add_edit_routes(*site_, *file_);
  }
  // Sends what a change needs to get as far as its route: the cookie, the page's own Origin and
  // the JSON content type. A refusal seen in these tests is then the route's answer.
  std::string post(const std::string& path, const std::string& body) {
    return send("POST " + path +
                " HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nCookie: $COOKIE\r\n"
                "Origin: http://127.0.0.1:$PORT\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }
  std::string get(const std::string& path) {
    return send(
        "GET " + path +
        " HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nCookie: $COOKIE\r\nConnection: close\r\n\r\n");
  }
  // The parse throws when the answer is not JSON, and the test fails there.
  nlohmann::json history() { return nlohmann::json::parse(body_of(get("/api/history"))); }
};

TEST_F(ServeEdits, RefusalsNameWhatWasWrongAndChangeNothing) {
  // An edit and its undo leave one step to redo and none to undo. A refused edit that dropped the
  // redo step would show in the history, and the last row finds nothing to undo.
  ASSERT_EQ(status_of(post("/api/edit/codes", R"({"location":"04","level":0,"codes":[30]})")), 200);
  ASSERT_EQ(status_of(post("/api/undo", "{}")), 200);
  const std::vector<uint8_t> file_before = read_file(path_);
  const nlohmann::json history_before = history();
  const auto image_before = image_bytes(*file_->current()->file.img);
  struct Case {
    const char* path;
    const char* body;
    const char* says;
  };
  // `says` is a part of the message that names the offending value or rule. Locations are hex
  // text, and the number 0 is reported as "location 00". The limits are tried just beyond their
  // end: 21 codes where a single key takes 20, and 256 where a value has to fit in a byte.
  const Case cases[] = {
      {"/api/edit/codes", R"({"location":0,"level":0,"codes":[30]})", "location 00"},
      {"/api/edit/codes", R"({"location":"A2","level":0,"codes":[30]})", "location A2"},
      {"/api/edit/codes", R"({"location":"G1","level":0,"codes":[30]})", "no location"},
      {"/api/edit/codes", R"({"location":"04","level":4,"codes":[30]})", "level 4"},
      {"/api/edit/codes",
       R"({"location":"04","level":0,"codes":[30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30]})",
       "21 codes"},
      {"/api/edit/codes", R"({"location":"04","level":0,"codes":[30,256]})", "code 256"},
      {"/api/edit/codes", R"({"location":"04","level":0,"codes":[144]})", "starts with 255"},
      {"/api/edit/codes", R"({"location":"04","level":0,"codes":["a"]})", "no whole number"},
      {"/api/edit/codes", R"({"level":0,"codes":[30]})", "gives no location"},
      {"/api/edit/join", R"({"locations":["03","3E"]})", "not neighbours"},
      {"/api/edit/join", R"({"locations":["16","17"]})", "another key cap"},
      {"/api/edit/split", R"({"location":"03"})", "no dual or quad"},
      {"/api/edit/move", R"({"source":"03","target":"03"})", "target is the source"},
      {"/api/edit/delete", R"({"location":"04","level":"all"})", "already empty"},
      {"/api/edit/clear-all", R"({"level":7})", "level 7"},
      {"/api/edit/setting", R"({"setting":"null-code-delay","value":256})", "0..255"},
      {"/api/edit/setting", R"({"setting":"volume","value":1})", "no such setting"},
      {"/api/edit/add", R"({"locations":["03","3E"],"level":0,"codes":[30]})", "not neighbours"},
      {"/api/edit/add", R"({"locations":["04","05","06"],"level":0,"codes":[]})", "1, 2 or 4"},
      {"/api/edit/add", R"({"locations":["04"],"level":0,"codes":[45]})", "code 45"},
      {"/api/edit/list", R"({"list":"msr-header","codes":[255,232]})", "scan code 232"},
      {"/api/edit/list", R"({"list":"key-15","codes":[30]})", "no such list"},
      {"/api/edit/barcode-option", R"({"option":"volume","on":true})", "no such option"},
      {"/api/edit/barcode-option", R"({"option":"supplemental","on":1})", "true or false"},
      {"/api/undo", "{}", "nothing to undo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const std::string answer = post(c.path, c.body);
    EXPECT_EQ(status_of(answer), 400);
    EXPECT_NE(body_of(answer).find(c.says), std::string::npos) << body_of(answer);
    // Checked after each row, not once at the end, so that the failure names the request that
    // changed something.
    EXPECT_EQ(read_file(path_), file_before);
    EXPECT_EQ(history(), history_before);
    EXPECT_EQ(image_bytes(*file_->current()->file.img), image_before);
  }
}

TEST_F(ServeEdits, EditsUndoRedoAndSaveWithTheBackup) {
  const std::vector<uint8_t> as_loaded = read_file(path_);
  ASSERT_EQ(
      status_of(post("/api/edit/codes", R"({"location":"04","level":0,"codes":[44,31,44,32]})")),
      200);
  ASSERT_EQ(status_of(post("/api/edit/codes", R"({"location":"04","level":1,"codes":[48]})")), 200);
  // The history names the latest step in words; level 1 appears as Shift.
  EXPECT_EQ(history()["undo"], "key 04 Shift");
  ASSERT_EQ(status_of(post("/api/edit/move", R"({"source":"04","target":"06"})")), 200);
  // Of three steps, the first undo takes back the move and the second the Shift code; the redo
  // brings the Shift code back. Two edits are in force at the save, and the move is not.
  ASSERT_EQ(status_of(post("/api/undo", "{}")), 200);
  EXPECT_EQ(history()["redo"], "move 04 to 06");
  ASSERT_EQ(status_of(post("/api/undo", "{}")), 200);
  ASSERT_EQ(status_of(post("/api/redo", "{}")), 200);
  EXPECT_EQ(history()["modified"], true);
  EXPECT_EQ(read_file(path_), as_loaded);  // nothing written before the save

  ASSERT_EQ(status_of(post("/api/save", "{}")), 200);
  // The backup holds the bytes that were on disk before the save, here the file as it was loaded.
  EXPECT_EQ(read_file(dir_.path() + "/F.bak"), as_loaded);
  const SetupImage& saved = *file_->current()->file.img;
  // The first byte counts those behind it: 0x01, 1, 0x04, 4 and four codes make 8. The 1 is the
  // number of locations, followed by the location itself, then the number of codes and the codes.
  // The Shift record below has one code and so begins with 5.
  EXPECT_EQ(record(saved, rec::key_record(0, 0x04)),
            (std::vector<uint8_t>{8, 0x01, 1, 0x04, 4, 44, 31, 44, 32}));
  EXPECT_EQ(record(saved, rec::key_record(1, 0x04)),
            (std::vector<uint8_t>{5, 0x11, 1, 0x04, 1, 48}));
  EXPECT_EQ(read_file(path_), image_bytes(saved));
  const nlohmann::json after = history();
  EXPECT_EQ(after["modified"], false);
  EXPECT_EQ(after["fromDisk"], false);       // saved here, not changed by another program
  EXPECT_EQ(after["undo"], "key 04 Shift");  // the history goes on after a save
}

TEST_F(ServeEdits, ASaveOverAFileChangedElsewhereAsksFirst) {
  ASSERT_EQ(status_of(post("/api/edit/codes", R"({"location":"04","level":0,"codes":[30]})")), 200);
  // One flipped bit makes the contents differ while the size stays the same. The test calls no
  // look() before the save, so the refusal must not depend on one.
  std::vector<uint8_t> other = read_file(path_);
  other[1] ^= 1;
  write_file(path_, other);
  const std::string answer = post("/api/save", "{}");
  EXPECT_EQ(status_of(answer), 409);
  EXPECT_NE(body_of(answer).find("changed by another program"), std::string::npos);
  EXPECT_EQ(read_file(path_), other);
  // After the refusal the edit is still there and unsaved, so the user can decide.
  EXPECT_EQ(history()["modified"], true);

  // The same save with consent. The backup now takes the other program's bytes, not those first
  // loaded, because these are what the save replaces.
  ASSERT_EQ(status_of(post("/api/save", R"({"overwrite":true})")), 200);
  EXPECT_EQ(read_file(dir_.path() + "/F.bak"), other);  // what it held is kept
  EXPECT_EQ(read_file(path_), image_bytes(*file_->current()->file.img));
}

// Add resets what it covers in the same step; the reader lists and the bar
// code options change as their dialogs change them; a reload drops the
// edits. The entry's helpers render and check without changing anything.
TEST_F(ServeEdits, AddListsOptionsReloadAndTheEntrysHelpers) {
  const std::vector<uint8_t> as_loaded = read_file(path_);
  // Key 04 is empty in the fixture. This code at level 2 gives the Add below something to reset
  // outside the level it writes.
  ASSERT_EQ(status_of(post("/api/edit/codes", R"({"location":"04","level":2,"codes":[30]})")), 200);
  // A plus in a query stands for a space; the next check separates the locations with a comma, and
  // both forms are accepted. The answer gives the reason for a refusal, or "", and the locations
  // that would lose codes.
  nlohmann::json check = nlohmann::json::parse(body_of(get("/api/add-check?locations=04+05")));
  EXPECT_EQ(check["refusal"], "");
  EXPECT_EQ(check["reset"], nlohmann::json::array({"04", "05"}));  // 05 holds a code at Shift
  check = nlohmann::json::parse(body_of(get("/api/add-check?locations=04,3E")));
  EXPECT_NE(check["refusal"].get<std::string>().find("not neighbours"), std::string::npos);
  ASSERT_EQ(
      status_of(post("/api/edit/add", R"({"locations":["04","05"],"level":1,"codes":[44,31,44]})")),
      200);
  EXPECT_EQ(history()["undo"], "add 04 05 Shift");
  const SetupImage& added = *file_->current()->file.img;
  // The joined cap has one record for both locations, so it is found by 05 as well as by 04. Its
  // first byte is 8 for 0x11, 2, the two locations, 3 and three codes.
  EXPECT_EQ(record(added, rec::key_record(1, 0x05)),
            (std::vector<uint8_t>{8, 0x11, 2, 0x04, 0x05, 3, 44, 31, 44}));
  // The code 30 put at this level is gone: the record covers both locations and has 0 codes.
  EXPECT_EQ(record(added, rec::key_record(2, 0x04)),
            (std::vector<uint8_t>{5, 0x12, 2, 0x04, 0x05, 0}));

  // The leading 255 marks the rest as scan codes, and these are shown in hex: 22 is 16 and 30 is
  // 1e.
  ASSERT_EQ(status_of(post("/api/edit/list", R"({"list":"msr-header","codes":[255,22,30]})")), 200);
  ASSERT_EQ(
      status_of(post("/api/edit/barcode-option", R"({"option":"send-first-char","on":false})")),
      200);
  const nlohmann::json st = nlohmann::json::parse(body_of(get("/api/settings")));
  EXPECT_EQ(st["options"][0]["on"], false);
  // Stays false when the list is not in the answer at all, so a missing list fails too.
  bool header_shown = false;
  for (const auto& l : st["lists"]) {
    if (l["list"] == "msr-header") header_shown = l["text"] == "(hex)16 1e ";
  }
  EXPECT_TRUE(header_shown) << st["lists"].dump();
  // The bit has the opposite sense of the option: switching the option off sets 0x10.
  EXPECT_EQ(slot(*file_->current()->file.img, rec::kBarCodeOptions)[2] & 0x10, 0x10);

  // Code 44 is the left Shift and acts as a switch: the 31 between the two 44s is shown as a
  // capital A, and the 32 after the second one as a small s.
  const nlohmann::json shown =
      nlohmann::json::parse(body_of(get("/api/render?codes=44,31,44,32&size=1")));
  EXPECT_EQ(shown["text"], "As");
  EXPECT_EQ(shown["limit"], 20);
  // The number of codes allowed depends on the size of the cap. Twenty fit on a single key, as
  // `limit` above says, but not on a quad. The broken rule comes back as `refusal` inside the
  // JSON, while a list that cannot be read, such as "4x", is answered with 400.
  const nlohmann::json quad = nlohmann::json::parse(
      body_of(get("/api/render?size=4&codes="
                  "30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30")));
  EXPECT_NE(quad["refusal"].get<std::string>().find("quad key cap takes 19"), std::string::npos);
  EXPECT_EQ(status_of(get("/api/render?codes=4x")), 400);
  const nlohmann::json keys = nlohmann::json::parse(body_of(get("/api/keys")));
  EXPECT_EQ(keys["keys"][0], (nlohmann::json{{"code", 0}, {"name", "Null"}}));

  // Nothing was saved in this test, so the file still has its first contents, and the reload has
  // to bring the image back to them and empty the history.
  EXPECT_EQ(read_file(path_), as_loaded);
  ASSERT_EQ(status_of(post("/api/reload", "{}")), 200);
  const nlohmann::json after = history();
  EXPECT_EQ(after["modified"], false);
  EXPECT_EQ(after["fromDisk"], true);  // the page says it was read anew
  EXPECT_EQ(after["undo"], "");
  EXPECT_EQ(image_bytes(*file_->current()->file.img), as_loaded);
}

TEST(ServeAddress, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:0", true, "127.0.0.1", 0, true},
      {"localhost:8080", true, "127.0.0.1", 8080, true},
      {"127.1.2.3:80", true, "127.1.2.3", 80, true},
      {"[::1]:8080", true, "::1", 8080, true},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
      {"192.168.1.5:65535", true, "192.168.1.5", 65535, false},
      {"127.0.0.1", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:-1", false, "", 0, false},
      {"example.com:80", false, "", 0, false},
      {"[::1:80", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ListenAddress a;
    std::string error;
    ASSERT_EQ(parse_listen_address(c.text, a, error), c.ok) << error;
    if (!c.ok) {
      // A refusal has to give a reason.
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(is_loopback(a), c.loopback);
  }
}

// The program itself: one line with the address, status 0 after SIGINT or
// SIGTERM, status 2 and one line for a port in use.
std::string tool_path() {
  return std::string(SETUP161_BINARY_DIR) + "/setup161-tool";
}

TEST(ServeProgram, EndsCleanlyOnASignalAndSaysWhyItCannotListen) {
  ScratchDir dir;
  SetupImage img;
  make_picture_fixture(img);
  // The relative names in this test and dir.path() in the PATH further down have to mean the same
  // directory.
  write_file("F.MAP", image_bytes(img));
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    // The child's standard output goes into the pipe. _exit is reached only if the program could
    // not be started; it leaves without running the exit handlers or flushing the buffers copied
    // from the test process.
    if (pid == 0) {
      dup2(out[1], 1);
      execl(tool_path().c_str(), "setup161-tool", "serve", "F.MAP", nullptr);
      _exit(127);
    }
    // The parent gives up its copy of the write end. Otherwise a child that died early would not
    // show as end of file, and the poll would wait its full ten seconds.
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // Reads one byte at a time and stops at the line end, without waiting for the program to
    // finish, since it goes on serving. Ten seconds are allowed for each byte.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 &&
           read(out[0], &c, 1) == 1) {
      line += c;
    }
    close(out[0]);
    EXPECT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;
    const size_t at = line.find("/?token=");
    ASSERT_NE(at, std::string::npos);
    // "/?token=" has 8 characters, so this counts what follows it.
    EXPECT_EQ(line.size() - at - 8, 33u);  // 32 hex digits and the line end
    const int port = std::stoi(line.substr(17, at - 17));
    // Without a token a 403 is the right answer, and it proves that the server is up before the
    // signal is sent.
    EXPECT_EQ(status_of(http_exchange(port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")), 403);
    kill(pid, sig);
    const ChildResult r = child_run_detail::wait_bounded(pid, 10000);
    // Status 0 with signal 0 means that the program handled the signal and left by itself, instead
    // of being killed by it.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.signal, 0);
  }

  // A port that is taken.
  ListenAddress a;
  std::string error;
  ASSERT_TRUE(parse_listen_address("127.0.0.1:0", a, error));
  int port = 0;
  // This socket holds the port while the program tries to take it, so it may be closed only after
  // the run.
  const int held = listen_on(a, port, error);
  ASSERT_GE(held, 0) << error;
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  ChildResult r =
      run_program({tool_path(), "serve", "F.MAP", "--listen", listen}, "/dev/null", "out.txt");
  close(held);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "setup161-tool: cannot listen on " + listen + ": Address already in use\n");
  r = run_program({tool_path(), "serve", "F.MAP", "--listen", "10.255.255.1:1"}, "/dev/null",
                  "out.txt");
  EXPECT_EQ(r.status, 2);
  // Only the beginning of the message is compared, because the system's reason can differ from
  // machine to machine.
  EXPECT_NE(r.err.find("cannot listen on 10.255.255.1:1: "), std::string::npos) << r.err;
  // --open hands the printed address to xdg-open, here one that keeps it
  // and the signals it was started ignoring.
  std::ofstream("xdg-open")
      << "#!/bin/sh\nawk '/^SigIgn/ {print $2}' /proc/$$/status > ignored.txt\n"
         "printf '%s\\n' \"$1\" > opened.txt\n";
  // The script must be executable to be found through PATH. It writes ignored.txt before
  // opened.txt, so once opened.txt has text the other file is complete.
  chmod("xdg-open", 0755);
  // Copied into a string, since the setenv below may make the pointer from getenv invalid.
  const std::string path = getenv("PATH");
  // The scratch directory comes first, so this script is found before an installed xdg-open. The
  // child takes the changed PATH with it at the fork, and the parent puts back its own right
  // after.
  setenv("PATH", (dir.path() + ":" + path).c_str(), 1);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open("url.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    execl(tool_path().c_str(), "setup161-tool", "serve", "F.MAP", "--open", nullptr);
    _exit(127);
  }
  setenv("PATH", path.c_str(), 1);
  std::string opened;
  // Waits up to five seconds, 100 times 50 ms. The shell creates opened.txt before it writes to
  // it, so the loop waits for text and not just for the file.
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = child_run_detail::slurp("opened.txt");
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(child_run_detail::wait_bounded(pid, 10000).status, 0);
  // Read after the program has ended, when its output is complete. Both files hold the address and
  // a line end, so they can be compared whole.
  EXPECT_EQ(opened, child_run_detail::slurp("url.txt"));
  EXPECT_NE(opened.find("/?token="), std::string::npos);
  // Not the server's own: it ignores SIGPIPE and SIGXFSZ, a browser must not.
  const unsigned long long ignored =
      std::stoull("0" + child_run_detail::slurp("ignored.txt"), nullptr, 16);
  EXPECT_EQ(ignored & ((1ULL << (SIGPIPE - 1)) | (1ULL << (SIGXFSZ - 1))), 0u)
      << child_run_detail::slurp("ignored.txt");

  // A file that cannot be loaded ends the program with status 2 as well, and the message names it.
  r = run_program({tool_path(), "serve", "MISSING.MAP"}, "/dev/null", "out.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("MISSING.MAP"), std::string::npos);
}

}  // namespace
}  // namespace tool
