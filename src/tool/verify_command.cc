// verify FILE: the operator presses the keys of the programmed keyboard and
// the terminal shows which of them send what the file holds.
#include <CLI/CLI.hpp>
#include <csignal>
#include <memory>
#include <ostream>

#include "platform/emergency.h"
#include "platform/scan_linux.h"
#include "platform/terminal.h"
#include "platform/terminal_check.h"
#include "tool/cli.h"
#include "tool/load.h"
#include "tool/output.h"
#include "tool/serve_verify.h"
#include "tool/verify_screen.h"

namespace tool {
namespace {

// Filled in by the command line parser. An empty string means that the option was not given.
struct VerifyArgs {
  std::string file;
  std::string source;
  std::string device;
  std::string report;
};

constexpr const char* kSourcesThatWork =
    "kitty (a terminal with the kitty keyboard protocol), vt (a Linux virtual console) or "
    "evdev (the keyboards' input devices)";

// Why a source did not start, for the message.
std::string not_started(const std::string& source) {
  // An empty source, when the user asked for none, matches none of these and gets the general
  // reason at the end.
  if (source == "vt") return "this is no Linux virtual console whose keyboard mode can be set";
  if (source == "kitty") return "the terminal does not answer the kitty keyboard protocol";
  if (source == "evdev") {
    return "no keyboard in /dev/input can be read (reading them needs the input group)";
  }
  return "this terminal shows no key releases (no Linux virtual console, no kitty keyboard "
         "protocol)";
}

int run_verify_command(ToolIo& io, const VerifyArgs& a) {
  if (a.source == "terminal") {
    io.err << "--source terminal: an ordinary terminal sends characters, never a key's release, "
              "so it cannot verify; the sources that can are "
           << kSourcesThatWork << "\n";
    return kStatusBad;
  }
  // The file is loaded and the terminal checked before the screen is taken over, so these messages
  // appear as ordinary lines.
  SetupFile f;
  std::string error;
  if (load_setup_file(a.file, f, error) != Load::kLoaded) {
    io.err << error << "\n";
    return kStatusBad;
  }
  if (const std::string why = terminal_unusable(); !why.empty()) {
    io.err << "verify: " << why << "; it runs in a terminal of at least 80x25\n";
    return kStatusBad;
  }
  // These outlive the block below, because messages and results are written only after the
  // terminal has been shut down.
  VerifyOutcome outcome;
  std::string failure;
  bool stopped = false;
  {
    Terminal term;
    watch_stop_signals();
    Console con(term);
    const TtyPort port = terminal_port(term);
    int kitty_known = -1;
    // Without --source the terminal decides: vt on a virtual console, kitty elsewhere.
    const std::string want = a.source.empty() ? (term.is_vt() ? "vt" : "kitty") : a.source;
    // The last arm takes whatever is neither vt nor evdev. Only kitty can get there, since
    // "terminal" was refused above and the option's check lets no other word through.
    std::unique_ptr<ScanSource> src = want == "vt"      ? make_vt_source(port)
                                      : want == "evdev" ? make_evdev_source(port)
                                                        : make_kitty_source(port, &kitty_known);
    if (!src->start()) {
      // Only noted here and printed after the shutdown, while the screen still belongs to the
      // program.
      failure = a.source.empty() ? not_started("") : "--source " + want + ": " + not_started(want);
    } else {
      try {
        VerifyRunOptions options;
        options.device = a.device;
        outcome = run_verify(con, *f.img, *src, options);
      } catch (const StopRequest&) {
        stopped = true;
      }
      src->stop();
    }
    term.shutdown();
  }
  if (!failure.empty()) {
    io.err << failure << "; the sources that see key releases are " << kSourcesThatWork << "\n";
    return kStatusBad;
  }
  if (stopped) {
    io.err << "verify was stopped before Esc ended it; nothing is reported\n";
    return kStatusBad;
  }
  const std::string name = shown_path(a.file);
  io.out << name << ": " << verified_counter(outcome.result) << "\n";
  if (!a.report.empty()) {
    // A report that could not be written decides the exit status, whatever the verification found.
    // The counter line is already out by then.
    if (const int st = write_output(io, a.report, verify_report(*f.img, outcome.result, name));
        st != kStatusOk) {
      return st;
    }
  }
  // With nothing to verify in the file, both counts are equal and the status is kStatusOk.
  return outcome.result.verified == outcome.result.verifiable ? kStatusOk : kStatusNo;
}

}  // namespace

void add_verify_command(CLI::App& app, ToolIo& io, int& status) {
  // The options write into these fields and the callback reads them when the command line is
  // parsed, after this function has returned. The callback's copy of the pointer keeps them alive;
  // io and status are held by reference and must outlive the parsing.
  auto args = std::make_shared<VerifyArgs>();
  CLI::App* sub = app.add_subcommand(
      "verify",
      "Full screen: press the keys of the programmed keyboard; each key cap turns green when "
      "what it sends matches the file. Esc ends; status 0 when every key was verified.");
  sub->add_option("FILE", args->file, "setup file downloaded to the keyboard")->required();
  sub->add_option("--source", args->source,
                  "how the key presses and releases are read: kitty, vt or evdev (default: vt "
                  "on a virtual console, else kitty)")
      // "terminal" is taken to be refused with the reason.
      ->check([](const std::string& v) {
        return v == "kitty" || v == "vt" || v == "evdev" || v == "terminal"
                   ? std::string()
                   : "kitty, vt or evdev, not " + v;
      });
  sub->add_option("--device", args->device,
                  "evdev: verify the keyboard whose name or device file holds this text "
                  "(default: the first one a key is pressed on)");
  sub->add_option("--report", args->report,
                  "write the text report (verified, not verified, what matched no key) here "
                  "when verify ends");
  sub->callback([&io, &status, args] { status = run_verify_command(io, *args); });
}

}  // namespace tool
