// Command-line options of one subcommand: `--name VALUE`, `--name=VALUE`,
// flags (`--name`) and positional words. A word that reads as a number
// (`-75.25`, `-.5`) is positional, so negative coordinates need no `--`;
// `--` ends the options.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace hovra::cli {

struct KnownOption {
  const char* name;  // without the leading dashes
  bool takesValue;
};

struct Arguments {
  std::map<std::string, std::string> values;  // options given, "" for flags
  std::vector<std::string> positionals;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The option's value, or `fallback` when it was not given.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
};

// Parses argv[1] ... argv[argc - 1] (argv[0] is the subcommand's name)
// against `known`. False, with a message in `error`, for an unknown option, a
// missing value, a value given to a flag or an option given twice.
bool ParseArguments(int argc, char** argv, std::span<const KnownOption> known, Arguments& out,
                    std::string& error);

}  // namespace hovra::cli
