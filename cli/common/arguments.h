// Command-line options of one subcommand: `--name VALUE`, `--name=VALUE`,
// options of several values (`--region W S E N`), flags (`--name`) and
// positional words. A word that reads as a number
// (`-75.25`, `-.5`) is positional, so negative coordinates need no `--`;
// `--` ends the options.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace hovra::cli {

struct KnownOption {
  const char* name;         // without the leading dashes
  int valueCount;           // words that follow it: 0 for a flag
  bool repeatable = false;  // may be given again; Values() holds every value
};

struct Arguments {
  // Options given, with their values (none for flags).
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> positionals;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The option's (first) value, or `fallback` when it was not given.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
  // All of the option's values; empty when it was not given.
  const std::vector<std::string>& Values(const std::string& name) const;
};

// Parses argv[1] ... argv[argc - 1] (argv[0] is the subcommand's name)
// against `known`. The words after an option are its values, whatever they
// look like. False, with a message in `error`, for an unknown option, a
// missing or empty value, a value given to a flag, `=` given to an option of
// several values, or an option given twice that is not repeatable.
bool ParseArguments(int argc, char** argv, std::span<const KnownOption> known, Arguments& out,
                    std::string& error);

// The two words SRC and OUT of a command that converts one file into
// another. False with a message when there are not exactly two, or either is
// empty.
bool ReadSourceAndOutput(const Arguments& args, std::string& source, std::string& output,
                         std::string& error);

}  // namespace hovra::cli
