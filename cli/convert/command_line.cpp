/*
 * Walks the arguments once, handing each known option's values to its callback and collecting the
 * others as positionals. Callbacks run as their options are met, so an error further on leaves
 * their effects in place.
 */
#include "convert/command_line.h"

#include <cstring>

namespace hovra::cli {

bool ParseCommandLine(int argc, char** argv, const std::vector<Option>& options,
                      std::size_t positionalCount, std::vector<std::string>& positional,
                      std::string& error) {
  positional.clear();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const Option* option = nullptr;
    for (const Option& o : options) {
      // The search does not stop at a match, so the last of two equal names wins.
      if (std::strcmp(arg, o.name) == 0) option = &o;
    }
    // A lone dash or a negative number such as -5 counts as positional; other unmatched arguments
    // with a leading dash are unknown options.
    if (option != nullptr) {
      if (argc - 1 - i < option->values) {
        error = std::string(option->name) + " needs " + std::to_string(option->values) +
                (option->values == 1 ? " value" : " values");
        return false;
      }
      if (!option->take(argv + i + 1, error)) return false;
      i += option->values;
    } else if (arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9')) {
      error = std::string("unknown option ") + arg;
      return false;
    } else if (positional.size() < positionalCount) {
      positional.emplace_back(arg);
    } else {
      error = std::string("unexpected argument ") + arg;
      return false;
    }
  }
  if (positional.size() != positionalCount) {
    error = "SRC and OUT are required";
    return false;
  }
  return true;
}

}  // namespace hovra::cli
