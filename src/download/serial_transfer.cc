/*
 * Runs a transfer as two nested loops: each round of the outer one is an attempt, and the inner
 * one repeats the open and the enter-setup step until the keyboard takes it or gives no answer.
 * Each result becomes a StepAnswer through answer_of, is told to the hooks when it is not an
 * acceptance, and then either ends the transfer or starts a retry. All steps share one
 * SerialSession, so what a reply or an error left there is copied out before the next exchange.
 */
#include "download/serial_transfer.h"

#include "download/frame.h"

namespace {

// How a step ended, with what the keyboard said or the line's reason.
StepAnswer answer_of(const SerialLine* line, const SerialSession& s, TransferStep step, Answer a) {
  StepAnswer r{step, a, {}, {}};
  if (a == Answer::kErrorReply) {
    r.message.assign(reinterpret_cast<const char*>(s.reply.bytes), s.reply.size);
  }
  if (a == Answer::kStrayReply) {
    r.message = s.reply.stray;
    r.reason = (line ? line->path() : std::string("the line")) +
               ": a reply came that answers no frame (the keyboard is out of step)";
  }
  if (a == Answer::kPortError) {
    r.reason = s.error;
    if (line && line->gone()) {
      r.gone = true;
      r.device = line->path();
    }
  }
  return r;
}

StepAnswer exchange(SerialLine* line, SerialSession& s, TransferStep step, const uint8_t* bytes,
                    size_t n) {
  StepAnswer a = answer_of(line, s, step, serial_exchange(line, s, bytes, n));
  // The bytes are in the message by now; left here they could turn up again in a later step's
  // answer.
  s.reply.stray.clear();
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
    // Counts for this attempt only: a retry after record 212 starts again at 0.
    result.records = 0;
    SerialLine* line = nullptr;
    // The enter-setup step, with the open before it, until it passes.
    for (;;) {
      hooks.begin({Phase::kOpen});
      std::string error;
      line = open(error);
      StepAnswer a;
      if (line) {
        const TransferStep setup{Phase::kEnterSetup};
        a = answer_of(line, session, setup, serial_drop_input(line, session));
        if (a.answer == Answer::kAccepted) {
          hooks.begin(setup);
          a = exchange(line, session, setup, kSerialEnterSetup, sizeof kSerialEnterSetup);
          // A slow keyboard's answer is its own, not record 0's.
          if (a.answer == Answer::kNoReply) {
            a = answer_of(line, session, setup, serial_late_reply(line, session));
          }
        }
        if (a.answer == Answer::kAccepted) break;
      } else {
        session.error = error;
        a = {{Phase::kOpen}, Answer::kPortError, {}, error};
      }
      hooks.tell(a);
      // A keyboard that does not answer the enter-setup command still takes
      // the records.
      if (a.answer == Answer::kNoReply) break;
      // Going round here opens the line again without begin_attempt. A stop also arrives here, so
      // the retry hook decides on it too.
      if (!hooks.try_again(a)) return ended_by(a);
    }
    bool retried = false;
    for (int r = 0; r < count && !retried; ++r) {
      const TransferStep step{Phase::kRecord, r};
      hooks.begin(step);
      const Frame f = record_frame(records[r]);
      const StepAnswer a = exchange(line, session, step, f.bytes, f.size);
      if (a.answer == Answer::kAccepted) {
        result.records = r + 1;
        continue;
      }
      hooks.tell(a);
      if (!hooks.try_again(a)) return ended_by(a);
      // Leaves the record loop through its condition; a plain continue would go on to the next
      // record.
      retried = true;
    }
    // A new attempt sends the records again from record 0.
    if (retried) continue;
    const TransferStep end{Phase::kEndFrame, count};
    hooks.begin(end);
    const Frame f = text_frame(kEndFrameText);
    StepAnswer a = exchange(line, session, end, f.bytes, f.size);
    if (a.answer == Answer::kNoReply) {
      a = answer_of(line, session, end, serial_late_reply(line, session));
    }
    if (a.answer == Answer::kAccepted || a.answer == Answer::kErrorReply) {
      // One reply too many after the last one: every frame was judged by
      // another frame's reply.
      const Answer q = serial_quiet(line, session, serial_end_quiet_ms(session));
      if (q == Answer::kStrayReply || q == Answer::kPortError) {
        a = answer_of(line, session, end, q);
        session.reply.stray.clear();
      }
    }
    if (a.answer != Answer::kAccepted) hooks.tell(a);
    // A refusal, silence or a stop falls through to done.
    if (a.answer == Answer::kPortError || a.answer == Answer::kStrayReply) {
      if (!hooks.try_again(a)) return ended_by(a);
      continue;
    }
    result.end_frame = a;
    result.done = true;
    return result;
  }
}

std::string went_away_text(const std::string& device, const std::string& where,
                           const std::string& reason) {
  std::string why = reason;
  // The rfind at position 0 is a starts-with test. With device "ttyX", "ttyX: hung up" loses 4 + 2
  // characters and becomes "hung up".
  if (why.rfind(device + ": ", 0) == 0) why.erase(0, device.size() + 2);
  std::string s = device + ": the device went away " + where;
  if (!why.empty()) s += " (" + why + ")";
  return s;
}
