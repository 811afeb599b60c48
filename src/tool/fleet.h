// Unattended download of one image into many keyboards at once: each port
// with its own line, reply state and retries, so that a slow or failing
// keyboard holds up no other. A worker thread runs one port's transfer at a
// time and sleeps in it until a reply, a deadline or a stop; there are as
// many workers as ports may be open at once, and the ports beyond wait for
// a free one. Each transfer is the one the download dialog runs
// (download/serial_transfer.h, connector_transfer.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/setup_image.h"
#include "platform/serial.h"

namespace tool {

// How a transfer is run. The bounds default to the interactive download's.
struct FleetOptions {
  FleetOptions();
  // A failed transfer starts again from the enter-setup step this many times.
  int retries = 2;
  int reply_timeout_ms;  // counted from the moment the bytes have left the PC
  int send_timeout_ms;   // handing one command or frame to the line
  // How often a wait looks at the stop request where it cannot be woken
  // by it (the fleet's waits are: they sleep until a reply or a stop).
  int poll_slice_ms;
  // Before a retry, late answers of the failed attempt are listened for and
  // dropped for this long, so that none is taken as the next reply.
  int settle_ms = 250;
  // Then a serial device that went away (and has not been opened since) is
  // waited for this long to come back: it is tried every wait_poll_ms until
  // it opens. 0: not waited for.
  int wait_port_ms = 5000;
  int wait_poll_ms = 100;
  // A warning (a step the keyboard did not confirm, which the transfer goes
  // on after as the editor's does) fails the transfer instead, and is retried.
  bool strict = false;
  // Only open each port and let it go again: no byte is sent.
  bool dry_run = false;
  // Ports open at once; the others wait, in order, until one is done.
  // 0: every port at once.
  size_t max_open = 0;
};

// What one port holds open while its transfer runs: the line, the owner's
// end of its guard, and the guard's second end while it starts.
inline constexpr int kDescriptorsPerPort = 3;
// Descriptors kept free for everything else (files, the terminal).
inline constexpr int kDescriptorsSpare = 4;

// How many ports the descriptor limit lets be open at once, after raising
// the soft limit towards the hard one as far as `ports` need it.
struct PortRoom {
  size_t at_once = 0;       // 0: not even one
  unsigned long limit = 0;  // the soft limit now
  bool raised = false;
  int in_use = 0;  // descriptors open before the download
};
PortRoom room_for_ports(size_t ports);

// Where a port stands; its worker is the only writer.
enum class PortState : int {
  kWaiting,
  kOpening,
  kEnterSetup,
  kSending,
  kEndFrame,
  kSettling,        // before a retry
  kAwaitingDevice,  // before a retry, for a device that went away
  kOk,
  kFailed,
  kStopped,
};
const char* state_name(PortState s);

struct TransferFailure {
  enum class Kind {
    kNone,
    kNoReply,
    kErrorReply,
    kPortError,
    kStopped,
    kStrayReply
  } kind = Kind::kNone;
  // Which step: -1 the enter-setup command, 0..657 a record, 658 the end
  // frame; for a port error before anything was sent (the open) also -1.
  int record = -1;
  bool at_open = false;
  std::string reply;   // an error reply or a stray one, as printable text
  std::string reason;  // a port error: the device and the system's reason
  // A port error of a serial device that went away during the step (hung
  // up, unplugged, a read or write error); `device` is its path.
  bool went_away = false;
  std::string device;
  // Of a device that went away and was retried: whether a later attempt
  // opened it again (unknown while none has tried); when it did not, why
  // the last open failed.
  std::optional<bool> came_back;
  std::string reopen;
  // A failure that trying again cannot mend (no permission to open the
  // device, not a serial device): it is not retried.
  bool lasting = false;
};
// "no reply at record 100", "error reply \"R00509\" at record 5",
// "stray reply \"R00000\" at record 1",
// "cannot open /dev/ttyS9: No such file or directory", "stopped at record 12",
// "/dev/ttyUSB0: the device went away at record 212 (the line was hung up)",
// followed by " and did not come back (cannot open /dev/ttyUSB0: No such
// file or directory)" when the retries could not open it again.
std::string failure_text(const TransferFailure& f);
// A step the transfer went on after: "the keyboard refused record 657
// (\"error code 2 --- 33\")", "the keyboard did not answer the end frame".
std::string warning_text(const TransferFailure& w);
// The kind as a word for scripts: "no-reply", "error-reply", "port-error",
// "stopped", "stray-reply".
const char* failure_kind_name(TransferFailure::Kind k);

struct PortResult {
  std::string device;
  bool ok = false;                       // loaded; also with warnings unless strict
  int records = 0;                       // records the keyboard accepted in the last attempt
  int attempts = 0;                      // transfers started
  TransferFailure failure;               // why it ended, when not ok
  std::vector<TransferFailure> retried;  // failures that were retried
  // When ok: the steps the keyboard did not confirm and the transfer went on
  // after (a refused or unanswered end frame, the connector's last two
  // records). Not strict, they leave the keyboard loaded as the editor does.
  std::vector<TransferFailure> warnings;
  // The answer to the end frame: accepted, "no reply", or the error reply.
  std::string end_frame = "accepted";
  // A dry run: the port opened and was let go again.
  bool dry_run = false;
  // It started only once another port was done (FleetOptions::max_open).
  bool waited = false;
};

// A --port that names the keyboard connector: "connector" (the one of
// $SETUP161_KBD, else serio0), "connector:NAME" (a serio port, or a device
// path used directly) or a /dev/serio_raw device. `kbd` gets what the
// connector layer is to take; empty for the default.
bool connector_target(const std::string& port, std::string& kbd);

// The device a serial --port opens: "COM1" and "COM2" (in either case) are
// the editor's COM ports (SETUP161_COM1 / SETUP161_COM2, else /dev/ttyS0 and
// /dev/ttyS1); anything else is the device path itself.
std::string serial_device(const std::string& port);

// Why two --port names lead to one keyboard, or empty when they do not:
// compared by the device they open (the resolved path, then the device
// node's device and inode, then the character device itself). Connector
// names without a device compare by the serio port they take.
std::string same_keyboard(const std::string& a, const std::string& b);

// The first --port that leads to the keyboard of an earlier one, as
// same_keyboard compares them (each name resolved once): `second` and the
// earliest `first` it meets, `why` empty when the names are equal.
struct SameKeyboard {
  size_t first = 0, second = 0;
  std::string why;
};
std::optional<SameKeyboard> find_same_keyboard(const std::vector<std::string>& ports);

// Bytes a keyboard sent, fit for a terminal and for JSON: printable ASCII
// kept, ETX dropped, anything else as \xNN.
std::string printable_reply(const uint8_t* bytes, int n);

// The live view of one port for the progress display.
struct PortProgress {
  std::atomic<int> state{static_cast<int>(PortState::kWaiting)};
  std::atomic<int> records{0};
  std::atomic<int> attempt{0};
};

// Loads `records` (records 0..657 of an image, copied at construction) into
// the keyboard on each device, in parallel.
class Fleet {
 public:
  Fleet(std::vector<std::string> devices, const uint8_t (*records)[kSlotSize],
        const FleetOptions& opt = {});
  ~Fleet();  // stops and joins what still runs
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // Opens the serial ports of the first turn as start() does, and says for
  // each port why it did not open (empty: it did, or it is no serial port),
  // so that a caller can refuse before anything is sent. start() goes on
  // with the lines opened here.
  std::vector<std::string> open_first();
  void start();
  // Asks every transfer to stop: each wakes at once and closes its port;
  // ports that have not started are not.
  void stop();
  bool done() const;
  // Turns readable once every transfer has ended, so that a waiter can
  // sleep until then; -1 when there is none (then done() is to be asked).
  int done_fd() const { return done_fd_; }
  // Waits for every transfer and returns the outcomes in device order.
  std::vector<PortResult> join();

