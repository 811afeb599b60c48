// The page's download into keyboards: its routes as the page calls them,
// against kbsim keyboards on pseudo-terminals, on the real clock.
#include "tool/serve_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "keymap/edits.h"
#include "platform/serial.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"
#include "tool/check.h"

namespace tool {
namespace {

using json = nlohmann::json;
using std::chrono::milliseconds;

// The Host and the default Origin that call() sends spell this number out, so a change here has to
// be made there too.
constexpr int kPort = 8123;

// The tests reach the routes through call(), with no socket in between. Members are destroyed from
// the last to the first, so downloads_ goes before the file_ it was built on, and dir_ goes after
// everything that uses its files.
class ServeDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kbsim_path().c_str(), X_OK), 0) << "build kbsim first";
    make_blank_image(*img_);
    set_key(*img_, 0, 0x15, {31, 32, 33});
    set_group(*img_, 0, {0x24, 0x2A}, {44});
    path_ = dir_.path() + "/SHOP.MAP";
    write_file(path_, image_bytes(*img_));
    // Loaded before any request is made: until a first read succeeds, the file refuses every edit.
    file_ = std::make_unique<ServedFile>(path_);
    std::string error;
    ASSERT_TRUE(file_->load(error)) << error;
    downloads_ = std::make_unique<PageDownloads>(*file_);
    // A fixed list stands in for the machine's own ports, so the test of /api/ports gives the same
    // answer on every computer.
    add_download_routes(site_, *downloads_, [](PortList& out, std::string&) {
      SerialPortInfo serial;
      serial.device = "/dev/ttyUSB7";
      serial.by_id = {"/dev/serial/by-id/usb-X"};
      out.serial.push_back(serial);
      ConnectorPortInfo connector;
      connector.port = "serio0";
      connector.kbd = true;
      out.connector.push_back(connector);
      return true;
    });
  }
  void TearDown() override {
    // The downloads were built on a reference to file_, so they are stopped while the file is
    // still in use.
    downloads_->stop();
    file_->stop();
  }

  // A request as the page's browser sends it; `origin` empty: none.
  HttpResponse call(const std::string& method, const std::string& path, const json& body = {},
                    const std::string& origin = "http://127.0.0.1:8123") {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.headers = {{"host", "127.0.0.1:8123"},
                 {"cookie", site_.cookie_name() + "=" + token_},
                 {"content-type", "application/json"}};
    if (!origin.empty()) r.headers.emplace_back("origin", origin);
    // A POST without a body argument sends the text "null", which is still valid JSON; the cancel
    // requests rely on that.
    if (method == "POST") r.body = body.dump();
    // The head is checked before the request is handled, and a refusal there becomes the response,
    // so tests see 403 just like any other status.
    if (auto refused = site_.check_head(r)) return *refused;
    return site_.handle(r);
  }
  HttpResponse start(const std::vector<std::string>& ports, json extra = json::object()) {
    // `extra` is taken by value, so adding the ports leaves the caller's object, such as a row of
    // a case table, unchanged.
    extra["ports"] = ports;
    return call("POST", "/api/download/start", extra);
  }
  json state() { return json::parse(call("GET", "/api/download").body); }

  // Waits until the download has ended, for at most `ms`.
  json ended(int ms) {
    // On a timeout the last state comes back still running, so the caller has to check "running"
    // itself.
    const auto until = std::chrono::steady_clock::now() + milliseconds(ms);
    json s = state();
    while (s["running"] == true && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(20));
      s = state();
    }
    return s;
  }

  ScratchDir dir_;
  std::unique_ptr<SetupImage> img_ = std::make_unique<SetupImage>();
  std::string path_;
  std::unique_ptr<ServedFile> file_;
  // Declared before site_, whose initializer reads it: members are initialized in the order of
  // their declaration.
  const std::string token_ = new_token();
  Site site_{SiteConfig{token_, kPort, {"127.0.0.1"}}};
  std::unique_ptr<PageDownloads> downloads_;
};

