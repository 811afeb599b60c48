// The choice of a key cap's locations by the operator.
#pragma once
#include <optional>

#include "image/records.h"
#include "keymap/keymap_state.h"
#include "platform/console.h"

// Lets the operator type the one, two or four locations of a key cap on the
// picture of `km`. The key cap, drawn as selected; nothing on Esc.
std::optional<KeyCap> choose_key_cap(Console& con, SetupImage& img, KeymapState& km, int count);
