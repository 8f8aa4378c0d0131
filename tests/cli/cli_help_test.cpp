// `hovra help COMMAND` against `hovra COMMAND --help`: the same text, byte
// for byte, for every command the usage lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace hovra::clitest {
namespace {

// The command names in the lines of `hovra --help` under "Commands:".
std::vector<std::string> ListedCommands(const std::string& usage) {
  std::vector<std::string> names;
  bool listing = false;
  for (const std::string& line : Split(usage, '\n')) {
    if (line == "Commands:") {
      listing = true;
    } else if (listing && line.rfind("  ", 0) == 0) {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (listing) {
      break;
    }
  }
  return names;
}

TEST(Help, HelpCommandPrintsThatCommandsHelp) {
  const test::ProgramRun usage = test::RunProgram(kCli, {"--help"});
  ASSERT_EQ(usage.status, 0);
  const std::vector<std::string> commands = ListedCommands(usage.out);
  ASSERT_FALSE(commands.empty()) << usage.out;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const test::ProgramRun own = test::RunProgram(kCli, {command, "--help"});
    const test::ProgramRun asked = test::RunProgram(kCli, {"help", command});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(asked.out, own.out);
    EXPECT_EQ(asked.out.rfind("Usage: hovra " + command, 0), 0u) << asked.out;
  }
}

}  // namespace
}  // namespace hovra::clitest
