// This process and others: ids, liveness, and the clean-up that runs when
// the process is told to stop (Ctrl-C, SIGTERM, SIGHUP).
#pragma once

#include <string>

namespace gorvik::sys {

// The id of this process.
int CurrentPID();

// Whether a process with this id is running (one this user may not signal
// counts as running).
bool ProcessAlive(int pid);

// Temporary files of this process that must not outlive it: an interrupt
// removes every tracked file before the process ends. The OS filesystem
// tracks its temporary files from creation until they are renamed or
// removed.
void TrackTemp(const std::string& path);
void UntrackTemp(const std::string& path);

// Temporary directories likewise: an interrupt removes each tracked
// directory with everything in it. The OS filesystem tracks the
// directories its MkdirTemp makes until they are renamed or removed.
void TrackTempDir(const std::string& path);
void UntrackTempDir(const std::string& path);

// Removes the tracked temporary files and directories now (what an
// interrupt does first); they stay tracked.
void RemoveTrackedTemps();

// On an interrupt, hang-up or termination request (on Windows: Ctrl-C,
// Ctrl-Break, closing the console, logging off or shutting down): removes the tracked
// temporary files and directories, writes "gorvik: interrupted" to standard error and ends
// the process by the same signal. Installed once at start-up.
void InstallInterruptCleanup();

}  // namespace gorvik::sys