TEST_F(ServeDownload, TheMachinesPortsAsThePortsCommandListsThem) {
  const HttpResponse r = call("GET", "/api/ports");
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = json::parse(r.body);
  EXPECT_EQ(j["serial"][0]["device"], "/dev/ttyUSB7");
  EXPECT_EQ(j["serial"][0]["by_id"][0], "/dev/serial/by-id/usb-X");
  EXPECT_EQ(j["connector"][0]["kbd"], true);
  EXPECT_EQ(state()["ports"], json::array()) << "no download yet";
}

TEST_F(ServeDownload, NothingIsSentWhenAPortCannotBeUsed) {
  Kbsim held_kb({"--out", dir_.path() + "/held.map", "--idle-ms", "5000"});
  std::string error;
  // The test itself holds this port open until its end, which is what makes the last case find it
  // in use.
  const auto held = open_serial_port(held_kb.device(), error);
  ASSERT_TRUE(held) << error;
  Kbsim kb({"--out", dir_.path() + "/got.map", "--idle-ms", "3000"});
  ASSERT_FALSE(kb.device().empty());
  // A request that is wrong in itself gets 400; a port that cannot be opened gets 409. Most rows
  // also name a usable keyboard, to show that one bad entry holds back the good one too.
  struct Case {
    std::vector<std::string> ports;
    json extra;
    int status;
    std::string says;
  } cases[] = {
      {{}, json::object(), 400, "Pick a port"},
      {{kb.device(), ""}, json::object(), 400, "empty"},
      {{kb.device(), "/dev/tty\nS0"}, json::object(), 400, "control character"},
      {{kb.device(), kb.device()}, json::object(), 400, "named twice"},
      {{kb.device()}, {{"retries", 101}}, 400, "Retries"},
      {{kb.device()}, {{"force", "yes"}}, 400, "force"},
      // The others fail before the port that opens is used: no byte goes out.
      {{kb.device(), dir_.path() + "/nonesuch"},
       json::object(),
       409,
       "Nothing sent:\ncannot open " + dir_.path() + "/nonesuch: No such file or directory"},
      {{held_kb.device(), kb.device()},
       json::object(),
       409,
       held_kb.device() + " is in use by another program"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = start(c.ports, c.extra);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
  }
  // A refused start leaves no job behind, so the state looks as it did before any download.
  EXPECT_EQ(state()["ports"], json::array());
  // The keyboard that could have been reached was opened and let go, and
  // got nothing.
  kb.wait(500);
  EXPECT_NE(access((dir_.path() + "/got.map").c_str(), F_OK), 0);

  // An image the check finds faults in goes only when asked for.
  ASSERT_EQ(file_->edit("bad",
                        [](SetupImage& img) {
                          set_key(img, 0, 0x15, {200});  // no key number
                          return Refusal{};
                        }),
            Refusal{});
  // Makes sure the edit really produced a fault. Since 409 also stands for a port that does not
  // open, the words of the answer are compared below as well.
  ASSERT_FALSE(check_image(*file_->current()->file.img).empty());
  const HttpResponse r = start({kb.device()});
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.body.find("check finds faults"), std::string::npos) << r.body;
}

TEST_F(ServeDownload, AChangeComesOnlyFromThePage) {
  for (const char* path : {"/api/download/start", "/api/download/cancel"}) {
    // The empty last argument makes call() leave out the Origin header; a missing one is refused
    // like a foreign one.
    EXPECT_EQ(call("POST", path, {{"ports", {"/dev/null"}}}, "").status, 403) << path;
    EXPECT_EQ(call("POST", path, {{"ports", {"/dev/null"}}}, "http://evil.example").status, 403);
    EXPECT_EQ(call("GET", path).status, 405) << path;
  }
  // With the page's own Origin the request gets past the head check, and the 409 comes from there
  // being no download to cancel.
  EXPECT_EQ(call("POST", "/api/download/cancel").status, 409) << "nothing runs";
}

