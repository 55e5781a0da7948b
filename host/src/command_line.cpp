#include "command_line.h"

#include <string_view>

#include "context.h"

namespace quiltern {

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  bool options_done = false;
  for (int n = 0; n < argc; ++n) {
    const std::string_view arg = argv[n];
    if (n == 0 || options_done) {
      line.args.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == kAutomationFlag) {
      line.automation = true;
    } else if (arg == "--version") {
      if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::version;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::help;
    } else {
      line.args.emplace_back(arg);
    }
  }
  return line;
}

std::string version_text() { return std::string(kProductName) + " " + kVersion + "\n"; }

std::string usage_text(const std::string& program) {
  return "Usage: " + program +
         " [FILE.pdf]\n"
         "Opens the PDF file in a window of its own (an empty window without one).\n"
         "\n"
         "  --version   print the version and exit\n"
         "  -h, --help  print this text and exit\n"
         "  --          the next argument is the file, even if it starts with a dash\n";
}

}  // namespace quiltern
