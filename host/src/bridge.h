// The JSON half of the bridge: commands with named arguments, answered
// through the reply-capable script message handler "quiltern".
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "window.h"

namespace quiltern {

// The pending answer of one command; it may outlive the handler that got it
// (dialogs and the token store answer later).
class Reply {
 public:
  Reply(WebKitScriptMessageReply* reply, JSCContext* context);
  Reply(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  Reply& operator=(Reply&&) = delete;
  ~Reply();
  void answer(const nlohmann::json& value);
  void fail(const std::string& text);

 private:
  WebKitScriptMessageReply* reply_;
  GObj<JSCContext> context_;
};

void register_bridge(Shell& shell);

}  // namespace quiltern