// Two keyboards, one refusing record 300: live progress, the tool's words
// for each, and the image on screen (edited, not saved) is what arrives.
TEST_F(ServeDownload, ProgressAndOutcomePerPort) {
  ASSERT_EQ(
      file_->edit("key 16", [](SetupImage& img) { return set_key_codes(img, 0x16, 0, {40}); }),
      Refusal{});
  // A copy of the edited image, written to a file of its own for the keyboard to compare with;
  // SHOP.MAP on disk still lacks the edit.
  SetupImage shown = *file_->current()->file.img;
  const std::string shown_path = dir_.path() + "/SHOWN.MAP";
  write_file(shown_path, image_bytes(shown));
  Kbsim good({"--baud", "115200", "--out", dir_.path() + "/good.map", "--expect", shown_path});
  Kbsim bad({"--baud", "115200", "--error-at", "300", "--out", dir_.path() + "/bad.map"});
  ASSERT_FALSE(good.device().empty());
  ASSERT_FALSE(bad.device().empty());

  // Opened before the start, so that the first piece is the state as it stands, without waiting
  // for a change.
  HttpResponse events = call("GET", "/api/download/events");
  ASSERT_TRUE(events.stream);
  std::string piece;
  ASSERT_TRUE(events.stream->next(piece));
  EXPECT_NE(piece.find("event: download\ndata: "), std::string::npos) << piece;

  // Without retries the error reply at record 300 settles the second port's outcome.
  const HttpResponse r = start({good.device(), bad.device()}, {{"retries", 0}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(start({good.device()}).status, 409) << "one download at a time";

  // The events bring the records sent as they grow, up to the end.
  std::vector<int> seen;
  json last;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until && events.stream->next(piece)) {
    // Pieces that are no download event are passed over. The 6 is the length of "data: ", so the
    // parse begins at the JSON itself.
    if (piece.rfind("event: download", 0) != 0) continue;
    last = json::parse(piece.substr(piece.find("data: ") + 6));
    seen.push_back(last["ports"][0]["records"]);
    if (last["running"] == false) break;
  }
  ASSERT_EQ(last["running"], false) << last.dump();
  // Four or more events show that progress came during the transfer and not just at its two ends;
  // the sorted counts show that it never went back.
  EXPECT_GE(seen.size(), 4u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(last["unsaved"], true);
  const json& ok = last["ports"][0];
  EXPECT_EQ(ok["state"], "ok");
  EXPECT_EQ(ok["records"], 658);
  EXPECT_EQ(ok["outcome"]["text"], "ok");
  const json& failed = last["ports"][1];
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["outcome"]["failure"]["record"], 300);
  EXPECT_EQ(failed["outcome"]["text"], "failed: error reply \"R30009\" at record 300");
  EXPECT_EQ(last["summary"], "1 of 2 keyboards loaded");
  EXPECT_EQ(state(), last) << "kept for a page opened later";

  // Both the simulator's exit code and the bytes it stored are checked, so the unsaved edit must
  // have arrived as well.
  EXPECT_EQ(good.wait(5000), 0) << good.output();
  EXPECT_EQ(read_file(dir_.path() + "/good.map"), image_bytes(shown));
}

TEST_F(ServeDownload, CancelStopsEveryPortAtOnce) {
  std::vector<std::unique_ptr<Kbsim>> kbs;
  std::vector<std::string> ports;
  for (int i = 0; i < 2; ++i) {
    // The slow line speed leaves the transfer far from its end when the cancel comes.
    kbs.push_back(std::make_unique<Kbsim>(
        std::vector<std::string>{"--baud", "9600", "--out", dir_.path() + "/got.map"}));
    ports.push_back(kbs.back()->device());
  }
  ASSERT_EQ(start(ports).status, 200);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for records on the second port, so that the cancel meets a transfer under way and not
  // one still starting.
  while (state()["ports"][1]["records"] < 10 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  const HttpResponse r = call("POST", "/api/download/cancel");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["cancelled"], true);
  const json s = ended(3000);
  ASSERT_EQ(s["running"], false) << "stopped at once";
  for (const json& p : s["ports"]) {
    EXPECT_EQ(p["state"], "stopped");
    const std::string text = p["outcome"]["text"];
    // The words must agree with the port's own count: with 12 records sent, the text has to be
    // "stopped at record 12".
    EXPECT_EQ(text, "stopped at record " + std::to_string(p["records"].get<int>())) << text;
  }
  EXPECT_EQ(s["summary"], "download interrupted: 0 of 2 keyboards loaded");
}

}  // namespace
}  // namespace tool
