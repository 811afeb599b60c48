/*
 * Runs LpPrinter against small shell scripts that play the print command, and checks its word
 * splitting, settings and request ids directly. The scripts write what they received, or the pid
 * of a process they started, to files with relative names, and the tests read those from the same
 * working directory. Most tests walk a table of cases, and each check carries the case's name or
 * input where that helps to tell which one failed.
 */
#include "platform/printer_lp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace {

// A stand-in for lp in the scratch directory.
std::string fake_lp(const ScratchDir& dir, const std::string& name, const std::string& body) {
  // The script must be executable and start with the interpreter line, because the printer starts
  // it as a program and not through a shell.
  std::string path = dir.path() + "/" + name;
  std::string text = "#!/bin/sh\n" + body + "\n";
  write_file(path, {text.begin(), text.end()});
  chmod(path.c_str(), 0755);
  return path;
}

std::string file_text(const std::string& path) {
  auto bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

using Form = LpPrinter::Settings::Form;

// Text is the default form here, so a test that is not about PDF gets a single attempt and no
// fallback.
LpPrinter printer_for(std::vector<std::string> command, Form form = Form::kText,
                      int limit_ms = kLpTimeLimitMs) {
  LpPrinter::Settings s;
  s.command = std::move(command);
  s.form = form;
  s.time_limit_ms = limit_ms;
  return LpPrinter(s);
}

// Sets an environment variable for a test's life.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer getenv
  // gave. A null `value` removes the variable. The name is kept as a pointer, so it must outlive
  // the object; the tests pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Gone, or ended and waiting for its parent.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, comm, state;
  if (!(stat >> pid_field >> comm >> state)) return true;
  return state == "Z" || state == "X";
}

// Follows one job through each form and checks the exact arguments, the exact bytes, the request
// id and the note.
TEST(LpPrinter, SendsTheTextOrThePcBytesWithTitleAndFormat) {
  ScratchDir dir;
  // A name with a space: the words are never handed to a shell.
  std::string lp = fake_lp(dir, "my lp",
                           "for a in \"$@\"; do echo \"$a\"; done > args.txt\n"
                           "cat > printed.bin\necho 'request id is shop-7 (1 file(s))'");
  // One that refuses PDF as lp does for a queue without a filter for it.
  std::string no_pdf_lp = fake_lp(dir, "text-only lp",
                                  "case \"$*\" in *application/pdf*)\n"
                                  "  echo 'lp: Error - Unsupported document-format "
                                  "\"application/pdf\".' >&2; exit 1;; esac\n"
                                  "for a in \"$@\"; do echo \"$a\"; done > args.txt\n"
                                  "cat > printed.bin\necho 'request id is shop-7 (1 file(s))'");
  std::string text = "\n\tLine one\n", pc = "\r\n\tLine one\r\n", pdf = "%PDF-1.5\n";
  // Makes each form larger than the 64 KiB a Linux pipe holds by default: a text line has 13
  // bytes, so the text comes to 11 + 20000 * 13 = 260011 bytes. The three forms differ in length
  // and content, so sending the wrong one shows.
  for (int i = 0; i < 20000; ++i) {
    text += "\t\t 1 :\xC3\x9C\xC3\x96\xC3\x9F\n";
    pc += "\t\t 1 :\x9A\x99\xE1\r\n";
    pdf += "0 0 m 1 1 l S\n";
  }
  const struct {
    const char* name;
    std::vector<std::string> command;
    Form form;
    bool with_pdf;
    std::string args;
    // A reference, so the table adds no copies of the large strings; they must be complete before
    // it is built.
    const std::string& document;
    std::string note;
  } cases[] = {
      {"pdf",
       {lp},
       Form::kPdf,
       true,
       "-t\nSHOP.MAP\n-o\ndocument-format=application/pdf\n",
       pdf,
       ""},
      {"pdf without a maker",
       {lp},
       Form::kPdf,
       false,
       "-t\nSHOP.MAP\n-o\ndocument-format=text/plain\n",
       text,
       ""},
      {"text", {lp}, Form::kText, true, "-t\nSHOP.MAP\n-o\ndocument-format=text/plain\n", text, ""},
      {"raw", {lp}, Form::kRaw, true, "-t\nSHOP.MAP\n-o\nraw\n", pc, ""},
      {"own arguments first",
       {lp, "-d", "shop floor"},
       Form::kText,
       true,
       "-d\nshop floor\n-t\nSHOP.MAP\n-o\ndocument-format=text/plain\n",
       text,
       ""},
      {"a queue that takes no PDF",
       {no_pdf_lp},
       Form::kPdf,
       true,
       "-t\nSHOP.MAP\n-o\ndocument-format=text/plain\n",
       text,
       "The queue takes no PDF: the report went as text."},
  };
  for (const auto& c : cases) {
    LpPrinter printer = printer_for(c.command, c.form);
    int polls = 0;
    // The job holds views of `text` and `pc`, which outlive the print call.
    PrintJob job{"SHOP.MAP", text, pc};
    int made = 0;
    if (c.with_pdf) {
      job.pdf = [&] {
        ++made;
        return pdf;
      };
    }
    // The count is at least 1 after the increment, so this poll returns true each time and cancels
    // nothing.
    const PrintResult r = printer.print(job, [&](int) { return ++polls > 0; });
    // The maker must run once for the PDF form and not at all for the others. With the queue that
    // takes no PDF it also runs once: the PDF is made, refused, and replaced by the text.
    EXPECT_EQ(made, c.with_pdf && c.form == Form::kPdf ? 1 : 0) << c.name;
    EXPECT_EQ(r.note, c.note) << c.name;
    EXPECT_EQ(r.status, PrintResult::kPrinted) << c.name << ": " << r.message;
    EXPECT_EQ(r.request, "shop-7") << c.name;
    EXPECT_EQ(file_text("args.txt"), c.args) << c.name;
    const std::string printed = file_text("printed.bin");
    EXPECT_EQ(printed.size(), c.document.size()) << c.name;
    // Compared inside EXPECT_TRUE, so a mismatch does not print some 260000 bytes; the size check
    // before it gives a first hint.
    EXPECT_TRUE(printed == c.document) << c.name;
  }
}

