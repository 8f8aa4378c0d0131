// The command line of a conversion command: options, each with a fixed
// number of values, and positional arguments, in any order.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hovra::cli {

struct Option {
  const char* name;  // e.g. "--zones"
  int values;        // how many arguments follow it
  // Takes the values; false with a message in `error` when they are wrong.
  std::function<bool(char** values, std::string& error)> take;
};

// Reads argv[1] ... argv[argc - 1] (argv[0] is the command's name): every
// option with its values, and exactly `positionalCount` other arguments into
// `positional`. False with a message.
bool ParseCommandLine(int argc, char** argv, const std::vector<Option>& options,
                      std::size_t positionalCount, std::vector<std::string>& positional,
                      std::string& error);

}  // namespace hovra::cli
