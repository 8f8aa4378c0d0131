// hovra height: geoid heights for one position given on the command line,
// or for a batch of positions read line by line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch/angle_text.h"
#include "cli/batch/batch_input.h"
#include "cli/batch/batch_output.h"
#include "cli/batch/batch_runner.h"
#include "cli/batch/point_layout.h"
#include "cli/batch/position_lines.h"
#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/command.h"
#include "cli/common/directory_notes.h"
#include "cli/common/grid_directory.h"
#include "cli/common/messages.h"
#include "cli/common/number_text.h"
#include "cli/common/terminal_text.h"
#include "cli/library_dir/library_directory.h"

namespace hovra::cli {

namespace {

// Answers geoid heights for one position from the command line or for a batch of lines, with H or
// h when a height is given. Run reads the options, then checks how they go with the position, and
// only then finds the grid directory and loads the engine, so a usage error costs no grid reading.
// A single position is checked argument by argument, joined into one line of text and converted by
// ConvertLines; a batch goes to RunBatch. BatchOptions carries what ReadOptions parsed to either
// path and is not changed afterwards.
constexpr KnownOption kOptions[] = {
    {"dir", 1},           {"input", 1},         {"format", 1}, {"decimals", 1}, {"threads", 1},
    {"reverse", 0},       {"no-builtin", 0},    {"quiet", 0},  {"help", 0},     {"h", 0},
    {"columns", 1},       {"separator", 1},     {"latlon", 0}, {"header", 0},   {"no-header", 0},
    {"interpolation", 1}, {"decimal-comma", 0}, {"names", 1},
};

void PrintHelp(std::FILE* to) {
  std::fprintf(
      to,
      "Usage: hovra height [options] LON LAT [h]\n"
      "       hovra height [options] [--input FILE]\n"
      "\n"
      "The geoid height N in metres at a position (longitude -360 ... 360,\n"
      "latitude -90 ... 90 degrees), and the grid that answered: a grid file's\n"
      "name, or 'built_in geo' for the built-in model (whole metres on a 10-degree\n"
      "grid, tens of metres off; a warning on standard error says how many\n"
      "positions it answered). With a height h (-1e8 ... 1e8 m), also H = h - N.\n"
      "An angle is decimal degrees, with an optional hemisphere letter before or\n"
      "after (75.25W, W75.25, 75.25 W), or degrees, minutes and seconds\n"
      "(40d07'30\"N, 40\u00b007\u203230\u2033N, 40\u00ba07'30''N, 40\u00b0 07' 30\" N, 40:07:30N,\n"
      "40d07.5'N; the degree sign also as the latin-1 byte 0xB0); minutes and\n"
      "seconds lie below 60. A minus sign may be U+2212.\n"
      "When both angles carry letters of different axes, the letters decide which\n"
      "is which; a letter that names the other axis than its place is bad. Each\n"
      "argument is one field, with '.' for decimals: a comma is not a decimal\n"
      "point.\n"
      "\n"
      "Without a position, reads a batch from FILE or standard input: one position\n"
      "a line, its fields separated by blanks, tabs, commas or semicolons, one\n"
      "kind a file (found from the first lines, or --separator); without one of\n"
      "these found on every first line, blanks or commas line by line, and a line\n"
      "that mixes the two is bad, since one of its commas may be meant as a\n"
      "decimal point. A field in double quotes may hold the separator, and \"\" for\n"
      "a quote. A '#' outside quotes starts a comment. The first line that is not\n"
      "blank or a comment is a header when its fields read as names (two or\n"
      "more, each starting with a letter, none an angle): it gives the output's\n"
      "header row, its fields and N, H (h with --reverse) and grid. Without\n"
      "--columns its names choose the fields: lon, long, longitude, lng; lat,\n"
      "latitude; h, height, ellipsoidal height, ellh, h_ell, hae, or with\n"
      "--reverse H, orthometric height, elevation, elev; x and y beside other\n"
      "geographic names (case, blanks and underscores aside). A header that\n"
      "names no longitude and latitude, or holds a name the output adds, is\n"
      "refused. Each line gives one output line, in order: its position fields\n"
      "as written (in a table, every field of the line, in place), N, H when\n"
      "there is a height (empty for an empty field), the grid, and the comment,\n"
      "if any. A table (a header or --columns) keeps the input's separator\n"
      "(commas or semicolons, unless --format), line ends, byte-order mark and\n"
      "comments; plain lines of numbers give tabs, the comment as a last field.\n"
      "A semicolon-separated file whose numbers have decimal commas is read with\n"
      "them, and N and H are written with them. A separator that ends a line\n"
      "adds no field. With a header, --columns or --header, every position line\n"
      "must have as many fields as the first. Blank lines and lines that start\n"
      "with '#' pass through, but with a header a line whose first field starts\n"
      "with '#' is a row when it reads as one; a UTF-8 byte-order mark at the\n"
      "start is skipped (a table's output starts with one again). A bad line\n"
      "gives a message with its number on standard error and the output line\n"
      "'#! ' followed by the line, and the batch goes on.\n"
      "\n"
      "Options:\n"
      "  --dir DIR          grid directory (default: $HOVRA_GRID_DIR when set, else\n"
      "                     the library's own directory, %s)\n"
      "  --input FILE       read the batch from FILE, a regular file ('-': standard\n"
      "                     input, which also takes a pipe); a batch is never a\n"
      "                     position argument\n"
      "  --columns LON,LAT[,H]\n"
      "                     the position's fields, by number from 1 or by header\n"
      "                     name, each field once; every other field is kept\n"
      "                     in place\n"
      "  --separator blanks|tab|comma|semicolon\n"
      "                     the input's field separator\n"
      "  --latlon           latitude comes first (the output keeps the input's order)\n"
      "  --no-header        the first line is data, whatever it holds\n"
      "  --header           a header row also when the input has none\n"
      "  --format tsv|csv   separate output fields by tabs (default) or commas\n"
      "                     (quoted where they need it), also for a table\n"
      "  --decimal-comma    numbers have a decimal comma (not with commas between)\n"
      "  --names N=NAME,H=NAME,grid=NAME\n"
      "                     the added header fields' names (h=NAME with --reverse)\n"
      "  --decimals N|exact digits after the point of heights (default 4); exact:\n"
      "                     the shortest text that reads back as the same double\n"
      "  --reverse          the height is an orthometric height H: gives\n"
      "                     h = H + N in place of H = h - N\n"
      "  --no-builtin       a position that no grid file answers is bad, rather\n"
      "                     than answered by the built-in model\n"
      "  --threads N        convert a batch on N threads (default 1)\n"
      "  --interpolation quadratic|bilinear|bicubic\n"
      "                     between a grid's nodes: quadratic over 3 x 3 nodes, the\n"
      "                     library's answers (default); bilinear, PROJ's vgridshift's;\n"
      "                     bicubic, a smooth surface over 4 x 4 nodes\n"
      "  --quiet            no warning about the built-in model's answers, nor\n"
      "                     about files of the grid directory that are not\n"
      "                     catalogued or shorter than their headers\n"
      "  --help             this text\n"
      "\n"
      "Exit status: 0 when every position was answered, 1 when a position or line\n"
      "was bad or a file failed, 2 for a usage error; 141, without a message, when\n"
      "standard output is a pipe that its reader closed early (as with head -1).\n",
      LibraryGridDirectory().c_str());
}

constexpr char kCommand[] = "hovra height";

int UsageError(const std::string& message) { return ReportUsageError(kCommand, message); }

// --names: KEY=NAME pairs, separated by commas, for the added fields N,
// H (or h) and grid.
bool ParseNames(std::string_view text, std::string names[3]) {
  // Each turn takes the text up to the next comma: N=geoid,grid=source fills names[0] with geoid,
  // leaves grid=source for the second turn and ends there, with names[1] as it was. A trailing
  // comma leaves an empty pair, which has no equals sign and is refused.
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view pair = text.substr(0, comma);
    // The first equals sign divides key from name, so a name may hold another one but not a comma.
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals + 1 == pair.size()) return false;
    const std::string_view key = pair.substr(0, equals);
    const std::string name(pair.substr(equals + 1));
    // Keys are matched by exact case, and a key given twice keeps its last name.
    if (key == "N") {
      names[0] = name;
    } else if (key == "H" || key == "h") {
      names[1] = name;
    } else if (key == "grid") {
      names[2] = name;
    } else {
      return false;
    }
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Options shared by both forms, checked before any grid is read.
bool ReadOptions(const Arguments& args, BatchOptions& options, int& threads, std::string& error) {
  if (!ParseFormat(args.Value("format", "tsv"), false, options.format)) {
    error = "--format takes tsv or csv";
    return false;
  }
  // tsv also stands for an absent option, so the format alone cannot tell whether it was asked
  // for. The difference matters: a table keeps its input's separator unless --format is given.
  options.formatGiven = args.Has("format");
  options.separator = Separator(options.format);
  if (args.Has("names") && !ParseNames(args.Value("names"), options.addedNames)) {
    error = "--names takes N=NAME,H=NAME,grid=NAME, any of them (h=NAME with --reverse)";
    return false;
  }
  const std::string decimals = args.Value("decimals", "4");
  // The word exact is tested first, since it is no number; kShortest then takes the place of the
  // digit count.
  if (decimals == "exact") {
    options.decimals = kShortest;
  } else if (!ParseCount(decimals, 0, 17, options.decimals)) {
    error = "--decimals takes a whole number from 0 to 17, or exact";
    return false;
  }
  // Kept apart from options because only the batch takes it; for a single position it is checked
  // and then has no effect.
  if (!ParseCount(args.Value("threads", "1"), 1, 256, threads)) {
    error = "--threads takes a whole number from 1 to 256";
    return false;
  }
  if (args.Has("separator") && !ParseSeparator(args.Value("separator"), options.points.separator)) {
    error = "--separator takes blanks, tab, comma or semicolon";
    return false;
  }
  if (args.Has("columns")) {
    // The named copy keeps the text alive for the string_view that walks it below.
    const std::string columns = args.Value("columns");
    for (std::string_view rest = columns;;) {
      const std::size_t comma = rest.find(',');
      options.points.columns.emplace_back(rest.substr(0, comma));
      // For the text "x," the second piece is empty and is refused. A fourth field fails as soon
      // as it is added, before the rest of the list is read.
      if (options.points.columns.back().empty() || options.points.columns.size() > 3) {
        error = "--columns takes LON,LAT or LON,LAT,H: field numbers from 1 or header names";
        return false;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (options.points.columns.size() < 2) {
      error = "--columns takes LON,LAT or LON,LAT,H: field numbers from 1 or header names";
      return false;
    }
  }
  options.points.latlon = args.Has("latlon");
  options.points.header = args.Has("header");
  options.points.noHeader = args.Has("no-header");
  options.points.decimalComma = args.Has("decimal-comma");
  // Only a separator named on the command line can be tested here, because the input has not been
  // opened yet.
  if (options.points.decimalComma && options.points.separator == FieldSeparator::kComma) {
    error = "--decimal-comma goes with a separator other than commas";
    return false;
  }
  if (options.points.header && options.points.noHeader) {
    error = "give --header or --no-header, not both";
    return false;
  }
  // points describes a batch's input, layout the single position, whose arguments are joined by
  // blanks. The two latlon flags have to stay equal, and so do the two reverse flags:
  // CheckPositionArguments reads the ones outside points.
  options.layout.separator = FieldSeparator::kBlanks;
  options.layout.latlon = options.points.latlon;
  options.reverse = args.Has("reverse");
  options.points.reverse = options.reverse;
  options.noBuiltIn = args.Has("no-builtin");
  options.escapeText = IsTerminal(stdout);
  return true;
}

// Whether an argument meant as a position looks like a file's name: it is
// no angle and names a file, or ends in a dot and letters ("points.csv").
bool LooksLikeFileName(const std::string& word) {
  double value = 0.0;
  AngleAxis axis = AngleAxis::kNone;
  // Reading as an angle comes first, so 10.5 is a position even when a file has that name. An
  // angle with minutes of 60 or more also counts as one here, and CheckPositionArguments then
  // gives the message about it.
  if (ParseAngle(word, value, axis) != AngleReading::kNotAnAngle) return false;
  // A name that can be opened counts whatever its ending; one that cannot goes on to the test of
  // its ending, so a mistyped points.csv is still known as a file.
  if (std::FILE* file = std::fopen(word.c_str(), "rb")) {
    std::fclose(file);
    return true;
  }
  // In points.csv the letters after the last dot make it a file name. "points." has none and
  // "points.v2" holds a digit, so those two count as file names only when such a file can be
  // opened.
  const std::size_t dot = word.rfind('.');
  if (dot == std::string::npos || dot + 1 == word.size()) return false;
  for (std::size_t i = dot + 1; i < word.size(); ++i) {
    const char c = word[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Each argument holds one angle, or a number for the height. A comma in one
// is most likely a decimal comma ("10,5"), so it is refused rather than read
// as a separator.
bool CheckPositionArguments(const std::vector<std::string>& words, const BatchOptions& options,
                            std::string& error) {
  // Run lets only two or three words through, which keeps the index into kRoles at 2 or less.
  for (std::size_t i = 0; i < words.size(); ++i) {
    double value = 0.0;
    AngleAxis axis = AngleAxis::kNone;
    // A height's minus sign may be U+2212, as in a batch.
    const std::string_view minus = "\xE2\x88\x92";
    // The three UTF-8 bytes of U+2212 are cut off and a plain hyphen is put in front, for
    // ParseNumber to read. The result is used for the third word alone; the angles go to
    // ParseAngle as written.
    const std::string height =
        words[i].starts_with(minus) ? "-" + words[i].substr(minus.size()) : words[i];
    // Only the first two words can read as kSixtyOrMore. The axis that a hemisphere letter gives
    // is not judged here, since this test looks at each argument by itself.
    const AngleReading reading = i < 2                        ? ParseAngle(words[i], value, axis)
                                 : ParseNumber(height, value) ? AngleReading::kAngle
                                                              : AngleReading::kNotAnAngle;
    if (reading == AngleReading::kAngle) continue;
    // With --latlon the first two places are swapped: word 0 takes kRoles[1] and word 1 takes
    // kRoles[0], so that the message names the field the argument was meant for. The height keeps
    // its place.
    const Role role = i < 2 && options.layout.latlon ? kRoles[1 - i] : kRoles[i];
    error = std::string(FieldName(role, options.reverse)) + " '" + words[i] + "' is not a number";
    if (reading == AngleReading::kSixtyOrMore) error += ": minutes and seconds lie below 60";
    if (words[i].find(',') != std::string::npos) {
      error += ": a comma is not a decimal point, and each argument holds one number";
    }
    return false;
  }
  return true;
}

// The built-in model's answers are far coarser than a grid's: a batch that
// it answered in part says so once.
int LookUpOnePosition(const GeoidEngine& engine, const BatchOptions& options,
                      const Arguments& args) {
  std::string error;
  // The arguments are judged before they are joined, so the message can name the one at fault, and
  // a comma is reported as such rather than met inside a line.
  if (!CheckPositionArguments(args.positionals, options, error)) {
    return ReportFailure(kCommand, error);
  }
  // One field an argument, without blanks: joined by blanks, they read back
  // as one line.
  std::string line;
  for (const std::string& word : args.positionals) line += word + " ";
  LinesResult result;
  // Both calls add to the same result, so the header row has to be put in before the converted
  // line.
  if (options.points.header) {
    AddHeaderLine(options, {}, static_cast<int>(args.positionals.size()), result);
  }
  ConvertLines(engine, options, GridNameFields(engine, options.separator, options.escapeText), line,
               result);
  // One line was given, so the first problem is the one to report. Nothing has been written yet,
  // and result.output is dropped, header row included.
  if (!result.problems.empty()) return ReportFailure(kCommand, result.problems.front().problem);
  const int status = WriteOutput(kCommand, result.output);
  if (status == kExitSuccess && !args.Has("quiet"))
    WarnAboutBuiltInAnswers(kCommand, result.builtInAnswers, "position");
  return status;
}

int LookUpBatch(const GeoidEngine& engine, const BatchOptions& options, int threads,
                const Arguments& args) {
  BatchInput input(args.Value("input"));
  // Tested before RunBatch, so a FILE that cannot be read gives a message and no output.
  if (!input.ok()) return ReportFailure(kCommand, input.error());
  const BatchSummary summary = RunBatch(engine, options, threads, input, stdout, stderr, kCommand);
  // The count is complete only when RunBatch has returned, so the warning waits until then. It is
  // given even when some lines were bad.
  if (!args.Has("quiet")) WarnAboutBuiltInAnswers(kCommand, summary.builtInAnswers, "position");
  return ReportBatchTrouble(summary, kCommand);
}

int Run(const Arguments& args) {
  std::string error;
  BatchOptions options;
  int threads = 1;
  if (!ReadOptions(args, options, threads, error)) return UsageError(error);
  const std::size_t words = args.positionals.size();
  // This comes before the count of words: hovra height points.csv has one word, and would
  // otherwise be told only that a position is LON LAT, not that a file goes with --input.
  for (const std::string& word : args.positionals) {
    if (LooksLikeFileName(word)) {
      return UsageError("'" + word + "' is not a position: files are read with --input (hovra " +
                        "height --input " + word + ")");
    }
  }
  if (words != 0 && (words < 2 || words > 3)) {
    return UsageError("a position is LON LAT, with an optional height");
  }
  if (words != 0 && args.Has("input")) return UsageError("give a position or --input, not both");
  // --header is not among these, since LookUpOnePosition uses it to put a header row above its
  // line.
  if (words != 0 && (args.Has("columns") || args.Has("separator") || args.Has("no-header"))) {
    return UsageError("--columns, --separator and --no-header go with a batch");
  }

  // Read here and not in ReadOptions because it goes to LoadEngine and not into BatchOptions: the
  // interpolation is chosen with the engine, for the whole run.
  Interpolation interpolation = Interpolation::kQuadratic;
  if (!ParseInterpolation(args.Value("interpolation", "quadratic"), &interpolation)) {
    return UsageError("--interpolation takes quadratic, bilinear or bicubic");
  }

  std::string dir;
  if (const int failed =
          FindGridDirectory(args.Value("dir"), LibraryGridDirectory(), kCommand, dir))
    return failed;
  const std::unique_ptr<GeoidEngine> engine = LoadEngine(dir, kCommand, interpolation);
  if (engine == nullptr) return kExitFailure;
  // --quiet silences this and the warning about built-in answers; messages about bad positions and
  // lines are still given.
  if (!args.Has("quiet")) WarnAboutDirectory(*engine, kCommand);
  return words != 0 ? LookUpOnePosition(*engine, options, args)
                    : LookUpBatch(*engine, options, threads, args);
}

}  // namespace

// Apart from the help options, an entry in kOptions has an effect only when ReadOptions, Run or
// one of the lookups reads it, so the table and those functions are changed together.
extern const Command kHeightCommand = {
    .name = "height",
    .title = kCommand,
    .summary = "geoid heights for a position or a batch, and h/H conversions",
    .options = kOptions,
    .printHelp = PrintHelp,
    .run = Run,
};

}  // namespace hovra::cli
