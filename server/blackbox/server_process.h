// Runs the built gorvik-server for black-box tests: `serve` on a free
// loopback port (read back from its start-up line) until the object goes
// away, and one-shot operator commands.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace gorvik::server::blackbox {

// The path of the gorvik-server binary under test.
std::string ServerBinary();

class ServerProcess {
 public:
  // Starts `gorvik-server serve --listen 127.0.0.1:0 --data <data_dir>
  // --database <database> <extra...>` and waits until it listens.
  ServerProcess(const std::string& data_dir, const std::string& database, std::vector<std::string> extra = {});
  // SIGTERM, then waits for the exit.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const { return port_; }
  std::string URL(const std::string& path = "") const;
  // A client of this server (a fresh connection per object).
  std::unique_ptr<httplib::Client> Client() const;
  // What the server wrote to standard error so far.
  std::string Log() const;
  // Stops the server; its exit status.
  int Stop();

 private:
  testsupport::TempDir logs_;
  int pid_ = -1;
  int port_ = 0;
};

// Runs `gorvik-server --data <data_dir> --database <database> <args...>`.
testsupport::ProgramResult RunServer(const std::string& data_dir, const std::string& database,
                                     const std::vector<std::string>& args);

}  // namespace gorvik::server::blackbox
