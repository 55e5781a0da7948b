// The open, save, ask and print dialogs, modal to the window.
#pragma once

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "print.h"
#include "window.h"

namespace quiltern {
void open_dialog(Shell& shell, const nlohmann::json& options, Reply reply);
void save_dialog(Shell& shell, const nlohmann::json& options, Reply reply);
void ask_dialog(Shell& shell, const nlohmann::json& options, Reply reply);
// The print dialog for a finished PDF; `done` learns whether it was printed (see print.h).
void print_dialog(Shell& shell, PrintDocument doc, PrintDone done);
}  // namespace quiltern
