// The command line's argument, input, output and exit-status cases, one
// block each in cases.txt, run as a user runs the program. A block:
//   == Name                 the case's name (letters, digits and '_')
//   dir: grids | empty      the grid directory {dir} names: the test grids
//                           and a subdirectory a_directory (the default),
//                           or an empty directory
//   args: WORD ...          the arguments; 'quoted words' may hold spaces
//                           or be empty; {dir} is the directory, ending in '/'
//   stdin: TEXT             standard input (C escapes: \n \t \\ \")
//   stdout: TEXT            standard output exactly; @N(lon,lat) stands for
//                           the library's height there, @H(lon,lat,h) for
//                           h - N, @G(lon,lat) for the answering grid,
//                           @C(lon,lat) and @D(lon,lat,h) N and h - N
//                           with a decimal comma
//   stdout has: TEXT        standard output contains TEXT
//   stdout starts: TEXT     standard output begins with TEXT
//   stderr: TEXT            standard error exactly
//   stderr has: TEXT        standard error contains TEXT
//   status: N               the exit status (default 0)
// Each key at most once a block. Standard output and standard error not
// described must be empty. Lines beginning with '#' are comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace hovra::clitest {
namespace {

struct Case {
  std::string name;
  int line = 0;  // where its block begins in cases.txt
  bool emptyDir = false;
  std::vector<std::string> args;
  std::string input;
  std::string out, outHas, outStarts;
  bool outGiven = false;
  std::string err, errHas;
  bool errGiven = false;
  int status = 0;
};

// A case in a test's messages: its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// `text` with its C escapes replaced by the characters they stand for.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The words of an args line: separated by spaces, a word in single quotes
// taken as it stands (empty, or holding spaces).
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
    } else if (text[at] == '\'') {
      const std::size_t end = text.find('\'', at + 1);
      words.push_back(Unescape(text.substr(at + 1, end - at - 1)));
      at = end == std::string::npos ? text.size() : end + 1;
    } else {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      words.push_back(Unescape(text.substr(at, end - at)));
      at = end;
    }
  }
  return words;
}

struct CasesFile {
  std::vector<Case> cases;
  std::vector<std::string> errors;  // lines that are no case's, each with its number
};

// The cases read from `in`, the lines of a cases file.
CasesFile ReadCases(std::istream& in) {
  CasesFile file;
  std::vector<Case>& cases = file.cases;
  std::set<std::string> keys;  // of the case being read
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "cases.txt:" + std::to_string(number) + ": ";
    if (line.rfind("== ", 0) == 0) {
      cases.push_back(Case{});
      cases.back().name = line.substr(3);
      cases.back().line = number;
      keys.clear();
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (cases.empty() || colon == std::string::npos) {
      file.errors.push_back(where + "not a case's line: " + line);
      continue;
    }
    Case& c = cases.back();
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    // A key given again would replace the first silently.
    if (!keys.insert(key).second) {
      file.errors.push_back(where + "'" + key + "' is given twice in " + c.name);
      continue;
    }
    if (key == "dir") {
      c.emptyDir = value == "empty";
    } else if (key == "args") {
      c.args = Words(value);
    } else if (key == "stdin") {
      c.input = Unescape(value);
    } else if (key == "stdout") {
      c.out = Unescape(value);
      c.outGiven = true;
    } else if (key == "stdout has") {
      c.outHas = Unescape(value);
    } else if (key == "stdout starts") {
      c.outStarts = Unescape(value);
    } else if (key == "stderr") {
      c.err = Unescape(value);
      c.errGiven = true;
    } else if (key == "stderr has") {
      c.errHas = Unescape(value);
    } else if (key == "status") {
      c.status = std::stoi(value);
    } else {
      file.errors.push_back(where + "unknown key '" + key + "'");
    }
  }
  return file;
}

const CasesFile& Cases() {
  static const CasesFile file = [] {
    std::ifstream in(HOVRA_CLI_CASES);
    return ReadCases(in);
  }();
  return file;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class CliCase : public Cli, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    Cli::SetUp();
    dir_.MakeDir("a_directory");
  }
};

TEST_P(CliCase, GivesItsOutputAndStatus) {
  const Case& c = GetParam();
  SCOPED_TRACE("cases.txt:" + std::to_string(c.line));
  const test::TempDir empty;
  const std::string dir = c.emptyDir ? empty.path() : dir_.path();
  std::vector<std::string> args;
  for (const std::string& word : c.args) args.push_back(Replace(word, "{dir}", dir));
  const test::ProgramRun run = Run(args, c.input);
  EXPECT_EQ(run.status, c.status) << run.err;
  const auto expected = [this](double lon, double lat) { return Expected(lon, lat); };
  if (c.outGiven) {
    EXPECT_EQ(run.out, ExpandAnswers(c.out, expected));
  } else if (!c.outHas.empty()) {
    EXPECT_TRUE(Contains(run.out, c.outHas)) << run.out;
  } else if (!c.outStarts.empty()) {
    EXPECT_TRUE(run.out.starts_with(c.outStarts)) << run.out;
  } else {
    EXPECT_EQ(run.out, "");
  }
  if (c.errGiven) {
    EXPECT_EQ(run.err, Replace(c.err, "{dir}", dir));
  } else if (!c.errHas.empty()) {
    EXPECT_TRUE(Contains(run.err, Replace(c.errHas, "{dir}", dir))) << run.err;
  } else {
    EXPECT_EQ(run.err, "");
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, CliCase, ::testing::ValuesIn(Cases().cases), CaseName);

TEST(CasesFile, EveryLineBelongsToACase) {
  for (const std::string& error : Cases().errors) ADD_FAILURE() << error;
  EXPECT_FALSE(Cases().cases.empty());
}

TEST(CasesFile, RefusesLinesThatAreNoCases) {
  const struct {
    const char* name;
    const char* text;
    const char* error;  // what the first error holds; empty for none
  } kFiles[] = {
      {"good", "== a\nargs: height\nstatus: 2\n\n== b\nargs: height\n", ""},
      {"key_twice", "== a\nstdout: x\nstdout: y\n", "cases.txt:3: 'stdout' is given twice in a"},
      {"unknown_key", "== a\nstdot: x\n", "cases.txt:2: unknown key 'stdot'"},
      {"before_any_case", "args: height\n", "cases.txt:1: not a case's line"},
      {"no_colon", "== a\nargs height\n", "cases.txt:2: not a case's line"},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    std::istringstream in(f.text);
    const CasesFile file = ReadCases(in);
    if (f.error[0] == '\0') {
      EXPECT_TRUE(file.errors.empty());
    } else {
      ASSERT_FALSE(file.errors.empty());
      EXPECT_TRUE(file.errors.front().starts_with(f.error)) << file.errors.front();
    }
  }
}

}  // namespace
}  // namespace hovra::clitest
