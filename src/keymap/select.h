// The choice of a key cap's locations by the operator.
#pragma once
#include <cstdint>

#include "core/ctx.h"

// Lets the operator type the one, two or four locations of a key cap. 1: the
// key cap is in key_location_buf and key_cap_buf and drawn as selected;
// 27: Esc.
int select_key_location(Ctx& ctx, int count);
