/*
 * Runs child programs for tests through posix_spawn, either to completion with captured output or
 * in the background. RunProgram feeds and drains the child's three pipes in a poll loop, then
 * reaps it; RunShellLine is the same with a shell in front. StartProgram sends output to files
 * instead, so nobody has to drain it, and its pid goes to WaitProgram.
 */
#include "tests/support/run_program.h"
#include "tests/support/shell_line.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/spawn_args.h"

namespace gorvik::testsupport {

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& stdin_text) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; only the dup2 copies on 0, 1 and
  // 2 survive. A child that inherited in[1] would hold its own stdin open and never see end of
  // file.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  const SpawnArgs args(argv, env);
  pid_t pid;
  const int rc = posix_spawn(&pid, args.Path(), &fa, nullptr, args.Argv(), args.Envp());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop the child's ends, or its reads from out and err would never reach end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
  ProgramResult r;
  std::size_t written = 0;
  if (stdin_text.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  bool out_open = true, err_open = true;
  // Both outputs are polled together, so a child that fills stderr while stdout is quiet is still
  // drained. The loop ends when each has reached end of file, which also waits for any descendant
  // still holding them.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t w = write(in[1], stdin_text.data() + written, stdin_text.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == stdin_text.size()) {
          close(in[1]);
          // -1 keeps the descriptor out of the next poll set and stops it being closed twice.
          in[1] = -1;
        }
        continue;
      }
      char buf[8192];
      const ssize_t k = read(fds[i].fd, buf, sizeof buf);
      if (k <= 0) {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
        continue;
      }
      (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(k));
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3; death by SIGKILL (9) gives 137, as a shell would report it.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A command the shell cannot find shows up as status 127, not as the exception RunProgram throws
// when spawning fails.
ProgramResult RunShellLine(const std::string& line, const std::map<std::string, std::string>& env,
                           const std::string& stdin_text) {
  return RunProgram({"/bin/sh", "-c", line}, env, stdin_text);
}

int StartProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& out_path, const std::string& err_path) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The child opens these files before it executes the program, so old contents are truncated on
  // every start.
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const SpawnArgs args(argv, env);
  pid_t pid;
  const int rc = posix_spawn(&pid, args.Path(), &fa, nullptr, args.Argv(), args.Envp());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
  return static_cast<int>(pid);
}

// Call it once per pid, as the wait reaps the process.
int WaitProgram(int pid) {
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace gorvik::testsupport
