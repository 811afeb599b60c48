// Fuzzes the checks every request to the page passes, on arbitrary request
// heads (one line each for method, path, then "query" or header lines
// "name: value"): nothing may crash, and nothing without the token's cookie
// or the token itself may get past them.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tool/serve_site.h"

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

tool::Site& site() {
  static tool::Site s = [] {
    tool::Site x({kToken, 8161, {"localhost", "127.0.0.1"}});
    auto ok = [](const tool::HttpRequest&, const nlohmann::json&) {
      return tool::HttpResponse::text(200, "ok");
    };
    x.add({"GET", "/api/view", false, ok});
    x.add({"POST", "/api/change", true, ok});
    return x;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  tool::HttpRequest r;
  size_t at = 0;
  for (int line = 0; at <= in.size(); ++line) {
    size_t end = in.find('\n', at);
    if (end == std::string_view::npos) end = in.size();
    const std::string text(in.substr(at, end - at));
    at = end + 1;
    if (line == 0) {
      r.method = text;
    } else if (line == 1) {
      r.path = text;
    } else if (const size_t colon = text.find(':'); colon != std::string::npos) {
      r.headers.emplace_back(text.substr(0, colon), text.substr(colon + 1));
    } else if (const size_t eq = text.find('='); eq != std::string::npos) {
      r.query.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
  }
  const auto refused = site().check_head(r);
  if (!refused) {
    // Past the checks only with the cookie: the token must be in the input.
    if (in.find(kToken) == std::string_view::npos) std::abort();
    r.body = std::string(in.substr(in.size() / 2));
    site().handle(r);
  }
  return 0;
}
