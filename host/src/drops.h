// Files dragged from other programs over the window: the page gets "enter",
// "over", "drop" and "leave" with the pointer in physical pixels, and full
// paths with "enter" and "drop". File contents never travel with a drop.
#pragma once

#include <nlohmann/json.hpp>

#include "window.h"

namespace quiltern {
void connect_drops(Shell& shell);
// Sends one drag event to the page: { kind, x, y, paths? }.
void deliver_drag(Shell& shell, const nlohmann::json& event);
}  // namespace quiltern
