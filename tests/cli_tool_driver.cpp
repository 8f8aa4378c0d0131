// Runs the conversion commands as the `hovra` tool will: `cli_tool_driver
// import ...` and `cli_tool_driver compress ...`, for end-to-end tests.
#include <cstdio>
#include <cstring>

#include "commands.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) {
    return hovra::cli::RunImportCommand(argc - 1, argv + 1);
  }
  if (argc >= 2 && std::strcmp(argv[1], "compress") == 0) {
    return hovra::cli::RunCompressCommand(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "usage: cli_tool_driver import|compress ARGS...\n");
  return 2;
}
