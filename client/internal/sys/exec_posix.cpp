// Process start on POSIX: posix_spawnp with an argument vector, never a shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "client/internal/sys/exec.h"
#include "client/internal/sys/osexec.h"
#include "shared/base/format.h"

extern char** environ;

namespace gorvik::sys {
namespace {

// Copies everything from fd into out (or drops it) until end of file.
void Pump(int fd, std::ostream* out) {
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data arrives; that is not the end of the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out) {
      out->write(buf, n);
      out->flush();
    }
  }
  ::close(fd);
}

class OSProcess : public OSProcessBase {
 public:
  // With ownGroup the child leads a process group whose id is its pid, so killing -pid also
  // reaches the programs it started in that group.
  OSProcess(pid_t pid, Context ctx, std::vector<std::thread> pumps, bool ownGroup)
      : OSProcessBase(std::move(ctx), std::move(pumps), [pid, ownGroup] { ::kill(ownGroup ? -pid : pid, SIGKILL); }),
        pid_(pid),
        ownGroup_(ownGroup) {}
  // This has to happen in this class: once the base destructor runs, a virtual call no longer
  // reaches this Reap.
  ~OSProcess() override { WaitIfNeeded(); }
  int PID() const override { return static_cast<int>(pid_); }

 private:
  Error Reap() override {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Once waitpid has reaped the child, the system may give its pid to another process, which a
    // late kill would hit.
    StopWatching();
    // What the process started and left running would keep the pipes open.
    if (ownGroup_) ::kill(-pid_, SIGKILL);
    JoinPumps();
    if (r < 0) return Errorf("wait: %s", std::strerror(errno));
    if (WIFEXITED(status)) {
      const int code = WEXITSTATUS(status);
      return code == 0 ? Error() : Errorf("exit status %d", code);
    }
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      // Fixed words keep the text the same on every system, as in "signal: killed"; strsignal's
      // wording varies.
      const char* name = sig == SIGKILL ? "killed" : sig == SIGTERM ? "terminated" : strsignal(sig);
      return Errorf("signal: %s", name);
    }
    return Error::New("wait: unknown process status");
  }

  pid_t pid_;
  bool ownGroup_ = false;
};

class OSExec : public OSExecBase {
 private:
  // Collects the child's stream set-up as file actions, spawns, then hands each pipe's read end to
  // a pump thread. argv must not be empty, since argv[0] is read unchecked.
  Result<std::unique_ptr<Process>> Start(const Context& ctx, const std::vector<std::string>& argv,
                                         const ProcIO& io) override {
    if (Error e = ctx.Err(); !e.ok()) return e;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::vector<int> close_after;
    std::vector<std::pair<int, std::ostream*>> pipes;
    auto wire = [&](int target, std::ostream* w) -> Error {
      if (io.interactive) return Error();
      if (w == &std::cout || w == &std::cerr) {
        // The child writes straight to the shared descriptor, so text still buffered here would
        // otherwise appear after its output.
        w->flush();
        posix_spawn_file_actions_adddup2(&fa, w == &std::cout ? 1 : 2, target);
        return Error();
      }
      if (w == nullptr) {
        posix_spawn_file_actions_addopen(&fa, target, "/dev/null", O_WRONLY, 0);
        return Error();
      }
      int fds[2];
      // Close-on-exec keeps both ends out of other children; a stray write end there would hold
      // off end of file. The copy dup2 makes on target does not carry the flag.
      if (::pipe2(fds, O_CLOEXEC) != 0) return Errorf("pipe: %s", std::strerror(errno));
      posix_spawn_file_actions_adddup2(&fa, fds[1], target);
      close_after.push_back(fds[1]);
      pipes.emplace_back(fds[0], w);
      return Error();
    };
    if (!io.interactive) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    Error werr = wire(1, io.out);
    if (werr.ok()) werr = wire(2, io.err);
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    // The vector must end in a null pointer; the other entries point into argv's strings, which
    // outlive the call.
    cargv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (io.ownGroup) {
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
      // Group 0 means a new group numbered with the child's own pid.
      posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, so rc is what gets
    // classified and printed below.
    int rc = !werr.ok() ? -1 : posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, cargv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // Needed on success too: while this process holds a write end, the pump never sees end of
    // file.
    for (int fd : close_after) ::close(fd);
    if (!werr.ok() || rc != 0) {
      // No pump exists yet to close the read ends.
      for (auto& [fd, w] : pipes) ::close(fd);
      if (!werr.ok()) return werr;
      if (rc == ENOENT && argv[0].find('/') == std::string::npos) return ExecutableNotFound(argv[0]);
      const StartFault fault = rc == ENOENT || rc == ENOTDIR ? StartFault::kMissing
                               : rc == EACCES || rc == EPERM ? StartFault::kNotAllowed
                               : rc == ENOEXEC               ? StartFault::kNotAProgram
                               : rc == ENAMETOOLONG          ? StartFault::kBadPath
                                                             : StartFault::kOther;
      return StartFailed(argv[0], fault, std::strerror(rc));
    }
    std::vector<std::thread> pumps;
    // One thread per pipe, so a child filling one stream is not blocked while the other is being
    // read. Each Pump closes its own descriptor.
    for (auto& [fd, w] : pipes) pumps.emplace_back(Pump, fd, w);
    return std::unique_ptr<Process>(new OSProcess(pid, ctx, std::move(pumps), io.ownGroup));
  }
};

}  // namespace

const char* const kSearchPathName = "$PATH";

std::unique_ptr<Exec> NewOSExec() { return std::make_unique<OSExec>(); }

}  // namespace gorvik::sys
