/*
 * Decides who may use the local page and passes requests to the registered routes. check_head runs
 * on the head alone: it tests the Host name, trades the token in the printed address for a cookie,
 * then requires that cookie, a known route and, for routes that change something, this page's
 * origin and a JSON body. handle runs once the body is in, parses it when the route changes
 * something and calls the route; it repeats none of the access checks, so check_head must come
 * first.
 */
#include "tool/serve_site.h"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tool {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares in a time that does not depend on where the texts differ.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  // Collects every differing bit, so the loop runs to the end whatever it meets; one unequal byte
  // is enough to leave `d` nonzero.
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// The name of a Host header's value: without the port, brackets kept off.
std::string host_name(const std::string& host) {
  // "[::1]:8080" gives "::1"; cutting at the first colon, as is done for "localhost:8080", would
  // leave only "[".
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    return close == std::string::npos ? host : host.substr(1, close - 1);
  }
  return host.substr(0, host.find(':'));
}

HttpResponse refused() {
  return HttpResponse::text(403,
                            "Forbidden: open the address with its token that "
                            "setup161-tool serve printed.\n");
}

}  // namespace

// 16 random bytes as 32 hex digits, high half first: 0xaf becomes "af".
std::string new_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on from
    // `got`. Any other failure throws, rather than giving out a weaker token.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers from the system");
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Browsers do not keep cookies apart by port, so the port is part of the name: on 8080 it is
// "setup161-8080", and two servers on one host do not overwrite each other's.
Site::Site(SiteConfig config)
    : config_(std::move(config)), cookie_name_("setup161-" + std::to_string(config_.port)) {
  for (auto& h : config_.hosts) h = lower(h);
}

// Takes no lock, while requests read the routes on their connections' threads, so routes must be
// added before the server starts.
void Site::add(Route route) {
  routes_.push_back(std::move(route));
}

bool Site::host_allowed(const HttpRequest& r) const {
  const std::string* host = r.header("host");
  if (host == nullptr) return false;
  // The port is not compared. A page under a foreign name that resolves to this machine sends that
  // name as Host, and so is turned away.
  const std::string name = lower(host_name(*host));
  for (const auto& h : config_.hosts) {
    if (name == h) return true;
  }
  return false;
}

bool Site::has_cookie(const HttpRequest& r) const {
  // Every Cookie header, every "name=value" in it.
  for (const auto& [k, v] : r.headers) {
    if (k != "cookie") continue;
    size_t at = 0;
    while (at < v.size()) {
      size_t end = v.find(';', at);
      if (end == std::string::npos) end = v.size();
      std::string pair = v.substr(at, end - at);
      const size_t first = pair.find_first_not_of(' ');
      pair = first == std::string::npos ? "" : pair.substr(first);
      const size_t eq = pair.find('=');
      if (eq != std::string::npos && pair.substr(0, eq) == cookie_name_ &&
          same_secret(pair.substr(eq + 1), config_.token)) {
        // A wrong value does not end the search, since the same name may appear more than once.
        return true;
      }
      at = end + 1;
    }
  }
  return false;
}

// Fills `allow` with the methods of every route on the path, e.g. "GET, POST", even when none
// matches. Null with an empty `allow` thus means an unknown path (404), and null with a filled one
// a wrong method (405).
const Site::Route* Site::route_of(const HttpRequest& r, std::string& allow) const {
  allow.clear();
  const Route* found = nullptr;
  for (const auto& route : routes_) {
    if (route.path != r.path) continue;
    allow += (allow.empty() ? "" : ", ") + route.method;
    if (route.method == r.method) found = &route;
  }
  return found;
}

std::optional<HttpResponse> Site::check_head(const HttpRequest& head) {
  if (!host_allowed(head)) {
    return HttpResponse::text(403, "Forbidden: this server answers to localhost only.\n");
  }
  // Comes before the cookie test because a first visit has no cookie yet.
  if (const std::string* token = head.query_value("token")) {
    // The printed address: its token becomes a cookie, and the page comes
    // back without it. Elsewhere a token in an address is refused, so that
    // it never sits in a link or a log.
    if (head.method != "GET" || head.path != "/" || !same_secret(*token, config_.token)) {
      return refused();
    }
    HttpResponse r = HttpResponse::text(303, "See /\n");
    r.headers.emplace_back("Location", "/");
    // HttpOnly keeps the token from scripts, and SameSite=Strict keeps the browser from sending it
    // with requests that other sites start.
    r.headers.emplace_back(
        "Set-Cookie", cookie_name_ + "=" + config_.token + "; Path=/; HttpOnly; SameSite=Strict");
    return r;
  }
  if (!has_cookie(head)) return refused();
  std::string allow;
  const Route* route = route_of(head, allow);
  if (route == nullptr) {
    if (allow.empty()) return HttpResponse::text(404, "Not found.\n");
    HttpResponse r = HttpResponse::text(405, "Method not allowed.\n");
    r.headers.emplace_back("Allow", allow);
    return r;
  }
  if (route->changes) {
    // A form or script of another site cannot send the same origin.
    const std::string* origin = head.header("origin");
    const std::string* host = head.header("host");
    if (origin == nullptr || lower(*origin) != "http://" + lower(*host)) {
      return HttpResponse::text(403, "Forbidden: a change must come from this page.\n");
    }
    const std::string* type = head.header("content-type");
    // Parameters are cut off, so "application/json; charset=utf-8" passes. HTML forms cannot send
    // this type.
    if (type == nullptr || lower(type->substr(0, type->find(';'))) != "application/json") {
      return HttpResponse::text(415, "Send the request's body as application/json.\n");
    }
  }
  return std::nullopt;
}

HttpResponse Site::handle(const HttpRequest& request) {
  std::string allow;
  const Route* route = route_of(request, allow);
  if (route == nullptr) return HttpResponse::text(404, "Not found.\n");
  nlohmann::json body;
  if (route->changes) {
    // With exceptions off, bad JSON, an empty body included, comes back as a discarded value and
    // gets 400. Other routes receive a null value.
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return HttpResponse::text(400, "The body is no JSON.\n");
  }
  return route->run(request, body);
}

void Site::add_safety_headers(HttpResponse& r) {
  // Only this server's own files may load, and inline scripts are blocked. The other three
  // directives do not fall back to default-src, so each is named.
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                         "form-action 'self'");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("X-Frame-Options", "DENY");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
  // Keeps the browser from showing a stored copy of a setup that has changed since.
  r.headers.emplace_back("Cache-Control", "no-store");
}

}  // namespace tool
