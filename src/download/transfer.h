// What the serial and the connector transfer share: the steps of a
// transfer, how the keyboard answered one of them, and the hooks through
// which the download dialog or the unattended download follows and steers
// a transfer. Nothing here draws or reads the PC keyboard.
#pragma once
#include <functional>
#include <string>
#include <vector>

// How one command or frame ended.
enum class Answer {
  kAccepted,
  kNoReply,     // nothing within the bound
  kErrorReply,  // the keyboard refused it
  kPortError,   // the line or the device failed, or could not be opened
  kStopped,     // the stop check said so
  kStrayReply,  // bytes came while no reply was awaited: the replies are out
                // of step with the frames (serial)
};

// The steps of one transfer, in order: the line opened or the keyboard
// taken, the enter-setup step, the records, the end frame.
enum class Phase { kOpen, kEnterSetup, kRecord, kEndFrame };

struct TransferStep {
  Phase phase = Phase::kOpen;
  int record = 0;  // the record of a kRecord step
};

// One step and how it ended.
struct StepAnswer {
  TransferStep step;
  Answer answer = Answer::kAccepted;
  // What the keyboard said. Serial: the bytes of an error reply, ETX
  // included, or the stray bytes. Connector: the message of a failed
  // exchange as the screen shows it ("\n\r ---- error code 2 --- 33");
  // empty for no answer.
  std::string message;
  // The line's or the device's reason for a failure (one line naming the
  // device), empty when the device itself did not fail.
  std::string reason;
  // The device went away during the step (hung up, unplugged, a read or
  // write error): it must be opened again. `device` is its path then.
  bool gone = false;
  std::string device{};
};

struct TransferHooks {
  // At the start of every attempt, before its enter-setup step.
  std::function<void()> attempt_started;
  // Before every step.
  std::function<void(const TransferStep&)> step_started;
  // After every step that was not accepted, also those the transfer goes on
  // after (see each transfer's rules).
  std::function<void(const StepAnswer&)> not_accepted;
  // After a failure that ends the attempt: true tries again, a failed open
  // or enter-setup step with that step, any other failure with a new
  // attempt from the beginning. Empty: the transfer ends with the failure.
  std::function<bool(const StepAnswer&)> retry;

  // How a transfer calls them: a hook that is not set is not called.
  void begin_attempt() const {
    if (attempt_started) attempt_started();
  }
  void begin(const TransferStep& step) const {
    if (step_started) step_started(step);
  }
  void tell(const StepAnswer& a) const {
    if (not_accepted) not_accepted(a);
  }
  bool try_again(const StepAnswer& a) const { return retry && retry(a); }
};

struct TransferResult {
  // Every record went, and the end frame after them.
  bool done = false;
  // When not done: the step that ended the transfer.
  StepAnswer failure;
  // When done: the end frame's answer, which does not change the outcome.
  StepAnswer end_frame;
  // When done: the steps that were not accepted and that the transfer went
  // on after all the same (the connector's last two records).
  std::vector<StepAnswer> passed_over;
  // The records the keyboard accepted in the last attempt.
  int records = 0;
};

// What a transfer that counts as done went on after without the keyboard's
// confirmation: "refused the end frame", "did not answer record 656", ...
// joined by ", "; empty when the keyboard confirmed every step.
std::string unconfirmed_steps(const TransferResult& r);
