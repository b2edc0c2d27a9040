/*
 * Runs the server binary as a child process, either as a listening server or for a single command.
 * The constructor starts it with its output sent to files, then polls the error log until the
 * listening line reveals the port, so a constructed object has a port that URL and Client can use.
 * Stop ends the child and collects its status, and the destructor calls it too.
 */
#include "server/blackbox/server_process.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

namespace gorvik::server::blackbox {
namespace {

std::map<std::string, std::string> Env() {
  // The child gets this small environment instead of the test's own, so stray variables cannot
  // change its behaviour. The sanitizer options pass through when set.
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}};
  for (const char* keep : {"HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env[keep] = v;
  }
  return env;
}

}  // namespace

std::string ServerBinary() { return GORVIK_SERVER_BIN; }

ServerProcess::ServerProcess(const std::string& data_dir, const std::string& database, std::vector<std::string> extra) {
  // Port 0 makes the kernel choose a free port, so servers running side by side do not collide.
  std::vector<std::string> argv = {ServerBinary(), "serve",  "--listen",   "127.0.0.1:0",
                                   "--data",       data_dir, "--database", database};
  argv.insert(argv.end(), extra.begin(), extra.end());
  pid_ = testsupport::StartProgram(argv, Env(), logs_.Join("out"), logs_.Join("err"));
  const std::regex listening("listening on https?://127\\.0\\.0\\.1:([0-9]+)");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    std::string log = Log();
    if (std::regex_search(log, m, listening)) {
      port_ = std::stoi(m[1]);
      return;
    }
    if (::kill(pid_, 0) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("gorvik-server did not start: " + Log());
}

ServerProcess::~ServerProcess() { Stop(); }

int ServerProcess::Stop() {
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = testsupport::WaitProgram(pid_);
  // Forgetting the pid makes a later Stop, including the destructor's, return -1 without
  // signalling a process number the system may have reused.
  pid_ = -1;
  return status;
}

std::string ServerProcess::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::unique_ptr<httplib::Client> ServerProcess::Client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_connection_timeout(10, 0);
  c->set_read_timeout(60, 0);
  return c;
}

std::string ServerProcess::Log() const { return testsupport::ReadFileOrEmpty(logs_.Join("err")); }

testsupport::ProgramResult RunServer(const std::string& data_dir, const std::string& database,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ServerBinary(), "--data", data_dir, "--database", database};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProgram(argv, Env());
}

}  // namespace gorvik::server::blackbox
