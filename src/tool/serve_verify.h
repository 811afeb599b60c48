// Verifying the keyboard in the page: the page sends the presses and
// releases it saw, the server answers with what they verified.
#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "keymap/verify.h"
#include "tool/serve_file.h"
#include "tool/serve_site.h"

namespace tool {

// The verification as the page shows it: the counter, every programmed key
// cap and level with its state, every key that arrived with its rendering.
nlohmann::json verify_json(const SetupImage& img, const VerifyResult& r);
// The short text report: which keys were verified, which failed and what
// they sent, which cannot be verified by pressing.
std::string verify_report(const SetupImage& img, const VerifyResult& r, const std::string& name);

// POST /api/verify and /api/verify/report, with the body
// {"events": [[ms, key number, 1 press | 0 release], ...], "now": ms}.
void add_verify_routes(Site& site, ServedFile& file);

}  // namespace tool
