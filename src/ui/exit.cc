#include "ui/exit.h"

#include "ui/dialog.h"

void to_exit(Ctx& ctx, int status) {
  auto hooks = std::move(ctx.exit_hooks);
  ctx.exit_hooks.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  full_window(ctx.con);
  ctx.con.normvideo();
  ctx.con.clrscr();
  throw ExitProgram{status};
}
