// The share service's token in the desktop's secret store (Secret Service).
#pragma once

#include <string>

#include "bridge.h"

namespace quiltern {
void token_save(const std::string& token, Reply reply);
void token_read(Reply reply);
void token_delete(Reply reply);
}  // namespace quiltern
