// kbsim: the keyboard's side of the serial download, for tests and for
// trying the download without a keyboard.
#include "kbsim/kbsim.h"

int main(int argc, char** argv) {
  return kbsim_main(argc, argv);
}
