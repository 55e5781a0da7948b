// The three calls of the share service on an HTTP server.
#pragma once

#include <httplib.h>

#include "config.h"
#include "mail.h"
#include "state.h"

namespace share {

// Largest document accepted, and room for the form's other fields.
constexpr size_t kPdfMax = 25u * 1024 * 1024;
constexpr size_t kFormOverhead = 1024 * 1024;

// Wires the calls, CORS for the program's origin, and the request log.
void install(httplib::Server& server, const Config& config, State& state, const Relay& relay);

// The address rule the program uses, and nothing a mail header can't carry.
bool is_email(const std::string& text);

}  // namespace share
