/*
 * Builds a shell command line from quoted words, runs it with the three standard streams
 * redirected to files, and reads the output files back once the shell has returned.
 */
#include "support/run_program.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace hovra::test {

namespace {

// Single quotes for the shell; a quote inside becomes '\''.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input) {
  const TempDir streams;
  streams.Write("in", input);
  std::string command = ShellWord(program);
  for (const std::string& arg : args) command += " " + ShellWord(arg);
  command += " <" + ShellWord(streams.Path("in")) + " >" + ShellWord(streams.Path("out")) + " 2>" +
             ShellWord(streams.Path("err"));
  ProgramRun run;
  const int raw = std::system(command.c_str());
  // The raw value is a wait status, not an exit code. A shell that could not be started or was
  // killed by a signal leaves -1, while a program the shell cannot find shows up as 127.
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = ReadText(streams.Path("out"));
  run.err = ReadText(streams.Path("err"));
  return run;
}

}  // namespace hovra::test
