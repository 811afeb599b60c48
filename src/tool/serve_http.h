// A small HTTP server over libmicrohttpd for the local page: requests as
// plain values, responses as plain values (or a stream of server-sent
// events), with the memory of every connection bounded by the library.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace tool {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string path;    // percent-decoded; "%00" stays as it is
  HttpFields query;    // decoded
  HttpFields headers;  // names in lower case
  std::string body;
  // The value of the first header or query field of that name, or nullptr.
  const std::string* header(std::string_view lower_name) const;
  const std::string* query_value(std::string_view name) const;
};

// What an event stream sends, piece by piece: next() waits until there is a
// piece and returns false when the stream ends (the server stops).
class EventStream {
 public:
  virtual ~EventStream() = default;
  virtual bool next(std::string& piece) = 0;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  HttpFields headers;
  std::shared_ptr<EventStream> stream;  // when set, sent instead of body

  static HttpResponse text(int status, std::string body);
};

// What a site does with requests: check_head sees the method, path, query
// and headers before any body is read and may answer at once; handle gets
// the whole request.
class HttpSite {
 public:
  virtual ~HttpSite() = default;
  virtual std::optional<HttpResponse> check_head(const HttpRequest& head) = 0;
  virtual HttpResponse handle(const HttpRequest& request) = 0;
  // Called on every response before it is sent, the server's own too.
  virtual void finish(HttpResponse&) {}
};

struct HttpLimits {
  size_t connection_memory = 32 * 1024;  // request line and headers; more is 431
  size_t body = 1024 * 1024;             // more is 413
  unsigned connections = 32;
  unsigned idle_seconds = 30;
};

class HttpServer {
 public:
  // `log`, when set, gets one line per answered request.
  HttpServer(HttpSite& site, HttpLimits limits, std::function<void(const std::string&)> log = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves on the bound, listening socket `fd` (the server closes it).
  // False with the reason.
  bool start(int fd, std::string& error);
  // Ends every connection; returns when their threads have ended. Event
  // streams must have been told to end first.
  void stop();

  struct Call;  // one request in progress

 private:
  friend struct HttpServerAccess;
  HttpSite& site_;
  HttpLimits limits_;
  std::function<void(const std::string&)> log_;
  MHD_Daemon* daemon_ = nullptr;
};

// A socket bound to `address` ("127.0.0.1:0", "[::1]:8080", "0.0.0.0:8080";
// port 0: a free one) and listening. -1 with the reason.
struct ListenAddress {
  std::string host;  // as written, without brackets
  int port = 0;
  bool ipv6 = false;
};
bool parse_listen_address(std::string_view text, ListenAddress& out, std::string& error);
int listen_on(const ListenAddress& address, int& bound_port, std::string& error);
// Whether the address is a loopback one (127.0.0.0/8, ::1).
bool is_loopback(const ListenAddress& address);

}  // namespace tool
