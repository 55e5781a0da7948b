// quiltern-share: confirms senders' addresses with emailed codes and mails
// PDFs for them. Settings: see --help.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "config.h"
#include "database.h"
#include "service.h"

int main(int argc, char** argv) {
  share::Config config;
  try {
    // A false return ends the program with status 0 before anything is opened. A parsing exception
    // gives status 2, apart from the status 1 of later failures.
    if (!share::parse_config(argc, argv, config)) return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quiltern-share: %s\n", e.what());
    return 2;
  }

  // SIGINT and SIGTERM stop the server from a thread of their own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // The mask is set here, before any other thread exists, so the pool workers and the stopper
  // inherit it. The two signals then stay pending for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a closed connection then fails with an error instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    auto db = config.postgres.empty() ? share::open_sqlite(config.db)
                                      : share::open_postgres(config.postgres);
    share::State state(*db);
    share::Relay relay{config.smtp_url, !config.smtp_plain, config.smtp_user, config.smtp_password,
                       config.outbox};
    if (relay.url.empty()) mkdir(config.outbox.c_str(), 0700);

    std::unique_ptr<httplib::Server> server;
    if (config.tls_cert.empty())
      server = std::make_unique<httplib::Server>();
    else
      server =
          std::make_unique<httplib::SSLServer>(config.tls_cert.c_str(), config.tls_key.c_str());
    if (!server->is_valid()) throw std::runtime_error("the TLS certificate or key can't be used");
    int threads = config.threads;
    // The library owns the queue it is handed.
    server->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    share::install(*server, config, state, relay);

    int port = config.port;
    // With port 0 the library picks a free port and returns it, or a negative number on failure.
    // The -1 below lets one check cover both paths.
    if (port == 0)
      port = server->bind_to_any_port(config.listen);
    else if (!server->bind_to_port(config.listen, port))
      port = -1;
    if (port < 0) throw std::runtime_error("can't listen on " + config.listen);
    std::printf("listening on %s://%s:%d\n", config.tls_cert.empty() ? "http" : "https",
                config.listen.c_str(), port);
    std::fflush(stdout);

    std::thread stopper([&server, &stop_signals] {
      int sig = 0;
      sigwait(&stop_signals, &sig);
      // stop() makes listen_after_bind return, so main reaches return 0.
      server->stop();
    });
    stopper.detach();
    server->listen_after_bind();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quiltern-share: %s\n", e.what());
    return 1;
  }
  return 0;
}
