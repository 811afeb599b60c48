/*
 * Builds the lookup tables that tie the words of the text form to record numbers. Settings come as
 * a vector with their value names, key code lists as a plain array.
 */
#include "tool/form_words.h"

#include "image/records.h"
#include "keycodes/country.h"
#include "tool/records_view.h"

namespace tool {

const std::vector<SettingSyntax>& setting_syntax() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Empty braces mean the setting has no value names here.
  static const std::vector<SettingSyntax> kSyntax = {
      {"country", rec::kCountry, {kCountryNames, kCountryNames + kCountries}},
      {"delay-time", rec::kDelayTime, {}},
      {"null-code-delay", rec::kNullDelay, {}},
      {"repeat", rec::kRepeat, {"off", "on"}},
      {"tracks", rec::kTracks, {kTrackNames, kTrackNames + 7}},
      {"sequence", rec::kSequence, {kSequenceNames, kSequenceNames + 6}},
      {"strip-sentinels", rec::kStrip, {"no", "yes"}},
  };
  return kSyntax;
}

const ListSyntax kListSyntax[5] = {
    {"barcode-header", rec::kBarCodeHeader},  {"barcode-suffix", rec::kBarCodeSuffix},
    {"msr-header", rec::kStripeReaderHeader}, {"msr-separator", rec::kStripeReaderSeparator},
    {"msr-suffix", rec::kStripeReaderSuffix},
};

}  // namespace tool
