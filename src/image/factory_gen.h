// Builds the factory setup image from its readable description
// (data/factory.txt); the generator program writes it as DEFAULT.MAP.
#pragma once
#include <cstdint>
#include <string>

#include "image/setup_image.h"

// Lines of the description (# starts a comment):
//   key LL n n ...        location LL (hex) sends key numbers n (decimal) at Normal
//   setting R TT VV       settings record R: type TT, value VV (hex)
//   list R TT             key code list record R with record type TT, no codes
//   raw R b b ...         record R holds the bytes b (hex) after its length byte
// Every key location not named is a single key cap with no codes at any level.
// Returns false and sets `error` (with the line number) on a bad line.
bool build_factory_image(const std::string& text, uint8_t (*records)[kSlotSize],
                         std::string& error);
