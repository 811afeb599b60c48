#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The device failures of the download and the save box's failure as the
// bottom row shows them: the reason and the advice always end whole, and
// the path keeps its own end, whatever it is called.
TEST(FitMessage, ARowTwentyFiveMessageLosesOnlyThePathsBeginning) {
  const std::string denied = ": Permission denied (join group dialout)";
  // The longest names the documentation shows: by-id names of USB adapters
  // and by-path names (with colons of their own), and one far beyond them.
  const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string by_path = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4.3:1.0-port0";
  const std::string huge = "/dev/" + std::string(4000, 'x') + "-port0";
  const std::string save_path = "/home/shop/keyboards/counter-3/" + std::string(30, 'k') + ".MAP";
  struct Case {
    std::string text;
    std::string before;  // what stays in front of the shortened path
    std::string after;   // the path's end and what follows it
  };
  const Case cases[] = {
      {"cannot open " + by_id + denied, "cannot open ...", "-if00-port0" + denied},
      {"cannot open " + by_path + denied, "cannot open ...", ":1.0-port0" + denied},
      {"cannot open " + huge + denied, "cannot open ...", "xx-port0" + denied},
      {by_id + " is in use by another program", "...", "-port0 is in use by another program"},
      {" Unable to save " + save_path + ": No space left on device. Hit any key...",
       " Unable to save ...", "kk.MAP: No space left on device. Hit any key..."},
  };
  for (const Case& c : cases) {
    const std::string got = fit_message(c.text);
    EXPECT_EQ(got.size(), 79u) << got;
    EXPECT_EQ(got.rfind(c.before, 0), 0u) << got;
    EXPECT_TRUE(ends_with(got, c.after)) << got;
  }
  // What fits stays as it is: the usual devices with the whole hint.
  for (const char* dev : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM10"}) {
    const std::string text = std::string("cannot open ") + dev + denied;
    EXPECT_EQ(fit_message(text), text);
  }
  // With no path to take from, the end goes.
  EXPECT_EQ(fit_message(std::string(100, 'a')), std::string(79, 'a'));
  EXPECT_EQ(fit_message(std::string(30, 'a'), 20), std::string(20, 'a'));
}

}  // namespace
