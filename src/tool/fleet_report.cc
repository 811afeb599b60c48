#include "tool/fleet_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tool {

namespace {

constexpr int kBarWidth = 20;
constexpr int kMaxDeviceWidth = 24;

std::string fit(const std::string& s, int width) {
  if (static_cast<int>(s.size()) <= width) return s + std::string(width - s.size(), ' ');
  return "..." + s.substr(s.size() - static_cast<size_t>(width - 3));
}

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The retried failures, each told once; one that ended the transfer as
// well is not repeated.
std::string retried_text(const PortResult& r) {
  std::vector<std::string> told;
  if (!r.ok) told.push_back(failure_text(r.failure));
  std::string s;
  for (const auto& f : r.retried) {
    const std::string t = failure_text(f);
    if (std::find(told.begin(), told.end(), t) != told.end()) continue;
    told.push_back(t);
    s += (s.empty() ? "" : "; ") + t;
  }
  return s;
}

nlohmann::json failure_json(const TransferFailure& f) {
  nlohmann::json j;
  j["kind"] = failure_kind_name(f.kind);
  if (f.at_open) {
    j["step"] = "open";
  } else if (f.record < 0) {
    j["step"] = "enter-setup";
  } else if (f.record >= kRecords) {
    j["step"] = "end-frame";
  } else {
    j["step"] = "record";
    j["record"] = f.record;
  }
  if (f.kind == TransferFailure::Kind::kErrorReply) j["reply"] = f.reply;
  if (f.kind == TransferFailure::Kind::kPortError) j["reason"] = f.reason;
  j["text"] = failure_text(f);
  return j;
}

}  // namespace

std::string progress_line(const std::string& device, int width, PortState state, int records,
                          int attempt) {
  const int filled = records * kBarWidth / kRecords;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, ' ');
  char count[32];
  std::snprintf(count, sizeof count, "%3d/%d", records, kRecords);
  std::string s = fit(device, width) + "  [" + bar + "] " + count + " " + state_name(state);
  const bool final =
      state == PortState::kOk || state == PortState::kFailed || state == PortState::kStopped;
  if (attempt > 1 && !final) s += " (try " + std::to_string(attempt) + ")";
  return s;
}

ProgressView::ProgressView(std::ostream& err, bool live, const Fleet& fleet)
    : err_(err), live_(live), fleet_(fleet), seen_(fleet.size()) {
  size_t w = 0;
  for (size_t i = 0; i < fleet.size(); ++i) w = std::max(w, fleet.device(i).size());
  width_ = std::min(static_cast<int>(w), kMaxDeviceWidth);
}

void ProgressView::update() {
  const int n = static_cast<int>(fleet_.size());
  if (live_ && drawn_) err_ << "\r\x1b[" << n << "A";
  for (int i = 0; i < n; ++i) {
    const PortProgress& p = fleet_.progress(static_cast<size_t>(i));
    const int state = p.state.load(std::memory_order_relaxed);
    const int records = p.records.load(std::memory_order_relaxed);
    const int attempt = p.attempt.load(std::memory_order_relaxed);
    const std::string line = progress_line(fleet_.device(static_cast<size_t>(i)), width_,
                                           static_cast<PortState>(state), records, attempt);
    if (live_) {
      err_ << "\r" << line << "\x1b[K\n";
      continue;
    }
    Seen& s = seen_[static_cast<size_t>(i)];
    const Seen now{state, records / 100, attempt};
    if (now.state == s.state && now.bucket == s.bucket && now.attempt == s.attempt) continue;
    s = now;
    err_ << line << "\n";
  }
  drawn_ = true;
  err_.flush();
}

std::string summary_text(const std::vector<PortResult>& results, bool interrupted) {
  std::string out;
  int loaded = 0;
  for (const auto& r : results) {
    out += r.device + ": ";
    if (r.ok) {
      ++loaded;
      out += "ok";
      if (!r.retried.empty()) {
        out += " after " + plural(static_cast<int>(r.retried.size()), "retry", "retries") + " (" +
               retried_text(r) + ")";
      }
      if (!r.end_frame.empty() && r.end_frame != "accepted") out += "; end frame: " + r.end_frame;
    } else if (r.failure.kind == TransferFailure::Kind::kStopped) {
      out += failure_text(r.failure);
      if (const std::string e = retried_text(r); !e.empty()) out += " (earlier: " + e + ")";
    } else {
      out += "failed";
      if (r.attempts > 1) out += " after " + plural(r.attempts, "attempt", "attempts");
      out += ": " + failure_text(r.failure);
      if (const std::string e = retried_text(r); !e.empty()) out += " (earlier: " + e + ")";
    }
    out += "\n";
  }
  if (interrupted) out += "download interrupted: ";
  out += std::to_string(loaded) + " of " +
         plural(static_cast<int>(results.size()), "keyboard", "keyboards") + " loaded\n";
  return out;
}

std::string summary_json(const std::string& file, const std::vector<PortResult>& results,
                         bool interrupted) {
  nlohmann::json j;
  j["file"] = file;
  j["interrupted"] = interrupted;
  bool all_ok = !results.empty();
  nlohmann::json ports = nlohmann::json::array();
  for (const auto& r : results) {
    nlohmann::json p;
    p["device"] = r.device;
    p["status"] = r.ok                                                ? "ok"
                  : r.failure.kind == TransferFailure::Kind::kStopped ? "stopped"
                                                                      : "failed";
    p["records"] = r.records;
    p["attempts"] = r.attempts;
    if (r.ok) {
      p["end_frame"] = r.end_frame.empty() ? nlohmann::json() : nlohmann::json(r.end_frame);
    } else {
      p["failure"] = failure_json(r.failure);
    }
    nlohmann::json retried = nlohmann::json::array();
    for (const auto& f : r.retried) retried.push_back(failure_json(f));
    p["retried"] = retried;
    all_ok = all_ok && r.ok;
    ports.push_back(p);
  }
  j["ok"] = all_ok;
  j["ports"] = ports;
  // Device names come from the command line and may be any bytes.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tool
