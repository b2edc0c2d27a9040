#pragma once

namespace gorvik::cmd {

// The program: start-up, one command, the update notice, the exit status.
int Main(int argc, char** argv);

}  // namespace gorvik::cmd
