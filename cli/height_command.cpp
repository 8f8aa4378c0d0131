// hovra height: geoid heights for one position given on the command line,
// or for a batch of positions read line by line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/batch_input.h"
#include "cli/batch_runner.h"
#include "cli/commands.h"
#include "cli/directory_notes.h"
#include "cli/grid_directory.h"
#include "cli/messages.h"
#include "cli/number_text.h"
#include "cli/position_lines.h"
#include "cli/terminal_text.h"

namespace hovra::cli {

namespace {

// The number after each name is how many values the option takes: 1 for --dir DIR, 0 for a switch
// such as --reverse. A new option also needs its reading in ReadOptions or RunHeightCommand and
// its line in PrintHelp.
constexpr KnownOption kOptions[] = {
    {"dir", 1},     {"input", 1},      {"format", 1}, {"decimals", 1}, {"threads", 1},
    {"reverse", 0}, {"no-builtin", 0}, {"quiet", 0},  {"help", 0},     {"h", 0},
};

void PrintHelp(std::FILE* to) {
  // The text is a printf format with one conversion, the %s that LibraryGridDirectory() fills, so
  // a percent sign added to it must be doubled. Its defaults (tsv, 4 decimals, 1 thread) repeat
  // those in ReadOptions and have to change with them.
  std::fprintf(to,
               "Usage: hovra height [options] LON LAT [h]\n"
               "       hovra height [options] [--input FILE]\n"
               "\n"
               "The geoid height N in metres at a position (decimal degrees, longitude\n"
               "-360 ... 360, latitude -90 ... 90), and the grid that answered: a grid\n"
               "file's name, or 'built_in geo' for the built-in model (whole metres on a\n"
               "10-degree grid). With a third number, an ellipsoidal height h (-1e8 ... 1e8\n"
               "m), also H = h - N. Each argument is one number, with '.' for decimals: a\n"
               "comma is not a decimal point.\n"
               "\n"
               "Without a position, reads a batch from FILE or standard input: one position\n"
               "a line, longitude and latitude (and h) separated by blanks, or by commas\n"
               "with or without blanks around them; a line that mixes the two is bad, since\n"
               "one of its commas may be meant as a decimal point. A '#' after the numbers\n"
               "starts a comment. Each line gives one output line, in order: its numbers as\n"
               "written, N, H when h was given, the grid, and the comment, if any, as a last\n"
               "field. Blank lines and lines that start with '#' pass through; a UTF-8\n"
               "byte-order mark at the start is skipped. A bad line gives a message with\n"
               "its number on standard error and the output line '#! ' followed by the\n"
               "line, and the batch goes on.\n"
               "\n"
               "Options:\n"
               "  --dir DIR          grid directory (default: the library's own directory,\n"
               "                     %s)\n"
               "  --input FILE       read the batch from FILE, a regular file ('-': standard\n"
               "                     input, which also takes a pipe)\n"
               "  --format tsv|csv   separate output fields by tabs (default) or commas\n"
               "  --decimals N|exact digits after the point of heights (default 4); exact:\n"
               "                     the shortest text that reads back as the same double\n"
               "  --reverse          the third number is an orthometric height H: gives\n"
               "                     h = H + N in place of H = h - N\n"
               "  --no-builtin       a position that no grid file answers is bad, rather\n"
               "                     than answered by the built-in model\n"
               "  --threads N        convert a batch on N threads (default 1)\n"
               "  --quiet            no warning about files of the grid directory that are\n"
               "                     not catalogued or shorter than their headers\n"
               "  --help             this text\n"
               "\n"
               "Exit status: 0 when every position was answered, 1 when a position or line\n"
               "was bad or a file failed, 2 for a usage error; 141, without a message, when\n"
               "standard output is a pipe that its reader closed early (as with head -1).\n",
               LibraryGridDirectory().c_str());
}

constexpr char kCommand[] = "hovra height";

// Takes wrong options and wrong argument counts, which the help text gives status 2; a number that
// does not parse is a bad position and goes through ReportFailure instead.
int UsageError(const std::string& message) { return ReportUsageError(kCommand, message); }

// Options shared by both forms, checked before any grid is read.
bool ReadOptions(const Arguments& args, BatchOptions& options, int& threads, std::string& error) {
  // The defaults are parsed like given values, so each default passed to Value must itself be one
  // that its parser takes.
  if (!ParseFormat(args.Value("format", "tsv"), false, options.format)) {
    error = "--format takes tsv or csv";
    return false;
  }
  const std::string decimals = args.Value("decimals", "4");
  // The word is tested before ParseCount, which reads whole numbers: `exact` gives kShortest, 4 is
  // stored as 4, and 18 is refused.
  if (decimals == "exact") {
    options.decimals = kShortest;
  } else if (!ParseCount(decimals, 0, 17, options.decimals)) {
    error = "--decimals takes a whole number from 0 to 17, or exact";
    return false;
  }
  // Checked for a single position too, although only LookUpBatch uses it: --threads 0 is a usage
  // error in both forms.
  if (!ParseCount(args.Value("threads", "1"), 1, 256, threads)) {
    error = "--threads takes a whole number from 1 to 256";
    return false;
  }
  options.reverse = args.Has("reverse");
  options.noBuiltIn = args.Has("no-builtin");
  options.escapeText = IsTerminal(stdout);
  return true;
}

// Each argument holds one number. A comma in one is most likely a decimal
// comma ("10,5"), so it is refused rather than read as a separator.
bool CheckPositionArguments(const std::vector<std::string>& words, bool orthometric,
                            std::string& error) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    double value = 0.0;
    // The value is dropped: this only tests the form, and LookUpOnePosition passes the text on for
    // ConvertLines to read. The arguments 10,5 and 47 stop at i = 0, with the longitude named and
    // the comma hint added; joined unchecked, they would make a line that mixes commas and blanks.
    if (ParseNumber(words[i], value)) continue;
    error = std::string(FieldName(static_cast<int>(i), orthometric)) + " '" + words[i] +
            "' is not a number";
    if (words[i].find(',') != std::string::npos) {
      error += ": a comma is not a decimal point, and each argument holds one number";
    }
    return false;
  }
  return true;
}

