#include "cli/batch/batch_runner.h"

#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/batch/position_lines.h"
#include "cli/common/messages.h"

namespace hovra::cli {

namespace {

// Input read per thread at a time: large enough that reads, writes and the
// threads' start cost little against the conversion, small enough to stay
// near the cache.
constexpr std::size_t kBlockPerThread = std::size_t{1} << 20;

// A UTF-8 byte-order mark, which some editors write at the start of a text
// file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// At the start of the input: drops a byte-order mark from the front of
// `text`. False while `text` may be the first bytes of one and more input is
// to come.
bool SkipByteOrderMark(std::string_view& text, bool atEnd) {
  if (!atEnd && text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text)) {
    return false;
  }
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return true;
}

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

void ConvertRuns(const GeoidEngine& engine, const BatchOptions& options,
                 const std::vector<std::string>& names, const std::vector<std::string_view>& runs,
                 std::vector<LinesResult>& results) {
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
  }
  // What a run throws (memory running out) is taken to this thread and
  // thrown again once every helper has ended: a thread must not end by an
  // exception, and no helper may outlive the results it writes.
  std::vector<std::exception_ptr> thrown(runs.size());
  const auto convert = [&](std::size_t i) {
    try {
      ConvertLines(engine, options, names, runs[i], results[i]);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(runs.size());
    for (std::size_t i = 1; i < runs.size(); ++i) helpers.emplace_back(convert, i);
  } catch (...) {
    for (std::thread& helper : helpers) helper.join();
    throw;
  }
  if (!runs.empty()) convert(0);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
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

// Finds the layout of the input from its first lines `text` into
// `options`, and converts the lines up to and including a header line, which
// it drops from `text`. False when the layout does not fit the options.
bool StartInput(const GeoidEngine& engine, BatchOptions& options,
                const std::vector<std::string>& names, std::string_view& text, std::FILE* out,
                std::FILE* err, const std::string& program, BatchSummary& summary) {
  PointLayout layout;
  if (!FindLayout(text, options.points, layout, summary.layoutError)) return false;
  options.layout = layout.lines;
  LinesResult start;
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
  const std::vector<std::string> names = GridNameFields(engine, options.format, options.escapeText);
  const std::size_t block = kBlockPerThread * static_cast<std::size_t>(threads);
  std::vector<char> buffer(block);
  std::size_t carried = 0;  // bytes of an unfinished line kept from the last block
  std::vector<LinesResult> results;
  bool atEnd = false;
  bool skipping = false;     // inside a line too long to hold, counted already
  bool atStart = true;       // no line read yet
  bool layoutKnown = false;  // the first lines have given the input's layout
  while (!atEnd && summary.output == Delivery::kComplete) {
    if (buffer.size() < carried + block) buffer.resize(carried + block);
    const std::size_t got = in.Read(buffer.data() + carried, block);
    if (got == 0 || (got < block && !in.interactive())) {
      atEnd = true;
      summary.readFailed = in.failed();
      summary.readError = in.failure();
    }
    const std::size_t filled = carried + got;
    std::string_view text(buffer.data(), filled);
    if (atStart) {
      if (!SkipByteOrderMark(text, atEnd)) {
        carried = filled;
        continue;
      }
      atStart = false;
    }
    if (skipping) {
      const std::size_t feed = text.find('\n');
      carried = 0;
      if (feed == std::string_view::npos) continue;
      skipping = false;
      text.remove_prefix(feed + 1);
    }
    // Whole lines only, except at the end, where a last line needs no feed.
    std::size_t complete = text.size();
    if (!atEnd) {
      const std::size_t lastFeed = text.rfind('\n');
      complete = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
    }
    // A line that has already outgrown the limit without its line feed is
    // reported as ConvertLines reports one it holds whole, and skipped.
    if (complete == 0 && text.size() > kLongestLine) {
      LinesResult overlong;
      AddOverlongLine(options, text, overlong);
      overlong.lines = 1;
      Emit(overlong, out, err, program, summary);
      skipping = true;
      carried = 0;
      continue;
    }
    std::string_view lines = text.substr(0, complete);
    if (!layoutKnown && (complete > 0 || atEnd)) {
      layoutKnown = true;
      if (!StartInput(engine, options, names, lines, out, err, program, summary)) break;
    }
    ConvertRuns(engine, options, names, SplitAtLines(lines, threads), results);
    for (const LinesResult& result : results) Emit(result, out, err, program, summary);
    if (in.interactive() && out != nullptr && summary.output == Delivery::kComplete) {
      summary.output = Flush(out, summary.writeError);
    }
    carried = text.size() - complete;
    std::memmove(buffer.data(), text.data() + complete, carried);
  }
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
