// Where the physical-key capture gets its set-1 scan code bytes from. A
// source is started when key-press entry begins and stopped when it ends;
// while it runs it owns the keyboard input, and it gives back whatever it
// changed (keyboard mode, terminal modes, protocol flags) when it stops,
// when the program ends and on the fatal signals.
//
// A source that sees characters rather than key presses (an ordinary
// terminal) gives no scan codes: it hands out what was typed, and the
// capture decides which keys of the selected country's keyboard that was.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct LockState {
  bool num = false;
  bool caps = false;
  bool scroll = false;
};

// One thing typed on a source that sees characters: a character, or a named
// key by its Linux key code, with the modifiers the terminal reported with
// it (set1::kShift, kAlt, kCtrl).
struct TypedKey {
  char32_t ch = 0;  // 0 for a named key
  int keycode = 0;
  int mods = 0;
  bool operator==(const TypedKey&) const = default;
};

class ScanSource {
 public:
  virtual ~ScanSource() = default;
  // A short name for the screen and the documentation ("vt", "kitty", ...).
  virtual const char* name() const = 0;
  // Takes the keyboard input; false when this source cannot run here.
  virtual bool start() = 0;
  // Gives everything back; safe to call twice and without start().
  virtual void stop() = 0;
  // Waits up to `timeout_ms` for input and puts the set-1 bytes it stands
  // for into `out` (at most `cap`). Returns how many; 0 when none came.
  virtual int poll(uint8_t* out, int cap, int timeout_ms) = 0;
  // As poll, for a source that reads several keyboards: the bytes handed
  // out all come from one of them, `*device` (0 for a source that cannot
  // tell keyboards apart).
  virtual int poll_from(uint8_t* out, int cap, int timeout_ms, int* device) {
    *device = 0;
    return poll(out, cap, timeout_ms);
  }
  // The name of a keyboard poll_from named; empty when the source has none.
  virtual std::string device_name(int /*device*/) const { return {}; }
  // True for a source that sees characters: the capture calls poll_typed
  // in place of poll.
  virtual bool sees_characters() const { return false; }
  // Waits up to `timeout_ms` and puts what was typed, in order, into `out`
  // (at most `cap`). Returns how many; 0 when nothing came.
  virtual int poll_typed(TypedKey* /*out*/, int /*cap*/, int /*timeout_ms*/) { return 0; }
  // The Num, Caps and Scroll Lock state when the source started; false when
  // the source cannot tell (the capture then keeps the state it had).
  virtual bool initial_locks(LockState* /*out*/) const { return false; }
  // The key that stands in for Num Lock when the source cannot see Num Lock
  // itself (for example "Ctrl+N"); nullptr when Num Lock works.
  virtual const char* toggle_key() const { return nullptr; }
};

// Makes the source for one capture; the program wires the real one.
class ScanSourceFactory {
 public:
  virtual ~ScanSourceFactory() = default;
  // A started source; never null (the last resort always starts).
  virtual std::unique_ptr<ScanSource> open() = 0;
};