  size_t size() const { return ports_.size(); }
  const std::string& device(size_t i) const { return ports_[i]->device; }
  const PortProgress& progress(size_t i) const { return ports_[i]->progress; }

 private:
  struct Port {
    explicit Port(std::string d) : device(std::move(d)) {}
    const std::string device;
    PortProgress progress;
    PortResult result;
    std::atomic<bool> finished{false};
    // Opened before the workers started (see start()).
    std::unique_ptr<SerialLine> opened;
  };
  struct Image {
    uint8_t rec[kRecords][kSlotSize];
  };
  // Takes the next port that has not started until none is left.
  void work(size_t workers);

  std::vector<std::unique_ptr<Port>> ports_;
  std::unique_ptr<Image> image_;
  FleetOptions opt_;
  std::atomic<bool> stop_{false};
  // Readable once stopped: every wait watches it.
  int stop_fd_ = -1;
  int done_fd_ = -1;
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> finished_{0};
};

// The transfer on one device (a serial port or the keyboard connector),
// start to end with its retries, on the calling thread.
// `stop_fd` (or -1) turns readable once `stop` is set. `opened`, when not
// null, is the serial device opened already, used for the first attempt.
PortResult transfer_port(const std::string& device, const uint8_t (*records)[kSlotSize],
                         const FleetOptions& opt, PortProgress& progress,
                         const std::atomic<bool>& stop, int stop_fd = -1,
                         std::unique_ptr<SerialLine> opened = nullptr);

}  // namespace tool
