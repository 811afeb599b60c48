/*
 * Sends the served setup file to keyboards, one download at a time, and reports its progress to
 * web pages. start() checks a request, opens the ports and starts a Fleet and a follower thread;
 * follow() copies the fleet's counters into the Job and finally stores the outcomes. Changes that
 * pages should see raise seq_, and the event streams sleep in wait_for_change() until it differs
 * from the number they last saw. mutex_ guards the current job, seq_ and stopped_.
 */
#include "tool/serve_download.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "tool/check.h"
#include "tool/fleet_report.h"
#include "tool/ports.h"

namespace tool {

namespace {

using json = nlohmann::json;

// How often the progress is looked at while a download runs: the fleet's
// counters are plain atomics, nobody is told when they move.
constexpr auto kSampleEvery = std::chrono::milliseconds(50);

bool has_control_character(const std::string& s) {
  // Unsigned, because bytes of UTF-8 text from 0x80 up would be negative in a signed char and pass
  // for control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline adds no empty entry: "a\nb\n" gives two lines. follow() relies on this when it
  // takes the last one as the summary.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Why the ports cannot be sent to as named, or empty.
std::string ports_fault(const std::vector<std::string>& ports) {
  if (ports.empty()) return "Pick a port or name a device.";
  for (const auto& p : ports) {
    if (p.empty()) return "A device name is empty.";
    if (has_control_character(p)) return "A device name holds a control character.";
  }
  const std::optional<SameKeyboard> same = find_same_keyboard(ports);
  if (!same) return {};
  const std::string& second = ports[same->second];
  // An empty why means that the same name was given twice; otherwise why tells how two different
  // names lead to one keyboard.
  if (same->why.empty()) return second + ": named twice; each keyboard takes one transfer.";
  return second + ": the same keyboard as " + ports[same->first] + " (" + same->why +
         "); each keyboard takes one transfer.";
}

}  // namespace

// Held by job_ and by the follower thread together. The fields that change after the start are
// written and read under mutex_.
struct PageDownloads::Job {
  std::unique_ptr<Fleet> fleet;
  std::string file;
  long version = 0;
  bool unsaved = false;
  // Stays true until follow() has stored the outcomes, which is later than the moment the fleet is
  // done.
  bool running = true;
  bool cancelled = false;
  struct Seen {
    int state = -1, records = -1, attempt = -1;
  };
  // One entry per port, in the fleet's order; start() must size it before the first sample.
  std::vector<Seen> seen;
  // Once done: the tool's outcome per port and its last line.
  json outcomes = json::array();
  std::string summary;
};

PageDownloads::PageDownloads(ServedFile& file, FleetOptions options)
    : file_(file), options_(options) {}

// Destroying a joinable std::thread ends the program, so the follower is joined here if nobody
// called stop() before.
PageDownloads::~PageDownloads() {
  stop();
}

// The caller holds mutex_, so a waiter cannot miss a change between testing seq_ and falling
// asleep.
void PageDownloads::bump_locked() {
  ++seq_;
  changed_.notify_all();
}

// Holds the mutex from the first check to the end, so two requests cannot both find no download
// running. A returned status of 0 means started; otherwise it is the HTTP status of the refusal.
DownloadRefusal PageDownloads::start(const DownloadRequest& request) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) return {503, "The server is ending."};
  if (job_ && job_->running) {
    return {409, "A download is running: cancel it or wait until it ends."};
  }
  if (const std::string fault = ports_fault(request.ports); !fault.empty()) return {400, fault};
  if (request.retries < 0 || request.retries > 100) return {400, "Retries are 0 to 100."};

  // Taken once, so that the image checked and sent and the name and version shown come from the
  // same snapshot.
  const auto snapshot = file_.current();
  const SetupImage& img = *snapshot->file.img;
  if (!request.force) {
    const auto findings = check_image(img);
    if (!findings.empty()) {
      std::string m = "Nothing sent: check finds faults in the image.";
      for (const auto& f : findings) m += "\n" + finding_text(f);
      return {409, m + "\n(\"Send despite faults\" sends it all the same.)"};
    }
  }
  FleetOptions opt = options_;
  opt.retries = request.retries;
  opt.strict = request.strict;
  opt.dry_run = false;
  const PortRoom room = room_for_ports(request.ports.size());
  if (room.at_once == 0) {
    return {503, "Nothing sent: the limit of " + std::to_string(room.limit) +
                     " open files leaves no room for a port."};
  }
  // With room for 3 of 5 ports, max_open becomes 3 and the others wait for a later turn.
  if (room.at_once < request.ports.size()) opt.max_open = room.at_once;

