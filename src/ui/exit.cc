/*
 * Empties the caller's hook list before running it, so a nested exit cannot repeat a hook.
 */
#include "ui/exit.h"

#include "ui/dialog.h"

void to_exit(Console& con, ExitHooks& exit_hooks, int status) {
  auto hooks = std::move(exit_hooks);
  exit_hooks.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  full_window(con);
  con.normvideo();
  con.clrscr();
  throw ExitProgram{status};
}
