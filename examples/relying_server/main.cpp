// kova-relying-server: a relying server on the library's server exports,
// with a page at / and a JSON API for agents (docs/http-api.md). It serves
// loopback unless told otherwise and has no operator login: it is an
// example to start from, not a hardened service.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "common/project_key.h"
#include "relying_server/http_api.h"
#include "relying_server/server_options.h"

using namespace kova::example;

int main(int argc, char** argv) {
  ServerOptions options;
  std::string error;
  if (!ParseServerOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::array<uint8_t, 16> key{};
  if (!ReadProjectKey(options.projectKeyFile, &key, &error)) {
    std::fprintf(stderr, "kova-relying-server: %s\n", error.c_str());
    return 2;
  }

  // SIGINT and SIGTERM are taken by one thread of their own, which stops the
  // server; the library is then unloaded (each change was saved as it was made).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  RelyingParty party;
  if (!party.Start(options.party, key.data(), &error)) {
    std::fprintf(stderr, "kova-relying-server: %s\n", error.c_str());
    return 1;
  }
  key.fill(0);

  httplib::Server server;
  InstallRoutes(&server, &party, options.host);
  int port = options.port == 0 ? server.bind_to_any_port(options.host) : options.port;
  if (options.port != 0 && !server.bind_to_port(options.host, options.port)) port = -1;
  if (port <= 0) {
    std::fprintf(stderr, "kova-relying-server: cannot listen on %s:%d\n", options.host.c_str(), options.port);
    party.Stop();
    return 1;
  }
  if (!options.portFile.empty()) {
    std::string temporary = options.portFile + ".tmp";
    std::ofstream(temporary) << port << "\n";
    std::rename(temporary.c_str(), options.portFile.c_str());
  }
  std::printf("kova-relying-server: serving http://%s:%d/ (project %s)\n", options.host.c_str(), port,
              options.party.project.c_str());
  std::fflush(stdout);

  std::thread stopper([&server, &party, &stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    party.Interrupt();
    server.stop();
  });
  server.listen_after_bind();
  // listen_after_bind also ends when the socket fails; make sure the stopper
  // thread ends as well.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  party.Stop();
  std::printf("kova-relying-server: stopped\n");
  return 0;
}
