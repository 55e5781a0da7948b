// The command line: which argument is the document, and the options that
// answer without a window.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quiltern {
namespace {

// Passes the vector's size and data as argc and argv. The strings are literals that outlive the
// call.
CommandLine parse(std::vector<const char*> argv) {
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, SeparatesOptionsFromTheDocument) {
  using A = CommandLine::Action;
  // One run: the argv given, and the action, automation flag and remaining arguments expected once
  // options are taken out.
  struct Case {
    std::vector<const char*> argv;
    A action;
    bool automation;
    std::vector<std::string> args;
  };
  // For example, {"quiltern", "--version", "-h"} expects help, so help wins over version whichever
  // comes first. Options are dropped from args, while document names and the program name stay in
  // order.
  const std::vector<Case> cases = {
      {{"quiltern"}, A::run, false, {"quiltern"}},
      {{"quiltern", "doc.pdf", "more"}, A::run, false, {"quiltern", "doc.pdf", "more"}},
      {{"quiltern", "--automation", "doc.pdf"}, A::run, true, {"quiltern", "doc.pdf"}},
      {{"quiltern", "--version"}, A::version, false, {"quiltern"}},
      {{"quiltern", "doc.pdf", "--help"}, A::help, false, {"quiltern", "doc.pdf"}},
      {{"quiltern", "--version", "-h"}, A::help, false, {"quiltern"}},
      // After "--" nothing is an option: a file may be called "--version".
      {{"quiltern", "--", "--version"}, A::run, false, {"quiltern", "--version"}},
      {{"quiltern", "--", "-h", "--"}, A::run, false, {"quiltern", "-h", "--"}},
      {{"quiltern", "--share-service", "https://s.example", "a.pdf"},
       A::run,
       false,
       {"quiltern", "a.pdf"}},
      {{"quiltern", "--share-service=http://127.0.0.1:9", "a.pdf"},
       A::run,
       false,
       {"quiltern", "a.pdf"}},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.argv);
    // The argv size is printed only as a rough hint to which case failed.
    EXPECT_EQ(line.action, c.action) << c.argv.size();
    EXPECT_EQ(line.automation, c.automation) << c.argv.size();
    EXPECT_EQ(line.args, c.args) << c.argv.size();
  }
}

// Both "--share-service VALUE" and "--share-service=VALUE" give the value unchanged, including a
// bracketed IPv6 host. Leaving the option out gives nullopt.
TEST(CommandLine, ShareServiceTakesItsValue) {
  EXPECT_EQ(parse({"quiltern", "--share-service", "https://s.example"}).share_service,
            "https://s.example");
  EXPECT_EQ(parse({"quiltern", "--share-service=http://[::1]:8"}).share_service, "http://[::1]:8");
  EXPECT_EQ(parse({"quiltern", "a.pdf"}).share_service, std::nullopt);
  // A flag without its value is left as an argument, as before.
  EXPECT_EQ(parse({"quiltern", "--share-service"}).args,
            (std::vector<std::string>{"quiltern", "--share-service"}));
}

// The version line ends in a newline, and the usage text names the program as it was given.
TEST(CommandLine, VersionAndUsageName) {
  EXPECT_EQ(version_text(), std::string("Quiltern ") + QUILTERN_VERSION + "\n");
  EXPECT_NE(usage_text("quiltern").find("Usage: quiltern [FILE.pdf]"), std::string::npos);
}

}  // namespace
}  // namespace quiltern
