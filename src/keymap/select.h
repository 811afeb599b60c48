// The choice of a key cap's locations by the operator.
#pragma once
#include <optional>

#include "image/records.h"
#include "keymap/edits.h"
#include "keymap/keymap_state.h"
#include "platform/console.h"

// Lets the operator type the one, two or four locations of a key cap on the
// picture of `km`. The key cap, drawn as selected; nothing on Esc. A
// programmed location the operator agrees to delete is deleted at once, as
// a step of `history`.
std::optional<KeyCap> choose_key_cap(Console& con, SetupImage& img, EditHistory& history,
                                     KeymapState& km, int count);
