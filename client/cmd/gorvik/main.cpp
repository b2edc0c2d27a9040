/*
 * Passes the process arguments to gorvik::cmd::Main and returns its result as the exit code.
 */
#include "client/cmd/gorvik/app.h"

int main(int argc, char** argv) { return gorvik::cmd::Main(argc, argv); }
