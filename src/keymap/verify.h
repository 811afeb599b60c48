// Verifying a programmed keyboard by pressing its keys: the presses and
// releases the PC sees are cut into keys where the keyboard pauses, turned
// back into key code lists and compared with what every key cap holds at
// every level. One rule for every front end (the page, the terminal).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/setup_image.h"

// One press or release of a PC key, by key number, at a time in ms.
struct KeyEvent {
  int64_t ms = 0;
  uint8_t key = 0;
  bool press = true;
};

// Between two codes of one key's list the keyboard waits the delay time
// (record 651), and a null code is a code of its own that adds the Null
// Code delay (record 655): the longest pause within a key is that of the
// longest run of null codes in any list, and a key ends after a pause this
// margin longer (the PC's own latency). An operator's pace between keys is
// far slower.
inline constexpr int kPauseMarginMs = 150;
int pause_between_keys_ms(const SetupImage& img);

// A key cap (by its first location) at one level: what pressing it should
// make the PC receive, in the form the comparison uses.
struct VerifyTarget {
  int location = 0;             // 1..161, the key cap's first member
  int level = 0;                // 0..3
  std::vector<uint8_t> codes;   // the stored list as it is
  std::vector<uint8_t> played;  // what arrives: empty when it cannot be seen
  bool verified = false;
  bool ambiguous = false;  // another target plays the same
};

// One key as it arrived.
struct VerifyArrival {
  std::vector<uint8_t> codes;  // as a key code list
  std::vector<int> matches;    // indexes of the targets it matches
  int counted = -1;            // the target it verified, -1 for none
};

struct VerifyResult {
  std::vector<VerifyTarget> targets;  // every programmed key cap and level
  std::vector<VerifyArrival> keys;    // every key completed so far
  bool pending = false;               // a key is still arriving
  int verifiable = 0;                 // targets with a played list
  int verified = 0;
};

// The comparison form of a key code list: null codes dropped (they only
// pause), a hex list read as the keys its scan codes press and release,
// every modifier still held at the end released there, and the releases
// that end the list in key number order (the keyboard lets go of them
// together). Empty when the list makes the PC receive nothing or cannot be
// read back: a hex list with a code no PC key has, or that leaves a key
// down.
std::vector<uint8_t> played_codes(const std::vector<uint8_t>& codes);

// The keys the events make, cut where the keyboard paused longer than
// pause_ms before a press. A release of a key that is not down (pressed
// before verifying started) is dropped. The last key is complete once
// `now_ms` lies more than pause_ms after its last event and no key is down.
std::vector<std::vector<uint8_t>> cut_keys(const std::vector<KeyEvent>& events, int pause_ms,
                                           int64_t now_ms, bool* pending);

// The whole verification of `events` against `img`, as of `now_ms`.
VerifyResult verify_keys(const SetupImage& img, const std::vector<KeyEvent>& events,
                         int64_t now_ms);

// "N of M programmed keys verified".
std::string verified_counter(const VerifyResult& r);
