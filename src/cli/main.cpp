#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli/CliApp.h"

int main(int argc, char** argv) {
  // Over a file-size limit, a write should fail with an error that we report, not kill us.
  ::signal(SIGXFSZ, SIG_IGN);
  return RunVorliskCli(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
