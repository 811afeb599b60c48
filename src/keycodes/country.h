// The country type dialog and the reference layout pictures of the eight
// national PC keyboards.
#pragma once
#include "image/setup_image.h"
#include "platform/console.h"

class Picture;

// Country types 0..7; their names are the country setting's values
// (image/settings.h).
inline constexpr int kCountries = 8;

// The reference layout of country type `country`; the USA one for types
// above 7.
const Picture& country_picture(int country);

// Clears the screen and draws the reference layout of country type `country`.
void draw_country_layout(Console& con, int country);

// Main menu choice 7: the country type, stored when the dialog is left.
void country_type_dialog(Console& con, SetupImage& img);