// Each kind of failure must give kFailed and one exact line. The refusal writes a blank line, a
// padded line and a second line, and only the trimmed middle one may come back.
TEST(LpPrinter, FailuresBecomeOneLine) {
  ScratchDir dir;
  // One MiB, far more than a script consumes by reading ahead. The two scripts that exit with
  // status 0 early thus leave the offset short of the end, which is the sole sign that the report
  // was not taken.
  std::string big(1 << 20, 'x');
  const struct {
    const char* name;
    std::string command;
    std::string document;
    std::string message;
  } cases[] = {
      // What CUPS's lp says when it has no destination, no scheduler, or no such queue.
      {"refused",
       fake_lp(dir, "refuses",
               "cat >/dev/null\n"
               "echo >&2\necho '  lp: Error - No default destination.  ' >&2\n"
               "echo 'second line' >&2\nexit 1"),
       "report", "lp: Error - No default destination."},
      {"status only", fake_lp(dir, "status", "cat >/dev/null; exit 2"), "report",
       "Printing failed: " + dir.path() + "/status ended with status 2."},
      {"quits without reading", fake_lp(dir, "quits", "exit 0"), big,
       "Printing failed: " + dir.path() + "/quits did not take the whole report."},
      {"reads half", fake_lp(dir, "half", "head -c 1000 >/dev/null"), big,
       "Printing failed: " + dir.path() + "/half did not take the whole report."},
      {"killed", fake_lp(dir, "killed", "kill -9 $$"), "report",
       "Printing failed: " + dir.path() + "/killed ended by signal 9."},
      {"missing", dir.path() + "/no-such-lp", "report",
       "Cannot start " + dir.path() + "/no-such-lp: No such file or directory."},
  };
  for (const auto& c : cases) {
    LpPrinter printer = printer_for({c.command});
    // The null poll shows that a caller need not supply one. Both views name the same document, as
    // the form does not matter here.
    const PrintResult r = printer.print({"T", c.document, c.document}, nullptr);
    EXPECT_EQ(r.status, PrintResult::kFailed) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
  }
}

