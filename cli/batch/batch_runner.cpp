#include "cli/batch/batch_runner.h"

#include <string_view>
#include <vector>

#include "cli/batch/batch_output.h"
#include "cli/batch/point_layout.h"
#include "cli/common/messages.h"
#include "cli/common/worker_team.h"

namespace hovra::cli {

namespace {

// Input read per thread at a time: large enough that reads, writes and the
// threads' start cost little against the conversion, small enough to stay
// near the cache.
constexpr std::size_t kBlockPerThread = std::size_t{1} << 20;

// Splits `text` into `parts` runs of whole lines of about equal size.
std::vector<std::string_view> SplitAtLines(std::string_view text, int parts) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  for (int i = 1; i < parts && start < text.size(); ++i) {
    std::size_t cut = start + (text.size() - start) / static_cast<std::size_t>(parts - i + 1);
    cut = text.find('\n', cut);
    if (cut == std::string_view::npos) break;
    runs.push_back(text.substr(start, cut + 1 - start));
    start = cut + 1;
  }
  if (start < text.size()) runs.push_back(text.substr(start));
  return runs;
}

// Converts each run of lines into its result, each on a thread of its own.
void ConvertRuns(const GeoidEngine& engine, const BatchOptions& options,
                 const std::vector<std::string>& names, const std::vector<std::string_view>& runs,
                 std::vector<LinesResult>& results, WorkerTeam& team) {
  // The results of the last block are reused, so that their buffers keep
  // their memory from block to block.
  results.resize(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    LinesResult& result = results[i];
    result.output.clear();
    result.output.reserve(runs[i].size() * 2);
    result.problems.clear();
    result.lines = 0;
    result.used.fill(false);
    result.builtInAnswers = 0;
  }
  // What a run throws (memory running out) reaches this thread once every
  // worker has finished: no helper outlives the results it writes.
  const int workers = team.Size();
  team.Run([&](int w) {
    for (std::size_t i = static_cast<std::size_t>(w); i < runs.size();
         i += static_cast<std::size_t>(workers)) {
      ConvertLines(engine, options, names, runs[i], results[i]);
    }
  });
}

// Writes a block's output lines and messages, and counts them.
void Emit(const LinesResult& result, std::FILE* out, std::FILE* err, const std::string& program,
          BatchSummary& summary) {
  if (out != nullptr && summary.output == Delivery::kComplete) {
    summary.output = Write(out, result.output, summary.writeError);
  }
  for (const LineProblem& problem : result.problems) {
    PrintMessage(program.c_str(),
                 "line " + std::to_string(summary.lines + problem.line + 1) + ": " +
                     problem.problem + ": " + problem.quoted,
                 err);
  }
  summary.badLines += result.problems.size();
  summary.lines += result.lines;
  summary.builtInAnswers += result.builtInAnswers;
  for (std::size_t slot = 0; slot < summary.used.size(); ++slot) {
    summary.used[slot] = summary.used[slot] || result.used[slot];
  }
}

// Whether the names of the fields the output adds differ from every name of
// the input's header; else, false with `error` naming --names.
bool CheckAddedNames(const PointLayout& layout, const BatchOptions& options, std::string& error) {
  const char separator = SeparatorIn(layout.lines.separator, layout.header);
  FieldSplitter splitter = SplitFields(layout.header, separator, false);
  Field field;
  const bool height = layout.lines.column[2] >= 0;
  const std::string heightName =
      options.addedNames[1].empty() ? (options.reverse ? "h" : "H") : options.addedNames[1];
  while (NextField(splitter, field)) {
    std::string name;
    AppendFieldValue(name, field);
    const bool taken = name == options.addedNames[0] || name == options.addedNames[2] ||
                       (height && name == heightName);
    if (taken) {
      error = "the input has a field '" + name +
              "', which the output adds: rename the added fields with --names (--names " +
              "N=N_geoid,H=H_orth,grid=grid_name)";
      return false;
    }
  }
  return true;
}

// Finds the layout of the input from its first lines `text` into
// `options`, and converts the lines up to and including a header line, which
// it drops from `text`. False when the layout does not fit the options.
bool StartInput(const GeoidEngine& engine, BatchOptions& options, std::vector<std::string>& names,
                bool byteOrderMark, std::string_view& text, std::FILE* out, std::FILE* err,
                const std::string& program, BatchSummary& summary) {
  PointLayout layout;
  if (!FindLayout(text, options.points, layout, summary.layoutError)) return false;
  options.layout = layout.lines;
  LinesResult start;
  // A table (a header or chosen columns) goes back as it came: its
  // separator, unless --format gives one, its line ends, its byte-order
  // mark, and its comments as comments.
  if (layout.lines.chosen) {
    if (!options.formatGiven) {
      const char separator = SeparatorIn(layout.lines.separator, layout.header);
      if (separator == ',' || separator == ';') options.separator = separator;
    }
    options.crlf = layout.crlf;
    options.commentsApart = true;
    if (byteOrderMark) start.output.append("\xEF\xBB\xBF");
    names = GridNameFields(engine, options.separator, options.escapeText);
    // Without an output (grids --used) no field is added.
    if (out != nullptr && layout.hasHeader &&
        !CheckAddedNames(layout, options, summary.layoutError)) {
      return false;
    }
  }
  if (layout.hasHeader) {
    ConvertLines(engine, options, names, text.substr(0, layout.headerStart), start);
    AddHeaderLine(options, layout.header, layout.fields, start);
    ++start.lines;
    text.remove_prefix(layout.headerEnd);
  } else if (options.points.header && layout.fields > 0) {
    AddHeaderLine(options, {}, layout.fields, start);
  }
  Emit(start, out, err, program, summary);
  return true;
}

}  // namespace

