/*
 * Turns the live state and the outcomes of a fleet's transfers into text: progress lines while
 * they run, then a summary in plain words or as JSON. ProgressView::update() samples the ports'
 * atomics, fits one layout to the whole block with progress_layout() and renders each line with
 * progress_line(). The view remembers between calls what it drew and the widest words seen,
 * without a lock, so updates must not overlap. Both summaries work from the finished PortResults
 * alone and word failures through failure_text() and warning_text().
 */
#include "tool/fleet_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tool {

namespace {

constexpr int kBarWidth = 20;
constexpr int kMaxDeviceWidth = 24;
// Below these a narrow terminal drops the bar, and then cuts the line.
constexpr int kMinBarWidth = 5;
constexpr int kMinDeviceWidth = 8;

// Pads or cuts to exactly `width`, keeping the end of the name, where ports differ: "/dev/ttyUSB0"
// at 8 becomes "...yUSB0". A name that has to be cut needs a width of at least 3, or the start
// passed to substr() lies past the end and it throws.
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
  // Compared as finished text, so the same fault at two different records counts as two and both
  // are told.
  std::vector<std::string> told;
  if (!r.ok) told.push_back(failure_text(r.failure));
  // A device that did not come back: its failed opens are in the line already.
  if (!r.ok && !r.failure.reopen.empty()) told.push_back(r.failure.reopen);
  std::string s;
  for (const auto& f : r.retried) {
    const std::string t = failure_text(f);
    if (std::find(told.begin(), told.end(), t) != told.end()) continue;
    told.push_back(t);
    s += (s.empty() ? "" : "; ") + t;
  }
  return s;
}

nlohmann::json failure_json(const TransferFailure& f, const std::string& text) {
  nlohmann::json j;
  j["kind"] = failure_kind_name(f.kind);
  // Tested before the record number: a failed open also carries record -1 and would otherwise be
  // reported as the enter-setup step.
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
  if (f.kind == TransferFailure::Kind::kErrorReply ||
      f.kind == TransferFailure::Kind::kStrayReply) {
    j["reply"] = f.reply;
  }
  if (f.kind == TransferFailure::Kind::kPortError) {
    j["reason"] = f.reason;
    j["went_away"] = f.went_away;
    // Left out while no later attempt has tried the open, so that a reader can tell unknown from
    // false.
    if (f.came_back.has_value()) j["came_back"] = *f.came_back;
    if (!f.reopen.empty()) j["reopen"] = f.reopen;
    j["lasting"] = f.lasting;
  }
  j["text"] = text;
  return j;
}

nlohmann::json failure_json(const TransferFailure& f) {
  return failure_json(f, failure_text(f));
}

std::string warnings_text(const PortResult& r) {
  std::string s;
  for (const auto& w : r.warnings) s += (s.empty() ? "" : "; ") + warning_text(w);
  return s;
}

}  // namespace

namespace {

// Has to match what "%3d/%d " prints in progress_line(): three digits, a slash, three digits and a
// space.
constexpr int kCountWidth = 8;  // "212/658 "

bool final_state(PortState s) {
  return s == PortState::kOk || s == PortState::kFailed || s == PortState::kStopped;
}

// Empty for a first attempt and for a finished port, so the column takes no room until some port
// retries.
std::string attempt_text(PortState state, int attempt) {
  if (attempt <= 1 || final_state(state)) return {};
  return " (try " + std::to_string(attempt) + ")";
}

// "..." and at least one character of the name.
constexpr int kShortestDevice = 4;

}  // namespace

// Gives up parts until a line fits `max` columns; 0 or less means no limit. With a device of 12, a
// state of 7 and no attempt text, 40 columns leave room = 40 - 15 - 2 = 23 and a bar of 23 - 12 -
// 3 = 8. At 30 the bar goes and the name stays whole; at 24 the count goes too.
ProgressLayout progress_layout(int device_width, int state_width, int attempt_width, int max) {
  ProgressLayout l;
  l.device = device_width;
  l.bar = kBarWidth;
  if (max <= 0) return l;
  // Whatever is given up, the state word stays whole.
  const struct { bool count, attempt; } steps[] = {{true, true}, {false, true}, {false, false}};
  int room = 0;
  for (const auto& step : steps) {
    l.count = step.count;
    l.attempt = step.attempt;
    const int tail =
        (step.count ? kCountWidth : 0) + state_width + (step.attempt ? attempt_width : 0);
    // Left of the tail: the device, two spaces, and "[bar] ".
    room = max - tail - 2;
    if (step.count) {
      l.bar = std::min(kBarWidth, room - device_width - 3);
      if (l.bar >= kMinBarWidth) return l;
    }
    l.bar = 0;
    // A name shorter than the minimum needs only its own width.
    const int floor = std::min(device_width, kMinDeviceWidth);
    if (room >= floor) {
      l.device = std::min(device_width, room);
      return l;
    }
  }
  // Here `room` is what remains beside the state word alone. Under 4 columns, or when negative,
  // the name goes altogether, and the state word may still be wider than `max`.
  l.device = room >= kShortestDevice ? room : 0;
  return l;
}

