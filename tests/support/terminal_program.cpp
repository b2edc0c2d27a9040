/*
 * Spawns a program with a pseudo-terminal as standard input and error and a pipe as standard
 * output. One poll loop then feeds the input and collects both outputs, so neither side can stall
 * the other by filling a buffer. It runs until both streams have ended, and only then is the child
 * reaped.
 */
#include "tests/support/terminal_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/spawn_args.h"

namespace gorvik::testsupport {

ProgramResult RunProgramOnTerminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                   const std::string& input) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  termios t{};
  tcgetattr(slave, &t);
  // With echo on, the typed input would come back through the master and mix into r.err.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave, TCSANOW, &t);
  // The child should keep only the copies that dup2 places on 0, 1 and 2, which do not carry the
  // close-on-exec flag.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  int out[2];
  if (pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, slave, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, slave, 2);
  const SpawnArgs args(argv, env);
  pid_t pid;
  const int rc = posix_spawn(&pid, args.Path(), &fa, nullptr, args.Argv(), args.Envp());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held the slave or the pipe's write end open, the reads below would never
  // report the end.
  close(slave);
  close(out[1]);
  if (rc != 0) throw std::runtime_error("spawn " + argv[0]);

  ProgramResult r;
  std::size_t written = 0;
  bool out_open = true, term_open = true;
  while (out_open || term_open) {
    pollfd fds[2];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (term_open) {
      short events = POLLIN;
      // Write readiness is asked for only while input remains; otherwise an idle terminal would
      // wake poll at once, again and again.
      if (written < input.size()) events |= POLLOUT;
      fds[n++] = {master, events, 0};
    }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == master && (fds[i].revents & POLLOUT) && written < input.size()) {
        const ssize_t w = write(master, input.data() + written, input.size() - written);
        // A write may take only part of the input; the next round continues from written. An error
        // gives up the rest, which also stops the POLLOUT requests.
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0) written = input.size();
      }
      // A hang-up still leads to a read, so output buffered before the child exited is collected.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      const ssize_t k = read(fds[i].fd, buf, sizeof buf);
      if (k <= 0) {  // the terminal reports EIO once the child has closed its side
        (fds[i].fd == out[0] ? out_open : term_open) = false;
        continue;
      }
      (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(k));
    }
  }
  close(out[0]);
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as shells do: signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace gorvik::testsupport
