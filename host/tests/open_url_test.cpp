// open_url: which links pass, that they reach the handler exactly as given, and the real start
// of a desktop handler through GIO in an environment of the test's own.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace quiltern::test {
namespace {

using namespace std::string_literals;

const std::string kRefused = "only web and mail links can be opened";

// A launcher that records what it was asked to start and answers as told.
struct RecordingLauncher {
  std::vector<std::string> launched;
  std::optional<Failure> answer;
  Launcher get() {
    return [this](const std::string& url) {
      launched.push_back(url);
      return answer;
    };
  }
};

TEST(OpenUrl, WebAndMailLinksInAnyCaseAreLaunchedUnchanged) {
  const std::vector<std::string> urls = {
      "http://example.com/",
      "https://example.com/a?b=c#d",
      "HTTP://EXAMPLE.COM/Path",
      "HtTpS://Example.com/",
      "MailTo:zoe@example.com?subject=Hello%20there",
      "MAILTO:zoe@example.com",
      "mailto:",
      "https://example.com/na\xC3\xAFve doc?q=\"'$(id)'\"",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    RecordingLauncher launcher;
    EXPECT_EQ(failure_text(open_url(url, launcher.get())), std::nullopt);
    EXPECT_EQ(launcher.launched, std::vector<std::string>{url});
  }
}

TEST(OpenUrl, OtherLinksAreRefusedWithoutLaunching) {
  const std::vector<std::string> urls = {
      "ftp://example.com/file",
      "file:///etc/passwd",
      "FILE:///C:/Windows",
      " http://example.com/",  // nothing is trimmed
      "\thttps://example.com/",
      "",
      "http:/example.com",
      "https:",
      "http",
      "javascript:alert(1)",
      "mailto",
      "httpx://example.com",
      "//example.com",
      "MA\xC4\xB0LTO:zoe@example.com",  // a capital dotted I is not an ASCII letter
      "\0http://example.com"s,
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    RecordingLauncher launcher;
    EXPECT_EQ(failure_text(open_url(url, launcher.get())), kRefused);
    EXPECT_TRUE(launcher.launched.empty());
  }
}

TEST(OpenUrl, LaunchFailureTextPassesThrough) {
  RecordingLauncher launcher;
  launcher.answer = Failure{"No such file or directory (os error 2)"};
  EXPECT_EQ(failure_text(open_url("https://example.com/", launcher.get())),
            "No such file or directory (os error 2)");
  EXPECT_EQ(launcher.launched.size(), 1u);
}

// The real GIO launch runs in a child process whose XDG folders name only the test's own
// handler (or none), so no browser of the machine is ever started. GLib reads those folders once
// per process; a child that inherited them already read reports so and the test is skipped.
class DefaultHandler : public TempDirTest {
 protected:
  std::string launch_in_child(const std::string& url) {
    const fs::path data = dir() / "data", config = dir() / "config";
    const ChildResult child = run_in_child([&](int out) {
      ::setenv("XDG_DATA_HOME", data.c_str(), 1);
      ::setenv("XDG_DATA_DIRS", (dir() / "no-system-data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      ::setenv("XDG_CONFIG_DIRS", (dir() / "no-system-config").c_str(), 1);
      ::unsetenv("XDG_CURRENT_DESKTOP");
      if (g_get_user_data_dir() != data.string()) {
        write_to_fd(out, "skip: GLib had already read its folders");
        return;
      }
      const auto failure = launch_default_handler(url);
      write_to_fd(out, failure ? "failure: " + failure->text : "launched");
    });
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
    return child.output;
  }

  // Registers a handler for https and mailto links that writes the link it was given to `fifo`.
  void register_handler(const fs::path& fifo) {
    fs::create_directories(dir() / "data" / "applications");
    fs::create_directories(dir() / "config");
    const fs::path script = dir() / "handler.sh";
    write_text(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + fifo.string() + "'\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    write_text(dir() / "data" / "applications" / "quiltern-test-handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
    write_text(dir() / "config" / "mimeapps.list",
               "[Default Applications]\n"
               "x-scheme-handler/https=quiltern-test-handler.desktop\n"
               "x-scheme-handler/mailto=quiltern-test-handler.desktop\n");
  }

  // What the handler wrote to the fifo, waiting for the handler rather than for a time.
  static std::string read_handler_output(int fd) {
    std::string text;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 60'000);  // only a guard against a handler that never ran
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return text + "(no answer from the handler)";
      char buffer[1024];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return text;  // the handler closed its end
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

TEST_F(DefaultHandler, StartsTheRegisteredHandlerWithTheLinkUnchanged) {
  const fs::path fifo = dir() / "handler-output";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  register_handler(fifo);
  for (const std::string url :
       {"HTTPS://example.com/na\xC3\xAFve doc?q=\"'$(id)'\"&x=1;y", "MailTo:zoe@example.com"}) {
    SCOPED_TRACE(url);
    // Opened before the launch, so the handler's write finds a reader.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string answer = launch_in_child(url);
    if (answer.starts_with("skip:")) {
      ::close(fd);
      GTEST_SKIP() << answer;
    }
    EXPECT_EQ(answer, "launched");
    if (answer == "launched") {
      EXPECT_EQ(read_handler_output(fd), url);
    }
    ::close(fd);
  }
}

TEST_F(DefaultHandler, NoHandlerAnswersTheSystemText) {
  const std::string answer = launch_in_child("https://example.com/");
  if (answer.starts_with("skip:")) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "failure: Operation not supported (os error 95)");
}

}  // namespace
}  // namespace quiltern::test