std::string progress_line(const std::string& device, const ProgressLayout& layout, PortState state,
                          int records, int attempt) {
  std::string s;
  if (layout.device > 0) s = fit(device, layout.device) + "  ";
  if (layout.bar > 0) {
    // Rounds down, so the last cell fills only at the full count: with 20 cells, 657 records give
    // 19 and 658 give 20.
    std::string bar(static_cast<size_t>(records * layout.bar / kRecords), '#');
    bar.resize(static_cast<size_t>(layout.bar), ' ');
    s += "[" + bar + "] ";
  }
  if (layout.count) {
    char count[32];
    std::snprintf(count, sizeof count, "%3d/%d ", records, kRecords);
    s += count;
  }
  s += state_name(state);
  if (layout.attempt) s += attempt_text(state, attempt);
  return s;
}

// Fits one line by its own state and attempt, so lines made by separate calls need not align with
// each other.
std::string progress_line(const std::string& device, int width, PortState state, int records,
                          int attempt, int max) {
  const int state_width = static_cast<int>(std::string(state_name(state)).size());
  const int attempt_width = static_cast<int>(attempt_text(state, attempt).size());
  return progress_line(device, progress_layout(width, state_width, attempt_width, max), state,
                       records, attempt);
}

// Holds references to the stream and the fleet, so both must outlive the view. The name column is
// measured once, since a port's device never changes.
ProgressView::ProgressView(std::ostream& err, ProgressTerminal term, const Fleet& fleet)
    : err_(err), term_(std::move(term)), fleet_(fleet), seen_(fleet.size()) {
  size_t w = 0;
  for (size_t i = 0; i < fleet.size(); ++i) w = std::max(w, fleet.device(i).size());
  width_ = std::min(static_cast<int>(w), kMaxDeviceWidth);
}

void ProgressView::update() {
  const int n = static_cast<int>(fleet_.size());
  // A line never reaches the last column, so that no terminal wraps it.
  int columns = term_.width;
  // Asked again at each update, so that a resized terminal is followed; without an answer the
  // configured width stands.
  if (term_.live) {
    if (const int now = terminal_columns(term_.fd); now > 0) columns = now;
  }
  const int max = columns > 1 ? columns - 1 : 0;
  // One block, one write: the terminal never shows half an update.
  std::string block;
  // Each drawn line ended in a newline, which left the cursor just below the block; going up once
  // per line returns to its top.
  if (term_.live) {
    block += "\r";
    for (int i = 0; i < drawn_; ++i) block += term_.up;
  }
  // What each line shows, read once: the layout is the block's.
  struct Shown {
    size_t port;
    PortState state;
    int records, attempt;
  };
  std::vector<Shown> shown;
  for (int i = 0; i < n; ++i) {
    const PortProgress& p = fleet_.progress(static_cast<size_t>(i));
    const int state = p.state.load(std::memory_order_relaxed);
    const int records = p.records.load(std::memory_order_relaxed);
    const int attempt = p.attempt.load(std::memory_order_relaxed);
    if (!term_.live) {
      Seen& s = seen_[static_cast<size_t>(i)];
      // Away from a live terminal a port gets a new line only when its state, its attempt or its
      // hundred of records changes: 199 to 200 prints, 200 to 201 does not.
      const Seen now{state, records / 100, attempt};
      if (now.state == s.state && now.bucket == s.bucket && now.attempt == s.attempt) continue;
      s = now;
    }
    const auto st = static_cast<PortState>(state);
    // These widths only grow, so the columns do not jump back when a long state word gives way to
    // a short one.
    state_width_ = std::max(state_width_, static_cast<int>(std::string(state_name(st)).size()));
    attempt_width_ = std::max(attempt_width_, static_cast<int>(attempt_text(st, attempt).size()));
    shown.push_back({static_cast<size_t>(i), st, records, attempt});
  }
  const ProgressLayout layout = progress_layout(width_, state_width_, attempt_width_, max);
  for (const Shown& l : shown) {
    block += progress_line(fleet_.device(l.port), layout, l.state, l.records, l.attempt);
    if (term_.live) block += term_.clear_eol;
    block += "\n";
  }
  if (term_.live) drawn_ = n;
  // Happens only when not live and no port changed; a live block holds at least the carriage
  // return.
  if (block.empty()) return;
  err_ << block;
  err_.flush();
}