  auto job = std::make_shared<Job>();
  job->fleet = std::make_unique<Fleet>(request.ports, img.working, opt);
  // Every port of the first turn is opened before a byte goes out, so that
  // one in use, missing or not permitted stops the whole download.
  const std::vector<std::string> errors = job->fleet->open_first();
  std::string failed;
  for (const auto& e : errors) {
    if (!e.empty()) failed += "\n" + e;
  }
  // job_ has not been touched yet, so after a refusal the pages still show the previous download.
  if (!failed.empty()) return {409, "Nothing sent:" + failed};

  job->file = snapshot->name;
  job->version = snapshot->version;
  job->unsaved = snapshot->modified;
  job->seen.resize(request.ports.size());
  job->fleet->start();
  // The last download's follower has ended: its job was no longer running.
  if (follower_.joinable()) follower_.join();
  job_ = job;
  sample_locked();
  bump_locked();
  follower_ = std::thread([this, job] { follow(job); });
  return {};
}

// Copies the counters of the current job and tells whether one of them moved. The caller holds
// mutex_ and job_ is set; follow() may use it for its own job because start() does not replace a
// running one.
bool PageDownloads::sample_locked() {
  bool moved = false;
  Fleet& fleet = *job_->fleet;
  for (size_t i = 0; i < fleet.size(); ++i) {
    const PortProgress& p = fleet.progress(i);
    const Job::Seen now{p.state.load(), p.records.load(), p.attempt.load()};
    Job::Seen& seen = job_->seen[i];
    if (now.state != seen.state || now.records != seen.records || now.attempt != seen.attempt) {
      seen = now;
      moved = true;
    }
  }
  return moved;
}

void PageDownloads::follow(std::shared_ptr<Job> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!job->fleet->done()) {
    // Gives up the mutex while it waits, which lets cancel() and the readers in. Waking early only
    // means an earlier sample.
    changed_.wait_for(lock, kSampleEvery);
    if (sample_locked()) bump_locked();
  }
  // join() may block, so it runs without the mutex; otherwise state_json() and cancel() would hang
  // until it returned.
  lock.unlock();
  const std::vector<PortResult> results = job->fleet->join();
  lock.lock();
  const json summary = json::parse(summary_json(job->file, results, job->cancelled));
  const std::vector<std::string> lines = lines_of(summary_text(results, job->cancelled));
  for (size_t i = 0; i < results.size(); ++i) {
    json o = summary["ports"][i];
    // The tool's line for the port, without the device it starts with.
    const std::string prefix = results[i].device + ": ";
    // For device "/dev/x" the prefix is 8 characters long, so "/dev/x: done" leaves "done". The
    // min keeps substr from throwing when a line is shorter than the prefix.
    o["text"] = i < lines.size() ? lines[i].substr(std::min(prefix.size(), lines[i].size())) : "";
    job->outcomes.push_back(o);
  }
  job->summary = lines.empty() ? "" : lines.back();
  // Catches what moved after the loop's last sample, so the final counters agree with the
  // outcomes.
  sample_locked();
  // start() joins this thread while holding the mutex once it sees false here. Nothing after this
  // may lock the mutex again, or the two would wait for each other.
  job->running = false;
  bump_locked();
}

// Only asks the fleet to stop: the job counts as running until follow() has collected the results.
// False means there was nothing to cancel.
bool PageDownloads::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!job_ || !job_->running) return false;
  job_->cancelled = true;
  job_->fleet->stop();
  bump_locked();
  return true;
}

std::string PageDownloads::state_json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  json out = {{"seq", seq_}, {"records", kRecords}};
  if (!job_) {
    out["running"] = false;
    out["ports"] = json::array();
    return out.dump();
  }
  const Job& job = *job_;
  json ports = json::array();
  for (size_t i = 0; i < job.fleet->size(); ++i) {
    const Job::Seen& s = job.seen[i];
    json p = {{"device", job.fleet->device(i)},
              {"state", state_name(static_cast<PortState>(s.state))},
              {"records", s.records},
              {"attempt", s.attempt}};
    // Null until the download has ended, since the outcomes are filled in together at the end.
    p["outcome"] = i < job.outcomes.size() ? job.outcomes[i] : json();
    ports.push_back(p);
  }
  out["running"] = job.running;
  out["cancelled"] = job.cancelled;
  out["file"] = job.file;
  out["version"] = job.version;
  out["unsaved"] = job.unsaved;
  out["ports"] = ports;
  out["summary"] = job.summary;
  // Names may hold bytes that are not UTF-8, on which dump() throws by default; replace puts
  // U+FFFD there. The compact form has no line breaks, which the single data line of an event
  // needs.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

long PageDownloads::wait_for_change(long seen, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before waiting, so a timeout of 0 just reads the number. After a
  // timeout the result equals seen; after stop() it is -1.
  changed_.wait_for(lock, timeout, [&] { return stopped_ || seq_ != seen; });
  return stopped_ ? -1 : seq_;
}

