/*
 * Sorts one subcommand's words into named option values and positional words in a single
 * left-to-right pass, checking options against the caller's table. Parsing stops at the first bad
 * word, and what was stored before it stays in the caller's result, so that result counts only
 * when the parse returns true. Value then reads the stored map.
 */
#include "cli/arguments.h"

#include <cstring>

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
  return found == values.end() ? fallback : found->second;
}

bool ParseArguments(int argc, char** argv, std::span<const KnownOption> known, Arguments& out,
                    std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // A lone "-" is positional, and so is an empty word.
    if (optionsEnded || word[0] != '-' || word[1] == '\0' || LooksNegativeNumber(word)) {
      out.positionals.emplace_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // One dash or two name the same option, and only the first '=' splits: "-a=b=c" gives the name
    // "a" and the value "b=c".
    std::string name = word + (word[1] == '-' ? 2 : 1);
    std::string value;
    const std::size_t equals = name.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const KnownOption* option = FindOption(known, name);
    if (option == nullptr) {
      error = "unknown option '" + std::string(word) + "'";
      return false;
    }
    if (option->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        error = "option --" + name + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, so "--a --b" gives "a" the value "--b".
      value = argv[++i];
    } else if (!option->takesValue && inlineValue) {
      error = "option --" + name + " takes no value";
      return false;
    }
    if (!out.values.emplace(name, value).second) {
      error = "option --" + name + " given twice";
      return false;
    }
  }
  return true;
}

}  // namespace hovra::cli
