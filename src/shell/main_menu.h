// The main menu and the programming mode dialog.
#pragma once
#include "core/ctx.h"

// Runs the menu until the operator leaves it.
void select_main_menu(Ctx& ctx);

// '0' normal, '1' hex code programming mode, Esc leaves it as it is.
void select_programming_mode(Ctx& ctx);
