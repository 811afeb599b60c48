/*
 * Runs an HttpSite behind libmicrohttpd, which is loaded on first use, and opens the socket it
 * listens on. A ListenAddress filled by parse_listen_address goes to listen_on, whose descriptor
 * goes to HttpServer::start. The library then calls answer several times for a request: the first
 * call gathers the head into a Call and asks check_head, later ones collect the body, and the last
 * hands the whole to handle. Responses leave through queue, and completed frees the Call.
 * Connections have threads of their own, so the site and the log can be entered by several at
 * once.
 */
#include "tool/serve_http.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "tool/output.h"

#ifndef SETUP161_MHD_LIBRARY
#error "SETUP161_MHD_LIBRARY names the library to load"
#endif

namespace {

constexpr const char* kMhdLibrary = SETUP161_MHD_LIBRARY;

// libmicrohttpd, and the TLS libraries it needs, are loaded by the server
// alone: every other command starts without them.
struct Mhd {
  // decltype takes only the type from the header, so naming the functions here makes no link-time
  // reference to the library.
  decltype(&MHD_start_daemon) start_daemon = nullptr;
  decltype(&MHD_stop_daemon) stop_daemon = nullptr;
  decltype(&MHD_create_response_from_callback) response_from_callback = nullptr;
  decltype(&MHD_create_response_from_buffer) response_from_buffer = nullptr;
  decltype(&MHD_add_response_header) add_response_header = nullptr;
  decltype(&MHD_queue_response) queue_response = nullptr;
  decltype(&MHD_destroy_response) destroy_response = nullptr;
  decltype(&MHD_get_connection_values) get_connection_values = nullptr;
  std::string error;  // why it could not be loaded
};

// Keeps only the first missing name in `error`, and goes on so that each pointer is set either
// way.
template <typename Fn>
void look_up(void* library, Fn& fn, const char* name, std::string& error) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (fn == nullptr && error.empty()) error = std::string(kMhdLibrary) + " has no " + name;
}

// The pointers may be called only when `error` is empty; start() tests that before it uses any of
// them.
Mhd load_mhd() {
  Mhd m;
  // The handle is never closed, and RTLD_NODELETE keeps the code mapped for as long as the process
  // runs. RTLD_NOW makes unresolved symbols fail here rather than in the middle of a request.
  void* library = dlopen(kMhdLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    // dlerror clears its message once it is read, so the text is kept and not asked for twice.
    const char* why = dlerror();
    m.error = std::string("cannot load ") + kMhdLibrary + (why ? std::string(": ") + why : "");
    return m;
  }
  look_up(library, m.start_daemon, "MHD_start_daemon", m.error);
  look_up(library, m.stop_daemon, "MHD_stop_daemon", m.error);
  look_up(library, m.response_from_callback, "MHD_create_response_from_callback", m.error);
  look_up(library, m.response_from_buffer, "MHD_create_response_from_buffer", m.error);
  look_up(library, m.add_response_header, "MHD_add_response_header", m.error);
  look_up(library, m.queue_response, "MHD_queue_response", m.error);
  look_up(library, m.destroy_response, "MHD_destroy_response", m.error);
  look_up(library, m.get_connection_values, "MHD_get_connection_values", m.error);
  return m;
}

// Loaded once, at the first call; the static's initialization is thread-safe, and a failure is
// remembered rather than tried again.
const Mhd& mhd() {
  static const Mhd loaded = load_mhd();
  return loaded;
}

}  // namespace

namespace tool {

// Compares exactly, so the caller must pass lower case; answer() has lowered the stored names. The
// pointer is into `headers` and lasts only while they stay unchanged.
const std::string* HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers) {
    if (k == lower_name) return &v;
  }
  return nullptr;
}

const std::string* HttpRequest::query_value(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return &v;
  }
  return nullptr;
}