// Turns the arguments into one batch line for ConvertLines: 10 and 47.5 become `10 47.5 `, with a
// blank after each word. Needs two or three words, which RunHeightCommand has checked; FieldName
// has names for no more than three.
int LookUpOnePosition(const GeoidEngine& engine, const BatchOptions& options,
                      const Arguments& args) {
  std::string error;
  if (!CheckPositionArguments(args.positionals, options.reverse, error)) {
    return ReportFailure(kCommand, error);
  }
  // One number an argument: joined by blanks, they read back as one line.
  std::string line;
  for (const std::string& word : args.positionals) line += word + " ";
  LinesResult result;
  ConvertLines(engine, options, GridNameFields(engine, options.format, options.escapeText), line,
               result);
  // One line went in, so the first problem is the one to report; result.output is then not
  // written.
  if (!result.problems.empty()) return ReportFailure(kCommand, result.problems.front().problem);
  return WriteOutput(kCommand, result.output);
}

int LookUpBatch(const GeoidEngine& engine, const BatchOptions& options, int threads,
                const Arguments& args) {
  BatchInput input(args.Value("input"));
  if (!input.ok()) return ReportFailure(kCommand, input.error());
  const BatchSummary summary = RunBatch(engine, options, threads, input, stdout, stderr, kCommand);
  return ReportBatchTrouble(summary, kCommand);
}

}  // namespace

// Options and argument counts are checked before the grid directory is touched, so a usage error
// costs no grid loading and is reported even when the directory is bad. The number of plain
// arguments then picks the form: none for a batch, two or three for one position.
int RunHeightCommand(int argc, char** argv) {
  Arguments args;
  int status = kExitSuccess;
  // False means the command ends here, with the status to return already in `status`.
  if (!ParseSubcommand(argc, argv, kOptions, kCommand, PrintHelp, args, status)) return status;
  std::string error;
  BatchOptions options;
  int threads = 1;
  if (!ReadOptions(args, options, threads, error)) return UsageError(error);
  const std::size_t words = args.positionals.size();
  if (words != 0 && (words < 2 || words > 3)) {
    return UsageError("a position is LON LAT, with an optional height");
  }
  // A given position wins the choice at the end, so without this test the --input file would be
  // ignored without a word.
  if (words != 0 && args.Has("input")) return UsageError("give a position or --input, not both");

  const std::string dir = ChooseGridDirectory(args.Value("dir"));
  if (!CheckGridDirectory(dir, kCommand)) return kExitFailure;
  // Both lookups borrow the engine by reference; it is owned here and lives until they return.
  const std::unique_ptr<GeoidEngine> engine = LoadEngine(dir, kCommand);
  if (engine == nullptr) return kExitFailure;
  if (!args.Has("quiet")) WarnAboutDirectory(*engine, kCommand);
  return words != 0 ? LookUpOnePosition(*engine, options, args)
                    : LookUpBatch(*engine, options, threads, args);
}

}  // namespace hovra::cli
