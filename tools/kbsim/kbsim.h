// kbsim, the stand-in for the programmable keyboard at the other end of the
// download: it takes the frames the way the keyboard must take them and
// answers them, with faults on demand.
//
// The keyboard's store and its checks of a frame (KeyboardModel) do not
// depend on the transport; SerialKeyboard turns the bytes of the serial line
// into frames and the verdicts into replies; ConnectorKeyboard does the same
// for the bytes, acknowledges and verdicts of the keyboard connector.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/setup_image.h"

// Reply status bytes (reply bytes 4 and 5).
namespace kb_status {
inline constexpr const char* kAccepted = "00";
inline constexpr const char* kBadCheck = "01";    // check characters do not match
inline constexpr const char* kNotFrame = "02";    // not hex digits, odd length, no "60"
inline constexpr const char* kBadLength = "03";   // length byte disagrees with the text
inline constexpr const char* kOutOfOrder = "04";  // no setup mode, or more than 658 records
inline constexpr const char* kIncomplete = "05";  // end frame before all 658 records
inline constexpr const char* kOnDemand = "09";    // the --error-at fault
}  // namespace kb_status

// Where a transfer stands when a command or frame arrives.
struct Position {
  enum Kind { kSetup, kRecord, kEnd } kind = kSetup;
  int record = 0;
  bool operator==(const Position&) const = default;
};

// Parses "setup", "end" or a record number 0..657. False when it is none.
bool parse_position(std::string_view text, Position& out);

class KeyboardModel {
 public:
  static constexpr int kRecordCount = 658;

  struct Verdict {
    const char* status;  // one of kb_status
    Position at;
  };

  // The enter-setup command: a new transfer starts from record 0.
  void enter_setup();
  // Where the frame `text` (the frame text and its two check characters,
  // without ETX) would land if it is taken.
  Position position_of(std::string_view text) const;
  // Checks the frame and stores its record, or closes the transfer at the
  // end frame. `garble` treats the frame as if a check character had been
  // damaged on the way.
  Verdict take_frame(std::string_view text, bool garble = false);

  int records_received() const { return received_; }
  // True once an end frame has closed a transfer.
  bool ended() const { return ended_; }
  // The records of the last transfer, each as its length byte and data.
  const std::vector<std::vector<uint8_t>>& records() const { return records_; }
  // True when the last transfer brought every record of `slots` (658
  // slots, each its length byte and data) and only those.
  bool received_image(const uint8_t (*slots)[kSlotSize]) const;

 private:
  std::vector<std::vector<uint8_t>> records_;
  int received_ = 0;
  bool in_setup_ = false;
  bool ended_ = false;
};

struct KbsimOptions {
  std::string device;  // empty: a new pseudo-terminal
  std::string out = "received.map";
  std::string expect;
  int baud = 0;  // 0: bytes as fast as the line takes them
  // Faults, each fired the first time its position is reached.
  std::vector<Position> no_reply, error_at, delay_at, split_at, garble_at, hangup_at;
  int delay_ms = 3000;
  int split_ms = 50;
  bool verbose = false;

  // The keyboard connector instead of the serial line.
  bool connector = false;
  bool untranslated = false;  // answers in scan code set 2, as without translation
  int pace_us = 0;            // > 0: each byte on the wire takes this long
  int keyboards = 1;          // transfers to serve before ending
  int idle_ms = 10000;        // end when the program stays away this long
                              // (serial: before it first opens the pseudo-terminal)
  // Connector faults, at the byte `fault_byte` of the frame at the position
  // (hangup_at is shared with the serial side).
  std::vector<Position> error_answer, no_answer, ack_stream, bad_verdict;
  int fault_byte = 0;
  int answer_byte = 0xFE;   // the --error-answer byte
  int verdict_byte = 0x33;  // the --bad-verdict byte
  int ack_ms = 20;          // spacing of the --ack-stream acknowledges
};

// The PS/2 time of one byte with --pace: 11 bits at about 11 kHz.
inline constexpr int kPs2ByteUs = 1000;

// What the simulator does in answer to the bytes received so far.
struct KbAction {
  std::vector<uint8_t> reply;  // empty: no reply
  int delay_ms = 0;            // before the reply
  size_t split_after = 0;      // > 0: pause after this many reply bytes
  int split_ms = 0;
  bool hangup = false;  // close the line instead of answering
  std::string note;     // for the log
};

class SerialKeyboard {
 public:
  explicit SerialKeyboard(const KbsimOptions& opt) : opt_(opt) {}
  // Takes one received byte; returns an action when a command or frame is
  // complete.
  bool feed(uint8_t byte, KbAction& action);
  const KeyboardModel& model() const { return model_; }

 private:
  bool fault(std::vector<Position>& fired, const std::vector<Position>& wanted, Position at);
  void answer(char kind, int number, const char* status, Position at, KbAction& action);

  const KbsimOptions& opt_;
  KeyboardModel model_;
  std::string frame_;
  bool in_frame_ = false;
  int zeros_ = 0;
  std::vector<Position> fired_no_reply_, fired_error_, fired_delay_, fired_split_, fired_garble_,
      fired_hangup_;
};

// What the simulator sends in answer to one byte on the keyboard connector.
struct KbdAction {
  std::vector<uint8_t> bytes;
  bool ack_stream = false;  // keep acknowledging until the next byte
  bool hangup = false;
  std::string note;
};

// The keyboard side of the connector: every byte, the enter-setup byte 0x88
// included, is answered by 0xFA and a byte-accepted answer; a frame's ETX is
// followed by the verdict, accepted or 0x30 plus the status digit of the
// check that failed. The frames are checked and stored by KeyboardModel.
class ConnectorKeyboard {
 public:
  explicit ConnectorKeyboard(const KbsimOptions& opt) : opt_(opt) {}
  KbdAction feed(uint8_t byte);
  const KeyboardModel& model() const { return model_; }
  // Set once per end frame that closed a transfer; the caller clears it.
  bool transfer_ended = false;

 private:
  bool fault(std::vector<Position>& fired, const std::vector<Position>& wanted, Position at);
  uint8_t byte_ok() const { return opt_.untranslated ? 0x1C : 0x1E; }
  uint8_t frame_ok() const { return opt_.untranslated ? 0x0E : 0x29; }

  const KbsimOptions& opt_;
  KeyboardModel model_;
  std::string frame_;
  std::vector<Position> fired_error_, fired_no_answer_, fired_stream_, fired_verdict_,
      fired_hangup_;
};

// The program: parses argv, serves one connection, writes the image.
// Exit status 0 image received (and equal to --expect), 1 no complete image
// or a difference, 2 usage or device error.
int kbsim_main(int argc, char** argv);
