// The program's command line: the document to open, and the few options that
// answer without opening a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quiltern {

struct CommandLine {
  enum class Action { run, version, help };
  Action action = Action::run;
  bool automation = false;
  std::optional<std::string> share_service;  // --share-service URL or --share-service=URL
  // The program, then the arguments that are not our options; "--" is dropped
  // and makes the argument after it a file even when it starts with a dash.
  std::vector<std::string> args;
};

CommandLine parse_command_line(int argc, const char* const* argv);

std::string version_text();
std::string usage_text(const std::string& program);

}  // namespace quiltern