std::string summary_text(const std::vector<PortResult>& results, bool interrupted) {
  std::string out;
  int loaded = 0, warned = 0, ready = 0;
  const bool dry = !results.empty() && results.front().dry_run;
  for (const auto& r : results) {
    out += r.device + ": ";
    if (r.dry_run) {
      if (r.ok) {
        ++ready;
        out += "ready: opened and let go, nothing sent";
      } else {
        out += "failed: " + failure_text(r.failure);
      }
    } else if (r.ok) {
      ++loaded;
      std::string retries;
      // The number counts every retry while the text lists distinct failures: two alike read
      // "after 2 retries (no reply at record 100)".
      if (!r.retried.empty()) {
        retries = " after " + plural(static_cast<int>(r.retried.size()), "retry", "retries") +
                  " (" + retried_text(r) + ")";
      }
      if (r.warnings.empty()) {
        out += "ok" + retries;
      } else {
        // Such a port counts as loaded as well, giving for example "3 of 3 keyboards loaded, 1
        // with a warning".
        ++warned;
        out += "loaded" + retries + ", but " + warnings_text(r);
      }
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
  const std::string keyboards = plural(static_cast<int>(results.size()), "keyboard", "keyboards");
  if (dry) {
    return out + "dry run: " + std::to_string(ready) + " of " + keyboards +
           " ready; nothing was sent\n";
  }
  if (interrupted) out += "download interrupted: ";
  out += std::to_string(loaded) + " of " + keyboards + " loaded";
  if (warned > 0)
    out += ", " + std::to_string(warned) + " with " + (warned == 1 ? "a warning" : "warnings");
  const auto waited =
      std::count_if(results.begin(), results.end(), [](const PortResult& r) { return r.waited; });
  if (waited > 0) {
    out += "; " + std::to_string(waited) + " waited for a free port (the descriptor limit)";
  }
  return out + "\n";
}

// Device names that are not valid UTF-8 get replacement characters; under the default error
// handler dump() would throw on them.
std::string summary_json(const std::string& file, const std::vector<PortResult>& results,
                         bool interrupted) {
  nlohmann::json j;
  j["file"] = file;
  j["interrupted"] = interrupted;
  const bool dry = !results.empty() && results.front().dry_run;
  j["dry_run"] = dry;
  // An empty result list reports "ok" as false.
  bool all_ok = !results.empty();
  nlohmann::json ports = nlohmann::json::array();
  for (const auto& r : results) {
    nlohmann::json p;
    p["device"] = r.device;
    // A port loaded with warnings is "ok" here too; only its "warnings" array tells the
    // difference.
    p["status"] = r.ok                                                ? (r.dry_run ? "ready" : "ok")
                  : r.failure.kind == TransferFailure::Kind::kStopped ? "stopped"
                                                                      : "failed";
    if (!r.dry_run) {
      p["records"] = r.records;
      p["attempts"] = r.attempts;
    }
    if (r.ok && !r.dry_run) {
      p["end_frame"] = r.end_frame.empty() ? nlohmann::json() : nlohmann::json(r.end_frame);
    } else if (!r.ok) {
      p["failure"] = failure_json(r.failure);
    }
    // Both arrays are written even when empty, so a reader can loop over them without a check.
    nlohmann::json warnings = nlohmann::json::array();
    for (const auto& w : r.warnings) warnings.push_back(failure_json(w, warning_text(w)));
    p["warnings"] = warnings;
    nlohmann::json retried = nlohmann::json::array();
    for (const auto& f : r.retried) retried.push_back(failure_json(f));
    p["retried"] = retried;
    p["waited"] = r.waited;
    all_ok = all_ok && r.ok;
    ports.push_back(p);
  }
  j["ok"] = all_ok;
  j["ports"] = ports;
  // Device names come from the command line and may be any bytes.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tool
