// The app's own URI scheme: the embedded assets, and the byte channel of the
// bridge (read_file answers raw bytes; write_file and print take them).
#pragma once

#include "window.h"

namespace quiltern {
void register_scheme(Shell& shell);
}
