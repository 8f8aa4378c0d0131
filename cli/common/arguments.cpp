/*
 * Sorts one subcommand's words into positional words and options with no, one or several values,
 * in one left-to-right pass against the caller's table. Value and Values then read the stored
 * lists, and ReadSourceAndOutput takes two paths from the positional words, so they belong after a
 * successful ParseArguments. A failed parse leaves what was stored before the bad word in the
 * result.
 */
#include "cli/common/arguments.h"

#include <cstring>

#include "cli/common/messages.h"

namespace hovra::cli {

namespace {

// "-5", "-.5": a negative number, not an option.
bool LooksNegativeNumber(const char* word) {
  return word[0] == '-' && ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

const KnownOption* FindOption(std::span<const KnownOption> known, const std::string& name) {
  for (const KnownOption& option : known) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

std::string Arguments::Value(const std::string& name, const std::string& fallback) const {
  const auto found = values.find(name);
  // A flag is stored with an empty list, so the emptiness test keeps front() from being called on
  // it.
  return found == values.end() || found->second.empty() ? fallback : found->second.front();
}

const std::vector<std::string>& Arguments::Values(const std::string& name) const {
  // Static, so that the returned reference outlives the call.
  static const std::vector<std::string> kNone;
  const auto found = values.find(name);
  return found == values.end() ? kNone : found->second;
}

bool ParseArguments(int argc, char** argv, std::span<const KnownOption> known, Arguments& out,
                    std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (optionsEnded || word[0] != '-' || word[1] == '\0' || LooksNegativeNumber(word)) {
      out.positionals.emplace_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    std::string name = word + (word[1] == '-' ? 2 : 1);
    std::vector<std::string> given;
    const std::size_t equals = name.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
      given.push_back(name.substr(equals + 1));
      name.resize(equals);
    }
    const KnownOption* option = FindOption(known, name);
    if (option == nullptr) {
      error = "unknown option '" + std::string(word) + "'";
      return false;
    }
    // The '=' form carries exactly one value, so it fits neither a flag nor an option with several
    // values.
    if (inlineValue && option->valueCount != 1) {
      error = option->valueCount == 0
                  ? "option --" + name + " takes no value"
                  : "option --" + name + " takes " + std::to_string(option->valueCount) + " values";
      return false;
    }
    if (!inlineValue && option->valueCount > 0) {
      // argc - 1 - i words follow this one: with argc 4 and i 2 there is one, too few for an
      // option with two values. Testing this first keeps the loop below inside argv.
      if (argc - 1 - i < option->valueCount) {
        error = option->valueCount == 1 ? "option --" + name + " needs a value"
                                        : "option --" + name + " needs " +
                                              std::to_string(option->valueCount) + " values";
        return false;
      }
      // The words are taken even when they start with a dash, and i ends on the last of them.
      for (int k = 0; k < option->valueCount; ++k) given.emplace_back(argv[++i]);
    }
    // An empty value ("--dir=", "--dir ''") is refused rather than taken
    // for the option's default.
    for (std::size_t k = 0; k < given.size(); ++k) {
      if (!given[k].empty()) continue;
      error = given.size() == 1 ? "option --" + name + " has an empty value"
                                : "option --" + name + ": value " + std::to_string(k + 1) + " of " +
                                      std::to_string(given.size()) + " is empty";
      return false;
    }
    if (option->repeatable) {
      // Repeats join one flat list: a two-value option given "1 2" and then "3 4" holds 1, 2, 3,
      // 4. The entry is made even for a repeatable flag, which adds no values to it.
      std::vector<std::string>& all = out.values[name];
      all.insert(all.end(), given.begin(), given.end());
    } else if (!out.values.emplace(name, std::move(given)).second) {
      error = "option --" + name + " given twice";
      return false;
    }
  }
  return true;
}

bool ReadSourceAndOutput(const Arguments& args, std::string& source, std::string& output,
                         std::string& error) {
  if (args.positionals.size() != 2) {
    error = "expected SRC and OUT";
    return false;
  }
  source = args.positionals[0];
  output = args.positionals[1];
  // The parser accepts empty words as positionals, so they are caught here.
  if (source.empty() || output.empty()) {
    error = "SRC and OUT must not be empty";
    return false;
  }
  return true;
}

}  // namespace hovra::cli
