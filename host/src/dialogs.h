// The open, save and ask dialogs, modal to the window.
#pragma once

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "window.h"

namespace quiltern {
void open_dialog(Shell& shell, const nlohmann::json& options, Reply reply);
void save_dialog(Shell& shell, const nlohmann::json& options, Reply reply);
void ask_dialog(Shell& shell, const nlohmann::json& options, Reply reply);
}  // namespace quiltern
