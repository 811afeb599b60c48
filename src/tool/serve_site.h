// What every request to the local page passes before a route sees it: the
// Host header (against DNS rebinding), the token or its cookie, the route
// and its method, a same-origin Origin for a request that changes anything,
// and a JSON body of bounded size. Routes are a table that later features
// add to.
#pragma once
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tool/serve_http.h"

namespace tool {

// 128 random bits as 32 lower-case hex digits.
std::string new_token();

struct SiteConfig {
  std::string token;
  int port = 0;                    // the listening port: the cookie is named after it
  std::vector<std::string> hosts;  // names the Host header may give, in lower case
};

class Site : public HttpSite {
 public:
  // `body` is the parsed JSON body of a route that changes something, null
  // for the others.
  using Run = std::function<HttpResponse(const HttpRequest&, const nlohmann::json& body)>;
  struct Route {
    std::string method;  // "GET", "POST", ...
    std::string path;    // matched whole
    bool changes = false;
    Run run;
  };

  explicit Site(SiteConfig config);
  void add(Route route);

  std::optional<HttpResponse> check_head(const HttpRequest& head) override;
  HttpResponse handle(const HttpRequest& request) override;
  // The headers every response carries.
  static void add_safety_headers(HttpResponse& r);
  void finish(HttpResponse& r) override { add_safety_headers(r); }

  const std::string& cookie_name() const { return cookie_name_; }
  const std::string& token_for_url() const { return config_.token; }

 private:
  bool host_allowed(const HttpRequest& r) const;
  bool has_cookie(const HttpRequest& r) const;
  const Route* route_of(const HttpRequest& r, std::string& allow) const;

  SiteConfig config_;
  std::string cookie_name_;
  std::vector<Route> routes_;
};

}  // namespace tool