BatchSummary RunBatch(const GeoidEngine& engine, const BatchOptions& givenOptions, int threads,
                      BatchInput& in, std::FILE* out, std::FILE* err, const std::string& program) {
  BatchSummary summary;
  BatchOptions options = givenOptions;
  std::vector<std::string> names = GridNameFields(engine, options.separator, options.escapeText);
  LineReader reader(in, kBlockPerThread * static_cast<std::size_t>(threads));
  std::vector<LinesResult> results;
  WorkerTeam team(threads);
  bool layoutKnown = false;  // the first lines have given the input's layout
  LineBlock block;
  while (summary.output == Delivery::kComplete && reader.Next(block)) {
    if (!block.overlong.empty()) {
      LinesResult overlong;
      AddOverlongLine(options, block.overlong, overlong);
      overlong.lines = 1;
      Emit(overlong, out, err, program, summary);
      continue;
    }
    std::string_view lines = block.lines;
    if (!layoutKnown) {
      layoutKnown = true;
      if (!StartInput(engine, options, names, reader.byteOrderMark(), lines, out, err, program,
                      summary)) {
        break;
      }
    }
    ConvertRuns(engine, options, names, SplitAtLines(lines, threads), results, team);
    for (const LinesResult& result : results) Emit(result, out, err, program, summary);
    if (in.interactive() && out != nullptr && summary.output == Delivery::kComplete) {
      summary.output = Flush(out, summary.writeError);
    }
  }
  summary.readFailed = in.failed();
  summary.readError = in.failure();
  if (out != nullptr && summary.output == Delivery::kComplete) {
    summary.output = Flush(out, summary.writeError);
  }
  return summary;
}

int ReportBatchTrouble(const BatchSummary& summary, const char* command) {
  if (summary.output == Delivery::kReaderGone) return kExitOutputClosed;
  if (!summary.layoutError.empty()) PrintMessage(command, summary.layoutError);
  if (summary.readFailed) PrintMessage(command, "error reading the input: " + summary.readError);
  if (summary.output == Delivery::kFailed) {
    PrintMessage(command, "error writing the output: " + summary.writeError);
  }
  if (summary.badLines > 0) {
    PrintMessage(command, std::to_string(summary.badLines) + " of " +
                              std::to_string(summary.lines) + " lines were bad");
  }
  const bool trouble = !summary.layoutError.empty() || summary.readFailed ||
                       summary.output != Delivery::kComplete || summary.badLines > 0;
  return trouble ? kExitFailure : kExitSuccess;
}

}  // namespace hovra::cli
