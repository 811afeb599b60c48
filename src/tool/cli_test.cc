/*
 * Runs the tool's commands on files in a scratch directory and checks the exit status, both output
 * streams and the files left behind. The fixture supplies one good setup file, one with a faulty
 * value and one that is cut short. Several tests compare two ways to the same result: export
 * followed by import, JSON against the plain lines, one file under several names. The last test
 * leaves the commands aside and gives byte vectors straight to the parser of setup files.
 */
#include "tool/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "image/records.h"
#include "image/setup_file.h"
#include "platform/help_wrap.h"
#include "shell/report.h"
#include "support/test_support.h"
#include "support/tool_test_run.h"
#include "tool/load.h"
#include "version.h"

namespace tool {
namespace {

std::string as_text(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

// Each test starts with three files: K.MAP, where key 15 Shift has the codes 31, 32 and 33;
// BAD.MAP, the same with country type 9; and SHORT.MAP, which is K.MAP without its last byte.
class ToolCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    make_blank_image(*img);
    set_key(*img, 1, 0x15, {31, 32, 33});
    write_file("K.MAP", image_bytes(*img));
    auto faulty = std::make_unique<SetupImage>(*img);
    // The highest country type is 7, so 9 gives a file that still loads but makes check answer
    // with status 1.
    faulty->working[rec::kCountry][2] = 9;
    write_file("BAD.MAP", image_bytes(*faulty));
    std::vector<uint8_t> short_file = image_bytes(*img);
    // One byte less cuts the last record, 657, inside its data, so the file does not load.
    short_file.pop_back();
    write_file("SHORT.MAP", short_file);
  }
  ScratchDir dir;
  // googletest makes a new fixture object for each test, so a test may change img without touching
  // the others. K.MAP keeps the state that img had in SetUp.
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
};

TEST_F(ToolCommands, ExitStatusesAndMessages) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // parts of what is printed
  } cases[] = {
      {{"check", "K.MAP"}, 0, "", ""},
      {{"check", "BAD.MAP"},
       1,
       "BAD.MAP: record 652 (country type): country type 9 is above 7",
       ""},
      {{"check", "SHORT.MAP"}, 1, "SHORT.MAP: the file ends inside record 657", ""},
      {{"check", "NONE.MAP"}, 2, "", "NONE.MAP: No such file or directory"},
      {{"diff", "K.MAP", "K.MAP"}, 0, "", ""},
      {{"diff", "K.MAP", "BAD.MAP"}, 1, "country type: USA -> value 9", ""},
      {{"diff", "K.MAP", "SHORT.MAP"}, 2, "", "SHORT.MAP: the file ends inside record 657"},
      {{"report", "NONE.MAP"}, 2, "", "NONE.MAP: No such file or directory"},
      {{"export", "SHORT.MAP"}, 2, "", "SHORT.MAP: the file ends inside record 657"},
      {{"export", "K.MAP", "--format", "xml"}, 2, "", "--format"},
      {{"import", "K.TXT"}, 2, "", "--output is required"},
      {{"import", "NONE.TXT", "-o", "N.MAP"}, 2, "", "NONE.TXT: No such file or directory"},
      {{"import", "K.MAP", "-o", "N.MAP"}, 2, "", "line 1: not the text form"},
      {{}, 2, "", "A subcommand is required"},
      {{"frobnicate"}, 2, "", "'frobnicate' is not a command; the commands are report, check"},
      {{"-V"}, 2, "", "-V is not an option; --version prints the version"},
      {{"-v"}, 2, "", "--version prints the version"},
      {{"help"}, 0, "Subcommands:", ""},
      {{"help", "download"}, 0, "-p,--port", ""},
      {{"help", "frobnicate"}, 2, "", "'frobnicate' is not a command"},
      {{"download", "K.MAP"}, 2, "", "--port is required"},
      {{"download", "K.MAP", "-p", "COM1", "--retries", "101"},
       2,
       "",
       "101 is not in the range 0 to 100"},
      {{"check"}, 2, "", "FILE is required"},
      {{"--help"}, 0, "report", ""},
      {{"--help"}, 0, "--version", ""},
      {{"--version"}, 0, std::string("setup161-tool ") + kSetup161Version + "\n", ""},
      {{"import", "--help"}, 0, "--format", ""},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    // The arguments joined into one line, so that a failure tells which row of the table it
    // belongs to.
    std::string all;
    for (const auto& a : c.args) all += a + " ";
    EXPECT_EQ(r.status, c.status) << all << "\n" << r.out << r.err;
    // Looking for an empty string finds it at position 0, so a row with an empty part asks nothing
    // of that stream here.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << all << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << all << "\n" << r.err;
    // When a run fails and its row expects no output, standard output must be empty. The status 1
    // answers of check and diff are left out of this, because their rows name the text they print
    // there.
    if (c.out.empty() && c.status != 0) {
      EXPECT_TRUE(r.out.empty()) << all << r.out;
    }
  }
  // Two rows above import into N.MAP and fail; neither may have created the file.
  EXPECT_EQ(access("N.MAP", F_OK), -1);
}

