// A captured key as a short text, so that test tables and their failures
// read as what the operator did: "key 31", "number 65", "done", "typed 48 Ctrl".
#pragma once
#include <string>

#include "keycodes/capture.h"

inline std::string captured_key_text(const CapturedKey& k) {
  using Kind = CapturedKey::Kind;
  switch (k.kind) {
    case Kind::kKey:
      return "key " + std::to_string(k.value);
    case Kind::kNumber:
      return "number " + std::to_string(k.value);
    case Kind::kDone:
      return "done";
    case Kind::kDeleteLast:
      return "delete last";
    case Kind::kCancel:
      return "cancel";
    case Kind::kTyped:
      return "typed " + std::to_string(k.chord.key) + (k.chord.shift ? " Shift" : "") +
             (k.chord.ctrl ? " Ctrl" : "") + (k.chord.alt ? " Alt" : "");
  }
  return "?";
}
