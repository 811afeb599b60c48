#include "tool/form_words.h"

#include "image/records.h"
#include "tool/records_view.h"

namespace tool {

const std::vector<SettingSyntax>& setting_syntax() {
  static const std::vector<SettingSyntax> kSyntax = {
      {"country", rec::kCountry, {kCountryNames, kCountryNames + 8}},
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
    {"barcode-header", rec::kBcrHeader}, {"barcode-suffix", rec::kBcrSuffix},
    {"msr-header", rec::kMsrHeader},     {"msr-separator", rec::kMsrSeparator},
    {"msr-suffix", rec::kMsrSuffix},
};

const OptionSyntax kOptionSyntax[5] = {
    {"send-first-char", 0x10, false},
    {"send-check-digit", 0x08, true},
    {"check-digit-verification", 0x40, true},
    {"code39-full-ascii", 0x20, false},
    {"supplemental", 0x80, true},
};

}  // namespace tool
