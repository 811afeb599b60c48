// The words of the text and JSON forms beyond the settings table's own
// (image/settings.h), so that both forms name them alike.
#pragma once

namespace tool {

// The low three bits of the bar code option byte, which no option uses.
inline constexpr const char* kUnusedBitsWord = "unused-bits";

}  // namespace tool
