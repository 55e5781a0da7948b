// Start-up: build the application context on a thread with a large stack,
// then run the window until it is destroyed.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "command_line.h"
#include "context.h"
#include "window.h"

namespace {

// 8 MiB (8 << 20 bytes) of stack for the thread that builds the context; the message passed to
// stop below names the same size.
constexpr size_t kStartupStack = 8u << 20;

// Carries the parsed command line into the startup thread, and the built context or the
// exception's text back out; main reads it only after pthread_join.
struct StartupJob {
  quiltern::CommandLine line;
  std::optional<quiltern::AppContext> context;
  std::string error;
};

// An exception cannot leave a thread's start routine, so it is caught here and kept as text; an
// empty context is how main learns that building failed.
void* build_on_thread(void* p) {
  auto* job = static_cast<StartupJob*>(p);
  try {
    job->context = quiltern::build_context(std::move(job->line));
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// pthread attributes, destroyed on every path.
struct ThreadAttr {
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  ~ThreadAttr() {
    if (ok) pthread_attr_destroy(&attr);
  }
};

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  auto line = quiltern::parse_command_line(argc, argv);
  if (line.action == quiltern::CommandLine::Action::version) {
    std::fputs(quiltern::version_text().c_str(), stdout);
    return 0;
  }
  if (line.action == quiltern::CommandLine::Action::help) {
    std::fputs(quiltern::usage_text(argc > 0 ? argv[0] : "quiltern").c_str(), stdout);
    return 0;
  }
  StartupJob job{std::move(line), std::nullopt, {}};
  {
    ThreadAttr attr;
    pthread_t thread;
    if (!attr.ok || pthread_attr_setstacksize(&attr.attr, kStartupStack) != 0 ||
        pthread_create(&thread, &attr.attr, build_on_thread, &job) != 0)
      stop("unable to create thread with 8MiB stack");
    // Blocks until the build is done, so nothing else touches job while the thread runs.
    pthread_join(thread, nullptr);
  }
  if (!job.context) {
    std::fprintf(stderr, "Quiltern could not start: %s\n", job.error.c_str());
    return 101;
  }
  try {
    // GTK is set up only after the context exists, and on the main thread rather than the startup
    // one.
    if (!gtk_init_check(&argc, &argv)) stop("error while running Quiltern");
    quiltern::run_shell(*job.context);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Quiltern: %s\n", e.what());
    return 101;
  }
  return 0;
}
