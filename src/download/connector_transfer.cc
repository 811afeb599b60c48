#include "download/connector_transfer.h"

#include <string>
#include <utility>

namespace {

bool stopping(const ConnectorPort& port) {
  return port.stop && port.stop();
}

// How a step ended; the device's reason moves from the port into it.
StepAnswer answer_of(ConnectorPort& port, TransferStep step, Answer a, std::string message) {
  StepAnswer s{step, a, std::move(message), std::move(port.error)};
  port.error.clear();
  return s;
}

}  // namespace

TransferResult connector_transfer(ConnectorPort& port, const uint8_t (*records)[kSlotSize],
                                  int count, const TransferHooks& hooks) {
  TransferResult result;
  auto ended_by = [&](const StepAnswer& a) {
    connector_give_back(port);
    result.failure = a;
    return result;
  };
  // The take before an enter-setup step; its failure is told at once.
  StepAnswer taken;
  auto take = [&] {
    hooks.begin({Phase::kOpen});
    taken = {{Phase::kOpen}, Answer::kAccepted, {}, {}};
    if (connector_take(port)) return;
    taken = answer_of(port, {Phase::kOpen}, Answer::kPortError, {});
    hooks.tell(taken);
  };
  port.error.clear();
  std::string message;
  for (;;) {
    take();
    hooks.begin_attempt();
    // The enter-setup step, with the take before it, until it passes.
    for (;;) {
      StepAnswer a = taken;
      if (a.answer == Answer::kAccepted) {
        hooks.begin({Phase::kEnterSetup});
        const Answer r = connector_send_byte(port, kbd::kEnterSetup, message);
        if (r == Answer::kAccepted) break;
        a = answer_of(port, {Phase::kEnterSetup}, r, message);
        hooks.tell(a);
      }
      connector_give_back(port);
      if (!hooks.try_again(a)) return ended_by(a);
      take();
    }
    bool retried = false;
    result.records = 0;
    result.passed_over.clear();
    for (int r = 0; r < count && !retried; ++r) {
      const TransferStep step{Phase::kRecord, r};
      Answer got = Answer::kStopped;
      message.clear();
      if (!stopping(port)) {
        hooks.begin(step);
        got = connector_send_frame(port, record_frame(records[r]), message);
        if (got == Answer::kAccepted) {
          result.records = r + 1;
          continue;
        }
      }
      const StepAnswer a = answer_of(port, step, got, message);
      hooks.tell(a);
      // The last two records are passed over when the keyboard refused them
      // or was silent; a keyboard that went away has nothing more.
      if (r >= count - 2 && (got == Answer::kErrorReply || got == Answer::kNoReply)) {
        result.passed_over.push_back(a);
        break;
      }
      connector_give_back(port);
      if (!hooks.try_again(a)) return ended_by(a);
      retried = true;
    }
    // A new attempt sends the records again from record 0.
    if (retried) continue;
    const TransferStep end{Phase::kEndFrame, count};
    Answer got = Answer::kStopped;
    message.clear();
    if (!stopping(port)) {
      hooks.begin(end);
      got = connector_send_frame(port, text_frame(kEndFrameText), message);
    }
    const StepAnswer a = answer_of(port, end, got, message);
    if (got != Answer::kAccepted) hooks.tell(a);
    connector_give_back(port);
    if (got == Answer::kPortError) {
      if (!hooks.try_again(a)) return ended_by(a);
      continue;
    }
    result.end_frame = a;
    result.done = true;
    return result;
  }
}