// A print command that never ends: the time limit or a cancel ends it and
// what it started, also when it ignores the polite signal.
TEST(LpPrinter, NeverWaitsForACommandThatHangs) {
  ScratchDir dir;
  const std::string hangs = fake_lp(dir, "hangs",
                                    "sleep 600 &\necho $! > child.pid\n"
                                    "wait");
  // The ignored SIGTERM is inherited by the sleep, so neither process reacts to it and SIGKILL
  // must end both after the grace time of 500 ms.
  const std::string stubborn = fake_lp(dir, "stubborn",
                                       "trap '' TERM\nsleep 600 &\necho $! > child.pid\n"
                                       "while :; do wait; done");
  const struct {
    const char* name;
    std::string command;
    bool cancel;
    PrintResult::Status status;
    std::string message;
  } cases[] = {
      {"time limit", hangs, false, PrintResult::kFailed,
       "Printing stopped: " + hangs + " did not finish in 0.4 s."},
      {"cancelled", hangs, true, PrintResult::kCancelled, ""},
      {"ignores SIGTERM", stubborn, false, PrintResult::kFailed,
       "Printing stopped: " + stubborn + " did not finish in 0.4 s."},
  };
  for (const auto& c : cases) {
    // A pid file left by the previous case would otherwise let this one check a process that has
    // long ended.
    std::remove("child.pid");
    // The limit of 400 ms gives the "0.4 s" in the expected messages. The cancelling case acts
    // from 200 ms on, well before it.
    LpPrinter printer = printer_for({c.command}, Form::kText, 400);
    int last_elapsed = -1;
    const auto start = std::chrono::steady_clock::now();
    const PrintResult r = printer.print({"T", "report", "report"}, [&](int elapsed_ms) {
      // Elapsed time may stand still but not run backwards; starting from -1 lets the first call
      // report 0.
      EXPECT_GE(elapsed_ms, last_elapsed) << c.name;
      last_elapsed = elapsed_ms;
      // Cancelled once the command had time to start its child.
      return !(c.cancel && elapsed_ms >= 200);
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    // The slowest case needs about 0.9 s, the limit plus the grace time, so 5 s leaves room for a
    // busy machine and is still far below the 600 s sleep.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    const std::string child = file_text("child.pid");
    // Stops the test here if the script wrote no pid, since std::stoi would throw on an empty
    // string.
    ASSERT_FALSE(child.empty()) << c.name;
    const pid_t pid = std::stoi(child);
    // The printer waits for the command itself, not for the processes it started, so the sleep may
    // take a moment to go. It gets up to 100 checks 10 ms apart, about one second.
    for (int i = 0; i < 100 && !ended(pid); ++i) usleep(10000);
    EXPECT_TRUE(ended(pid)) << c.name << ": the command's child still runs";
  }
}

TEST(LpPrinter, CommandWordsAreSplitWithoutAShell) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"lp", {"lp"}},
      {"  lp   -d shop\t", {"lp", "-d", "shop"}},
      {"'/opt/my lp' -d \"shop floor\"", {"/opt/my lp", "-d", "shop floor"}},
      {"my\\ lp -o 'a'\"b\"c", {"my lp", "-o", "abc"}},
      {"echo \"say \\\"hi\\\" \\n\" '$HOME' *", {"echo", "say \"hi\" \\n", "$HOME", "*"}},
      {"''", {""}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    // Starts with a stale word to show that the output is cleared, also for blank text that yields
    // no words.
    std::vector<std::string> words{"left over"};
    std::string error;
    EXPECT_TRUE(split_words(c.text, words, error)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(split_words("lp -t 'shop", words, error));
  EXPECT_EQ(error, "a ' is not closed");
}

// Covers unset, empty, valid and malformed values. After an error the command and form stay at
// their defaults, and print() must answer with the same line that setting_error() holds.
TEST(LpPrinter, SettingsComeFromTheEnvironment) {
  const struct {
    const char* lp;
    const char* setting;
    std::vector<std::string> command;
    Form form;
    std::string destination;
    std::string error;
  } cases[] = {
      {nullptr, nullptr, {"lp"}, Form::kPdf, "", ""},
      {"", "", {"lp"}, Form::kPdf, "", ""},
      {"/opt/fake/lp -d shop", "raw", {"/opt/fake/lp", "-d", "shop"}, Form::kRaw, "shop", ""},
      {"lp -dshop", "text", {"lp", "-dshop"}, Form::kText, "shop", ""},
      {"lp", "pdf", {"lp"}, Form::kPdf, "", ""},
      {"lp -d 'shop", nullptr, {"lp"}, Form::kPdf, "", "SETUP161_LP: a ' is not closed."},
      {"  ", nullptr, {"lp"}, Form::kPdf, "", "SETUP161_LP names no command."},
      {nullptr,
       "RAW",
       {"lp"},
       Form::kPdf,
       "",
       "SETUP161_PRINT is \"RAW\"; it may be pdf, text or raw."},
  };
  for (const auto& c : cases) {
    // Both variables are put back at the end of each pass, so no case sees the values of the one
    // before.
    ScopedEnv lp("SETUP161_LP", c.lp);
    ScopedEnv form("SETUP161_PRINT", c.setting);
    LpPrinter printer = LpPrinter::from_environment();
    EXPECT_EQ(printer.settings().command, c.command) << (c.lp ? c.lp : "(unset)");
    EXPECT_EQ(printer.settings().form, c.form) << (c.setting ? c.setting : "(unset)");
    EXPECT_EQ(printer.destination(), c.destination) << (c.lp ? c.lp : "(unset)");
    EXPECT_EQ(printer.settings().time_limit_ms, kLpTimeLimitMs);
    EXPECT_EQ(printer.setting_error(), c.error);
    if (!c.error.empty()) {
      // Nothing runs: the setting is what the operator must fix.
      const PrintResult r = printer.print({"T", "report", "report"}, nullptr);
      EXPECT_EQ(r.status, PrintResult::kFailed);
      EXPECT_EQ(r.message, c.error);
    }
  }
}

// The cases cover a queue name with dashes of its own, a blank line before the answer, a text
// without an id, which comes back whole, and empty output, which gives an empty id.
TEST(LpPrinter, RequestIdInAnyLanguage) {
  const struct {
    const char* said;
    const char* id;
  } cases[] = {
      {"request id is shop-12 (1 file(s))\n", "shop-12"},
      {"Anfrage-ID ist Laser-Drucker-3 (1 Datei(en))\n", "Laser-Drucker-3"},
      {"\nl'identifiant de requ\xC3\xAAte est pdf-1 (1 fichier(s))\n", "pdf-1"},
      {"queued\n", "queued"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(request_id(c.said), c.id) << c.said;
}

}  // namespace