HttpResponse HttpResponse::text(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Made by the first call of answer() for a request, kept in the library's per-request pointer, and
// deleted by completed().
struct HttpServer::Call {
  HttpRequest request;
  // Stays set once the body has passed the limit, because the body is emptied then and its size no
  // longer tells.
  bool too_large = false;
};

namespace {

// The digit's value, or -1 for any other character, the terminating NUL included; unescape()
// relies on that to stop at the end of the text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes %HH in place, but never into a NUL: a path or value that holds
// "%00" keeps it, so that no text is cut short behind a check.
size_t unescape(void*, MHD_Connection*, char* s) {
  char* out = s;
  for (const char* in = s; *in != '\0'; ++in) {
    // in[2] is read only when in[1] was a hex digit, so a text that ends in "%" or "%4" is not
    // read past its end. "%41" gives hi 4, lo 1 and thus 'A'; "%00" gives 0 and 0 and is copied as
    // three characters. One pass only: "%2541" becomes "%41", not "A".
    const int hi = in[0] == '%' ? hex_value(in[1]) : -1;
    const int lo = hi >= 0 ? hex_value(in[2]) : -1;
    if (lo >= 0 && (hi | lo) != 0) {
      *out++ = static_cast<char>(hi * 16 + lo);
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  // The library takes the new length from here; the text can only shrink, which is why decoding in
  // place works.
  return static_cast<size_t>(out - s);
}

// Keeps the order and any duplicates. A query field without "=" comes with a null value and is
// stored as empty.
MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* fields = static_cast<HttpFields*>(cls);
  std::string k = key != nullptr ? key : "";
  fields->emplace_back(std::move(k), value != nullptr ? value : "");
  return MHD_YES;
}

// The part of an event stream not yet sent: `pending` is the current piece and `sent` counts how
// much of it has gone out.
struct StreamState {
  std::shared_ptr<EventStream> stream;
  std::string pending;
  size_t sent = 0;
};

// Hands out a piece in parts when it exceeds the buffer: with max 4096, a piece of 5000 bytes goes
// as 4096 and then 904. next() may block here, which holds up only this connection's thread.
ssize_t read_stream(void* cls, uint64_t, char* buf, size_t max) {
  auto* s = static_cast<StreamState*>(cls);
  // A loop, not a test: an empty piece leads to another wait instead of a return of 0 bytes.
  while (s->sent == s->pending.size()) {
    s->pending.clear();
    s->sent = 0;
    if (!s->stream->next(s->pending)) return MHD_CONTENT_READER_END_OF_STREAM;
  }
  const size_t n = std::min(max, s->pending.size() - s->sent);
  std::memcpy(buf, s->pending.data() + s->sent, n);
  s->sent += n;
  return static_cast<ssize_t>(n);
}

void free_stream(void* cls) {
  delete static_cast<StreamState*>(cls);
}

}  // namespace

// A friend of HttpServer, so that the C callbacks reach its private members while the header needs
// no libmicrohttpd types.
struct HttpServerAccess {
  static MHD_Result queue(HttpServer& server, MHD_Connection* connection, const HttpRequest& req,
                          HttpResponse r) {
    // Must come before the response is built, since what finish() adds to `r` is copied from it
    // below.
    server.site_.finish(r);
    MHD_Response* response = nullptr;
    if (r.stream) {
      // The state holds a share of the stream, so the stream outlives `r`; the library calls
      // free_stream when it drops the response.
      response = mhd().response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_stream,
                                              new StreamState{r.stream, {}, 0}, free_stream);
    } else {
      // The body is copied because `r` ends with this function, while the library may send later.
      response = mhd().response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()),
                                            MHD_RESPMEM_MUST_COPY);
    }
    if (response == nullptr) return MHD_NO;
    mhd().add_response_header(response, "Content-Type", r.content_type.c_str());
    for (const auto& [k, v] : r.headers) mhd().add_response_header(response, k.c_str(), v.c_str());
    const MHD_Result ok =
        mhd().queue_response(connection, static_cast<unsigned>(r.status), response);
    // Gives up only our own reference; a queued response is kept by the library until it is sent.
    mhd().destroy_response(response);
    if (server.log_) {
      // The query is left out, so a token in an address does not reach the log.
      server.log_(shown_path(req.method) + " " + shown_path(req.path) + " " +
                  std::to_string(r.status));
    }
    return ok;
  }

  // A null *con_cls marks the first call, made when the head is read and before the body. Calls
  // with data follow, and a final one with size 0 asks for the answer.
  static MHD_Result answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char* upload_data,
                           size_t* upload_data_size, void** con_cls) {
    auto& server = *static_cast<HttpServer*>(cls);
    auto* call = static_cast<HttpServer::Call*>(*con_cls);
    if (call == nullptr) {
      call = new HttpServer::Call;
      *con_cls = call;
      HttpRequest& req = call->request;
      req.method = method;
      req.path = url;
      // Gathered before check_head, which sees nothing but what is in `req`.
      mhd().get_connection_values(connection, MHD_HEADER_KIND, collect, &req.headers);
      for (auto& [k, v] : req.headers) {
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      mhd().get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &req.query);
      if (auto early = server.site_.check_head(req)) {
        return queue(server, connection, req, *early);
      }
      // Refuses a declared length over the limit before the body is sent: with a limit of 1048576,
      // that length passes and 1048577 gets 413. A chunked body declares none and is counted below
      // as it arrives.
      if (const std::string* length = req.header("content-length")) {
        errno = 0;
        char* end = nullptr;
        const unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        if (errno != 0 || end == length->c_str() || n > server.limits_.body) {
          return queue(server, connection, req,
                       HttpResponse::text(413, "The request's body is too large.\n"));
        }
      }
      return MHD_YES;
    }
    if (*upload_data_size > 0) {
      std::string& body = call->request.body;
      if (!call->too_large && body.size() + *upload_data_size <= server.limits_.body) {
        body.append(upload_data, *upload_data_size);
      } else {
        // The rest is still read, but dropped, so memory stays bounded; the 413 follows in the
        // final call.
        call->too_large = true;
        body.clear();
      }
      *upload_data_size = 0;
      // The size set to 0 tells the library that the whole piece was taken; otherwise it would
      // offer the remainder again.
      return MHD_YES;
    }
    if (call->too_large) {
      return queue(server, connection, call->request,
                   HttpResponse::text(413, "The request's body is too large.\n"));
    }
    return queue(server, connection, call->request, server.site_.handle(call->request));
  }

  // Runs when a request ends, whether answered or broken off, so this is the one place that frees
  // the Call.
  static void completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    delete static_cast<HttpServer::Call*>(*con_cls);
    *con_cls = nullptr;
  }
};

