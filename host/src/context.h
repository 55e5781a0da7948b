// What the program needs to know before the window exists: the command line,
// the window's settings, the identity, and the page's permissions.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace quiltern {

inline constexpr const char* kProductName = "Quiltern";
inline constexpr const char* kVersion = QUILTERN_VERSION;  // the project version, from CMake
inline constexpr const char* kAppId = "dev.quiltern";
inline constexpr const char* kScheme = "quiltern";
inline constexpr const char* kOrigin = "quiltern://app";
inline constexpr const char* kStartPage = "quiltern://app/index.html";
// Started with this flag, the program lets WebKitWebDriver drive it and
// answers dialogs from a script instead of showing them.
inline constexpr const char* kAutomationFlag = "--automation";
// The share service's base address: this option (--share-service=URL or
// --share-service URL), else the environment variable, else the local
// service that `make run` starts.
inline constexpr const char* kShareFlag = "--share-service";
inline constexpr const char* kShareEnv = "QUILTERN_SHARE_SERVICE";
inline constexpr const char* kShareDefault = "http://127.0.0.1:8737";

struct WindowConfig {
  std::string title = kProductName;
  int width = 1200, height = 880;
  int min_width = 520, min_height = 300;
};

struct AppContext {
  WindowConfig window;
  std::vector<std::string> args;  // argv without our own flags; args[0] is the program
  bool automation = false;
  std::string share_service = kShareDefault;
  std::string data_dir;  // the web view's persistent storage
  std::string cache_dir;
};

// Throws std::runtime_error with a one-line reason when the context can't be built.
AppContext build_context(CommandLine line);

}  // namespace quiltern