TEST_F(ToolCommands, HelpFitsAnEightyColumnTerminal) {
  std::vector<std::vector<std::string>> asks = {{"--help"}};
  for (const char* cmd : {"report", "check", "diff", "export", "import", "download", "ports",
                          "print", "picture", "legends"}) {
    asks.push_back({cmd, "--help"});
  }
  for (const auto& ask : asks) {
    const Result r = run(ask);
    // ASSERT rather than EXPECT: after a failed run there is no help text whose lines are worth
    // measuring.
    ASSERT_EQ(r.status, 0) << ask[0];
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // size() counts bytes, which are the same as columns as long as the help is plain ASCII.
      EXPECT_LE(line.size(), 80u) << ask[0] << ": " << line;
    }
  }
  // A broken option line goes on under its description.
  EXPECT_EQ(wrap_help("  --x T     aaa bbb ccc", 16, 12),
            "  --x T     aaa\n            bbb\n            ccc");
  // "plain words" has exactly 11 characters, so a line may fill the width completely. The column
  // 30 lies beyond that width and must not indent the second line, and the newline at the end is
  // kept.
  EXPECT_EQ(wrap_help("plain words here\n", 11, 30), "plain words\nhere\n");
}

TEST_F(ToolCommands, ReportIsThePrintersBytesOrUtf8ForATerminal) {
  const Result printer = run({"report", "K.MAP"});
  ASSERT_EQ(printer.status, 0) << printer.err;
  // Without --utf8 the output has to be what setup_report returns, byte for byte, with the name
  // given on the command line in it.
  EXPECT_EQ(printer.out, setup_report(*img, "K.MAP"));

  img->working[rec::kCountry][2] = 2;  // Germany: key 27 is Ü
  // Level 0 of key 15 gets the single code 27, which the last check looks for as "15 :Ü".
  set_key(*img, 0, 0x15, {27});
  write_file("DE.MAP", image_bytes(*img));
  const Result terminal = run({"report", "DE.MAP", "--utf8", "-o", "DE.TXT"});
  ASSERT_EQ(terminal.status, 0) << terminal.err;
  // With -o the report goes to the file, and standard output stays empty.
  EXPECT_TRUE(terminal.out.empty());
  const std::string text = as_text(read_file("DE.TXT"));
  // The text for a terminal ends its lines with a newline alone, so no carriage return may be left
  // in it.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("Setup file name : DE.MAP\n"), std::string::npos);
  EXPECT_NE(text.find("\n\t\t15 :Ü"), std::string::npos) << text;
}

