#include "download/serial_transfer.h"

#include "download/frame.h"

namespace {

// One step's exchange and what it ended with.
StepAnswer exchange(SerialLine* line, SerialSession& s, TransferStep step, const uint8_t* bytes,
                    size_t n) {
  StepAnswer a{step, serial_exchange(line, s, bytes, n), {}, {}};
  if (a.answer == Answer::kErrorReply) {
    a.message.assign(reinterpret_cast<const char*>(s.reply.bytes), s.reply.size);
  }
  if (a.answer == Answer::kPortError) a.reason = s.error;
  return a;
}

}  // namespace

TransferResult serial_transfer(const SerialOpen& open, SerialSession& session,
                               const uint8_t (*records)[kSlotSize], int count,
                               const TransferHooks& hooks) {
  TransferResult result;
  auto ended_by = [&](const StepAnswer& a) {
    result.failure = a;
    return result;
  };
  for (;;) {
    hooks.begin_attempt();
    SerialLine* line = nullptr;
    // The enter-setup step, with the open before it, until it passes.
    for (;;) {
      hooks.begin({Phase::kOpen});
      std::string error;
      line = open(error);
      StepAnswer a;
      if (line) {
        hooks.begin({Phase::kEnterSetup});
        a = exchange(line, session, {Phase::kEnterSetup}, kSerialEnterSetup,
                     sizeof kSerialEnterSetup);
        if (a.answer == Answer::kAccepted) break;
      } else {
        session.error = error;
        a = {{Phase::kOpen}, Answer::kPortError, {}, error};
      }
      hooks.tell(a);
      // A keyboard that does not answer the enter-setup command still takes
      // the records.
      if (a.answer == Answer::kNoReply) break;
      if (!hooks.try_again(a)) return ended_by(a);
    }
    bool retried = false;
    for (int r = 0; r < count && !retried; ++r) {
      const TransferStep step{Phase::kRecord, r};
      hooks.begin(step);
      const Frame f = record_frame(records[r]);
      const StepAnswer a = exchange(line, session, step, f.bytes, f.size);
      if (a.answer == Answer::kAccepted) continue;
      hooks.tell(a);
      if (!hooks.try_again(a)) return ended_by(a);
      retried = true;
    }
    // A new attempt sends the records again from record 0.
    if (retried) continue;
    const TransferStep end{Phase::kEndFrame, count};
    hooks.begin(end);
    const Frame f = text_frame(kEndFrameText);
    result.end_frame = exchange(line, session, end, f.bytes, f.size);
    if (result.end_frame.answer != Answer::kAccepted) hooks.tell(result.end_frame);
    result.done = true;
    return result;
  }
}
