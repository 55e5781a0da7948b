/*
 * Reads argv in one pass. argv[0] and every argument that is not an option go to args, options set
 * fields, and everything after "--" counts as an argument. Also builds the version and usage texts
 * that are printed instead of opening a window.
 */
#include "command_line.h"

#include <string_view>

#include "context.h"

namespace quiltern {

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  bool options_done = false;
  const std::string_view share_flag = kShareFlag;
  for (int n = 0; n < argc; ++n) {
    const std::string_view arg = argv[n];
    // argv[0] is always kept, even when it looks like an option.
    if (n == 0 || options_done) {
      line.args.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == kAutomationFlag) {
      line.automation = true;
    } else if (arg.starts_with(kShareFlag) && arg.size() > share_flag.size() &&
               arg[share_flag.size()] == '=') {
      // The "--share-service=URL" form. "--share-service=" gives an empty service, while
      // "--share-serviceX" is not matched and lands in args. A later occurrence overrides an
      // earlier one.
      line.share_service = std::string(arg.substr(share_flag.size() + 1));
    } else if (arg == kShareFlag && n + 1 < argc) {
      // The separate form consumes the next argument. As the last argument with no value after it,
      // the flag falls through to args.
      line.share_service = argv[++n];
    } else if (arg == "--version") {
      // --version only replaces run, so --help wins in either order: both "--help --version" and
      // "--version --help" end as help.
      if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::version;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::help;
    } else {
      // An unknown option such as "-x" is kept as an argument rather than rejected.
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
         "  --share-service URL  the share service that sends shared files by email\n"
         "  --version            print the version and exit\n"
         "  -h, --help           print this text and exit\n"
         "  --                   the next argument is the file, even if it starts with a dash\n";
}

}  // namespace quiltern