void PageDownloads::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (job_ && job_->running) {
      job_->cancelled = true;
      job_->fleet->stop();
    }
    changed_.notify_all();
  }
  // Joined outside the lock because follow() needs the mutex to finish. stopped_ already keeps
  // start() from putting a new thread here, and a second call finds nothing to join.
  if (follower_.joinable()) follower_.join();
}

namespace {

// The state as an event whenever it changes, and a comment now and then so
// that a closed page is noticed.
class DownloadEvents : public EventStream {
 public:
  explicit DownloadEvents(const PageDownloads& downloads) : downloads_(downloads) {}
  bool next(std::string& piece) override {
    // 0 means nothing sent yet: a new page gets the present state at once, and retry tells the
    // browser to reconnect after 1000 ms.
    if (seen_ == 0) {
      seen_ = downloads_.wait_for_change(0, std::chrono::milliseconds(0));
      if (seen_ < 0) return false;
      piece = "retry: 1000\nevent: download\ndata: " + downloads_.state_json() + "\n\n";
      return true;
    }
    const long now = downloads_.wait_for_change(seen_, std::chrono::seconds(10));
    if (now < 0) return false;
    if (now == seen_) {
      // A line that starts with a colon is a comment in an event stream, so the page's script sees
      // no event.
      piece = ": still here\n\n";
    } else {
      seen_ = now;
      // The state is read after the wait and may be newer than seen_; the next call then sends it
      // once more, which does no harm.
      piece = "event: download\ndata: " + downloads_.state_json() + "\n\n";
    }
    return true;
  }

 private:
  const PageDownloads& downloads_;
  long seen_ = 0;
};

HttpResponse json_response(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

// The request's fields, or the reason it is no request.
std::string request_of(const json& body, DownloadRequest& out) {
  if (!body.is_object()) return "The request is no JSON object.";
  const auto ports = body.find("ports");
  if (ports == body.end() || !ports->is_array() || ports->size() > 256) {
    return "The request gives no list of ports.";
  }
  for (const json& p : *ports) {
    if (!p.is_string()) return "A port is no text.";
    out.ports.push_back(p.get<std::string>());
  }
  if (const auto r = body.find("retries"); r != body.end()) {
    if (!r->is_number_integer()) return "Retries are no whole number.";
    const auto n = r->get<long long>();
    // The range is tested before narrowing: 4294967297 cast to a 32-bit int would come out as 1
    // and be accepted.
    out.retries = n < 0 || n > 100 ? -1 : static_cast<int>(n);  // -1: refused by start()
  }
  for (auto [name, flag] : {std::pair{"force", &out.force}, std::pair{"strict", &out.strict}}) {
    // An absent field keeps the default of DownloadRequest.
    if (const auto f = body.find(name); f != body.end()) {
      if (!f->is_boolean()) return std::string(name) + " is no true or false.";
      *flag = f->get<bool>();
    }
  }
  return {};
}

}  // namespace

// The handlers keep a reference to downloads, so it must outlive their use by the site.
void add_download_routes(Site& site, PageDownloads& downloads, PortLister list_ports) {
  site.add({"GET", "/api/ports", false,
            [list_ports = std::move(list_ports)](const HttpRequest&, const json&) {
              PortList ports;
              std::string error;
              if (!list_ports(ports, error)) return HttpResponse::text(500, error + "\n");
              return json_response(200, ports_json(ports));
            }});
  site.add({"GET", "/api/download", false, [&downloads](const HttpRequest&, const json&) {
              return json_response(200, downloads.state_json());
            }});
  site.add({"GET", "/api/download/events", false, [&downloads](const HttpRequest&, const json&) {
              HttpResponse r;
              r.content_type = "text/event-stream";
              r.stream = std::make_shared<DownloadEvents>(downloads);
              return r;
            }});
  site.add({"POST", "/api/download/start", true, [&downloads](const HttpRequest&, const json& b) {
              DownloadRequest request;
              if (const std::string bad = request_of(b, request); !bad.empty()) {
                return HttpResponse::text(400, bad + "\n");
              }
              const DownloadRefusal refusal = downloads.start(request);
              if (refusal.status != 0)
                return HttpResponse::text(refusal.status, refusal.message + "\n");
              return json_response(200, downloads.state_json());
            }});
  site.add({"POST", "/api/download/cancel", true, [&downloads](const HttpRequest&, const json&) {
              if (!downloads.cancel()) return HttpResponse::text(409, "No download is running.\n");
              // The state sent back can still say running; the end arrives as a later event.
              return json_response(200, downloads.state_json());
            }});
}

}  // namespace tool
