// Host-to-page events, delivered as DOM events on the page's window.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "window.h"

namespace quiltern {

// Dispatches "quiltern-<name>" with the detail; `done` learns whether a
// listener called preventDefault() (false also when the page could not run it).
void send_page_event(Shell& shell, const std::string& name, const nlohmann::json& detail,
                     std::function<void(bool prevented)> done = {});

}  // namespace quiltern