TEST_F(ToolCommands, ExportThenImportGivesTheSameFile) {
  for (std::string format : {"text", "json"}) {
    // The file is named after the format, K.text or K.json, so the second pass leaves the first
    // export in place for the comparison after the loop.
    ASSERT_EQ(run({"export", "K.MAP", "--format", format, "-o", "K." + format}).status, 0);
    const Result r = run({"import", "K." + format, "--format", format, "-o", "BACK.MAP"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // BACK.MAP is written again in the second pass, so the comparison has to be made inside the
    // loop.
    EXPECT_EQ(read_file("BACK.MAP"), read_file("K.MAP")) << format;
  }
  // To standard output by default.
  EXPECT_EQ(run({"export", "K.MAP"}).out, as_text(read_file("K.text")));
}

TEST_F(ToolCommands, FilesLongerThanASetupFileCanBeAreSaidToBeCut) {
  // Trailing bytes that fit round-trip; beyond the most a setup file holds,
  // export and check say what they did not read, and import refuses to
  // write what export could not read back.
  std::vector<uint8_t> bytes = image_bytes(*img);
  // The room between the blank setup file and the limit, which trailing bytes may fill.
  const size_t fits = kSetupFileLimit - bytes.size();
  std::vector<uint8_t> full = bytes;
  // Exactly at the limit: the longest file that must survive export and import unchanged.
  full.resize(kSetupFileLimit, 0x5A);
  write_file("FULL.MAP", full);
  std::vector<uint8_t> longer = full;
  // One byte more makes the shortest file that is over the limit.
  longer.push_back(0x5A);
  write_file("LONG.MAP", longer);
  // With no room left FULL.MAP would have no trailing bytes, and the round trip would show nothing
  // about them.
  ASSERT_GT(fits, 0u);

  Result r = run({"export", "FULL.MAP", "-o", "FULL.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
  ASSERT_EQ(run({"import", "FULL.TXT", "-o", "BACK.MAP"}).status, 0);
  EXPECT_EQ(read_file("BACK.MAP"), full);

  for (const char* cmd : {"export", "check"}) {
    r = run({cmd, "LONG.MAP"});
    EXPECT_NE(r.err.find("LONG.MAP: warning: longer than the 17766 bytes a setup file can hold"),
              std::string::npos)
        << cmd << ": " << r.err;
  }
  // FULL.TXT already describes a file of 17766 bytes, so one more trailing byte asks for 17767,
  // which import must refuse.
  std::string text = as_text(read_file("FULL.TXT")) + "trailing: 5A\n";
  write_file("MORE.TXT", std::vector<uint8_t>(text.begin(), text.end()));
  r = run({"import", "MORE.TXT", "-o", "MORE.MAP"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("more than the 17766 a setup file can hold"), std::string::npos) << r.err;
  // The refusal has to come before the output file is made, not after a part of it is written.
  EXPECT_NE(access("MORE.MAP", F_OK), 0);
}

TEST_F(ToolCommands, ExportDependsOnTheContentsAloneNotOnTheFilesNameOrPlace) {
  // git's textconv hands the export a temporary copy under another name.
  ASSERT_EQ(mkdir("elsewhere", 0700), 0);
  // mkdir makes one level at a time, so the outer directory has to exist before this call.
  ASSERT_EQ(mkdir("elsewhere/deeper", 0700), 0);
  write_file("elsewhere/deeper/.tmp_SHOP.MAP~", read_file("K.MAP"));
  const std::string full = dir.path() + "/K.MAP";
  for (std::string format : {"text", "json"}) {
    const Result here = run({"export", "K.MAP", "--format", format});
    ASSERT_EQ(here.status, 0) << here.err;
    // The same contents by an absolute path and as a copy with another name in another directory;
    // both must export exactly as K.MAP does.
    for (const std::string& other : {full, std::string("elsewhere/deeper/.tmp_SHOP.MAP~")}) {
      const Result there = run({"export", other, "--format", format});
      ASSERT_EQ(there.status, 0) << there.err;
      EXPECT_EQ(there.out, here.out) << format << " " << other;
    }
    // The name must not appear anywhere in the export, or two copies with equal contents would
    // differ in it.
    EXPECT_EQ(here.out.find("K.MAP"), std::string::npos) << here.out;
  }
}

TEST_F(ToolCommands, CheckJsonSaysWhatTheLinesSay) {
  auto faulty = std::make_unique<SetupImage>(*img);
  faulty->working[rec::kCountry][2] = 9;
  // A second fault next to the country type: code 200 on key 16 Shift is not a key number.
  set_key(*faulty, 1, 0x16, {200});
  write_file("FAULTS.MAP", image_bytes(*faulty));
  // One file without findings, one with two findings and one that does not load, so each form of
  // the JSON answer is met.
  for (const char* file : {"K.MAP", "FAULTS.MAP", "SHORT.MAP"}) {
    SCOPED_TRACE(file);
    const Result lines = run({"check", file});
    const Result r = run({"check", file, "--json"});
    EXPECT_EQ(r.status, lines.status);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["file"], file);
    EXPECT_EQ(j["ok"], lines.status == 0);
    // The plain lines are built again from the JSON fields and then compared with what the run
    // without --json printed.
    std::string told;
    for (const auto& f : j["findings"]) {
      told += std::string(file) + ": " + f["text"].get<std::string>() + "\n";
      EXPECT_NE(f["text"].get<std::string>().find(f["reason"].get<std::string>()),
                std::string::npos);
    }
    // A file that does not load has its one line in "error" and no findings. A file that loads has
    // null there, and its lines come from the findings.
    if (j["loads"] == false) {
      told = std::string(file) + ": " + j["error"].get<std::string>() + "\n";
      EXPECT_TRUE(j["findings"].empty());
    } else {
      EXPECT_TRUE(j["error"].is_null());
    }
    EXPECT_EQ(told, lines.out);
  }
  const auto j = nlohmann::json::parse(run({"check", "FAULTS.MAP", "--json"}).out);
  // ASSERT, because the checks below index into the findings. The key in record 182 comes before
  // the country type in record 652.
  ASSERT_EQ(j["findings"].size(), 2u);
  EXPECT_EQ(j["findings"][0],
            nlohmann::json::parse(R"({"record": 182, "subject": "key 16 Shift", "location": "16",
              "level": "Shift", "reason": "key code 200 at position 1 is not a key number",
              "text": "record 182 (key 16 Shift): key code 200 at position 1 is not a key number"})"));
  // The country type belongs to no key, so its location is null.
  EXPECT_EQ(j["findings"][1]["location"], nullptr);
  EXPECT_EQ(j["findings"][1]["subject"], "country type");
  // An unreadable file is told on standard error alone.
  const Result none = run({"check", "NONE.MAP", "--json"});
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(none.out.empty());
}

TEST_F(ToolCommands, DiffJsonSaysWhatTheLinesSay) {
  auto other = std::make_unique<SetupImage>(*img);
  set_key(*other, 1, 0x15, {31, 44, 32, 44});
  // Joins keys 24 and 2A under one key cap with the code 43, to see that a shared change is listed
  // once.
  set_group(*other, 0, {0x24, 0x2A}, {43});
  other->working[rec::kDelayTime][2] = 200;
  // Record 644 has no named setting, so its change must come out as raw bytes.
  other->working[644][2] = 1;
  write_file("OTHER.MAP", image_bytes(*other));
  for (const char* b : {"K.MAP", "OTHER.MAP"}) {
    SCOPED_TRACE(b);
    const Result lines = run({"diff", "K.MAP", b});
    const Result r = run({"diff", "K.MAP", b, "--json"});
    EXPECT_EQ(r.status, lines.status);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["a"], "K.MAP");
    EXPECT_EQ(j["b"], b);
    EXPECT_EQ(j["same"], lines.status == 0);
    std::string told;
    // Each change carries its finished line, so the texts in order must give the plain output
    // again.
    for (const auto& c : j["changes"]) told += c["text"].get<std::string>() + "\n";
    EXPECT_EQ(told, lines.out);
  }
  const auto changes =
      nlohmann::json::parse(run({"diff", "K.MAP", "OTHER.MAP", "--json"}).out)["changes"];
  std::string kinds;
  for (const auto& c : changes) kinds += c["kind"].get<std::string>() + ",";
  // The fixed records come first: 644 as bytes, then the delay time as a setting. The keys follow
  // by location: the codes of key 15, then one key cap and one codes entry for the pair 24 and 2A,
  // although two keys changed.
  EXPECT_EQ(kinds, "record,setting,codes,key cap,codes,") << changes.dump(1);
  EXPECT_EQ(changes[0]["from_bytes"], nlohmann::json::parse("[11, 0]"));
  EXPECT_EQ(changes[2]["location"], "15");
  EXPECT_EQ(changes[2]["level"], "Shift");
  EXPECT_EQ(changes[2]["to_codes"], nlohmann::json::parse("[31, 44, 32, 44]"));
  // When one file does not load, nothing goes to standard output, not even an empty JSON object.
  EXPECT_EQ(run({"diff", "K.MAP", "SHORT.MAP", "--json"}).out, "");
}

TEST_F(ToolCommands, ImportWithErrorsLeavesTheTargetAlone) {
  ASSERT_EQ(run({"export", "K.MAP", "-o", "K.TXT"}).status, 0);
  std::string text = as_text(read_file("K.TXT"));
  // Two bad lines, one with a code that does not fit in a byte and one with an unknown level. Both
  // must be reported in the same run, so import may not stop at the first.
  text += "key 16 Normal: 999\nkey 17 Nowhere: 1\n";
  write_file("BROKEN.TXT", std::vector<uint8_t>(text.begin(), text.end()));
  // Three bytes that are no setup file, so a write of any kind to OLD.MAP would show in the last
  // check.
  write_file("OLD.MAP", {1, 2, 3});
  const Result r = run({"import", "BROKEN.TXT", "-o", "OLD.MAP"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("BROKEN.TXT: line "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"999\" is not a key code"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("with the level Normal"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("OLD.MAP: not written"), std::string::npos) << r.err;
  EXPECT_EQ(read_file("OLD.MAP"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ToolCommands, ImportWarnsOfWhatCheckWouldFind) {
  ASSERT_EQ(run({"export", "BAD.MAP", "-o", "BAD.TXT"}).status, 0);
  const Result r = run({"import", "BAD.TXT", "-o", "AGAIN.MAP"});
  // A value that check would complain of is only a warning here. Import still writes the file with
  // status 0, so that whatever export could read can be turned back into the same bytes.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("AGAIN.MAP: warning: record 652 (country type)"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file("AGAIN.MAP"), read_file("BAD.MAP"));
}

TEST_F(ToolCommands, ImportIntoAMissingDirectoryFails) {
  ASSERT_EQ(run({"export", "K.MAP", "-o", "K.TXT"}).status, 0);
  const Result r = run({"import", "K.TXT", "-o", "no/such/dir/K.MAP"});
  // The export before succeeded, so this status can only come from the import, and the message has
  // to name the output path rather than K.TXT.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no/such/dir/K.MAP: cannot write: No such file or directory"),
            std::string::npos)
      << r.err;
}

TEST(SetupFileReading, DamagedFilesAreNamedWithTheReason) {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  const std::vector<uint8_t> good = image_bytes(*img);
  std::vector<uint8_t> long_record = good;
  // The first byte of the file is the length of record 0; 27 is one more than the 26 bytes
  // allowed.
  long_record[0] = 27;
  std::vector<uint8_t> no_length(good.begin(), good.end() - 3);  // record 657 is 3 bytes
  const struct {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {{}, "the file ends before record 0 (a setup file holds 658 records)"},
      {no_length, "the file ends before record 657 (a setup file holds 658 records)"},
      {std::vector<uint8_t>(good.begin(), good.end() - 1),
       "the file ends inside record 657 (length 2, 1 data bytes present)"},
      {long_record, "record 0 has the length 27, more than the 26 bytes a record holds"},
  };
  for (const auto& c : cases) {
    // A new result and a new error string for each case, so no text from the case before can
    // satisfy the comparison.
    SetupFile f;
    std::string error;
    EXPECT_FALSE(parse_setup_bytes(c.bytes, f, error));
    EXPECT_EQ(error, c.error);
  }
  std::vector<uint8_t> extra = good;
  // Bytes after the last record are not an error: the parser keeps them in trailing, and
  // setup_bytes puts them back at the end.
  extra.insert(extra.end(), {9, 8});
  SetupFile f;
  std::string error;
  ASSERT_TRUE(parse_setup_bytes(extra, f, error)) << error;
  EXPECT_EQ(f.trailing, (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(setup_bytes(*f.img, f.trailing), extra);
}

}  // namespace
}  // namespace tool