HttpServer::HttpServer(HttpSite& site, HttpLimits limits,
                       std::function<void(const std::string&)> log)
    : site_(site), limits_(limits), log_(std::move(log)) {}

HttpServer::~HttpServer() {
  stop();
}

// Owns `fd` from the call on: it is closed on failure too, so the caller must not close it. `this`
// is handed to the library, so the object must stay until stop().
bool HttpServer::start(int fd, std::string& error) {
  // A thread per connection: an event stream may wait in its reader.
  const unsigned flags =
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC;
  if (!mhd().error.empty()) {
    error = "cannot start the HTTP server: " + mhd().error;
    close(fd);
    return false;
  }
  // Cleared so that the message below cites an errno only when this call set one.
  errno = 0;
  // The options are variadic and unchecked: each value must have exactly the type its option
  // reads, size_t for the memory limit and unsigned for the connection limit and timeout. The port
  // 0 is unused, as the socket is given.
  daemon_ = mhd().start_daemon(
      flags, 0, nullptr, nullptr, &HttpServerAccess::answer, this, MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory, MHD_OPTION_CONNECTION_LIMIT,
      limits_.connections, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_seconds,
      MHD_OPTION_NOTIFY_COMPLETED, &HttpServerAccess::completed, nullptr,
      MHD_OPTION_UNESCAPE_CALLBACK, &unescape, nullptr, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    error = std::string("cannot start the HTTP server") +
            (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    close(fd);
    return false;
  }
  return true;
}

// May be called again, as the destructor does; the second call finds no daemon.
void HttpServer::stop() {
  if (daemon_ != nullptr) {
    mhd().stop_daemon(daemon_);
    daemon_ = nullptr;
  }
}

// "[::1]:8080" gives host "::1" and port 8080. Names other than "localhost" are not looked up: the
// host must be a numeric address.
bool parse_listen_address(std::string_view text, ListenAddress& out, std::string& error) {
  out = {};
  std::string_view host, port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "expected [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon divides, so an IPv6 address without brackets keeps its own colons in the
    // host.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      error = "expected ADDRESS:PORT";
      return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // The order matters: stoi sees only one to five digits, so it can neither throw nor overflow.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string_view::npos ||
      std::stoi(std::string(port)) > 65535) {
    error = "the port is a number 0..65535";
    return false;
  }
  out.port = std::stoi(std::string(port));
  out.host = host == "localhost" ? "127.0.0.1" : std::string(host);
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, out.host.c_str(), &a4) == 1) return true;
  if (inet_pton(AF_INET6, out.host.c_str(), &a6) == 1) {
    out.ipv6 = true;
    return true;
  }
  error = "\"" + shown_path(host) + "\" is no IPv4 or IPv6 address";
  return false;
}

bool is_loopback(const ListenAddress& address) {
  if (address.ipv6) {
    in6_addr a6{};
    return inet_pton(AF_INET6, address.host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  return inet_pton(AF_INET, address.host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

// Expects an address accepted by parse_listen_address; the host's text is not checked again here.
int listen_on(const ListenAddress& address, int& bound_port, std::string& error) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (address.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(address.port));
    inet_pton(AF_INET, address.host.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  const int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int one = 1;
  // Lets a restarted server bind the port while old connections still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // An IPv6 socket takes IPv6 only, so "[::]" does not also accept IPv4.
  if (address.ipv6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 16) != 0) {
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  // Asks for the address actually bound, since port 0 lets the system choose one.
  len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  bound_port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

}  // namespace tool
