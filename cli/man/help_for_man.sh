#!/bin/sh
# Runs `hovra [COMMAND] --help` or `--version` for help2man and puts the help
# into the form help2man reads; the words stay as the program prints them:
# - a usage line wrapped onto further lines (they start with blanks and '['
#   or '-') is joined into one, and a further usage line (blanks, then
#   "hovra ") becomes an "or:" line, so that all of them go to SYNOPSIS;
# - a heading line of its own ("Commands:") other than help2man's own
#   (Options, Environment, Files, Examples) becomes a section of that name,
#   and a paragraph that starts "Exit status:" the section EXIT STATUS;
# - the build tree's directory, which the help names as the library's own,
#   becomes the installed library directory.
# --version names the page: "hovra-COMMAND VERSION" for a command.
# Usage: help_for_man.sh HOVRA BUILD_DIR INSTALLED_DIR [COMMAND] --help|--version
set -eu
hovra=$1 build_dir=$2 installed_dir=$3
shift 3
command=
if [ "$#" -gt 1 ]; then
  command=$1
  shift
fi
if [ "$1" = --version ]; then
  "$hovra" --version | sed "1s/^hovra /hovra${command:+-$command} /"
  exit 0
fi
# shellcheck disable=SC2086 # no command is no word
"$hovra" $command --help | BUILD_DIR=$build_dir INSTALLED_DIR=$installed_dir awk '
function flush() { if (held != "") print held; held = "" }
{
  line = $0
  from = ENVIRON["BUILD_DIR"]
  while (from != "" && (at = index(line, from)) > 0) {
    line = substr(line, 1, at - 1) ENVIRON["INSTALLED_DIR"] substr(line, at + length(from))
  }
}
usage && line ~ /^ +[-[]/ { sub(/^ +/, "", line); held = held " " line; next }
usage && line ~ /^ +hovra / { flush(); sub(/^ +/, "", line); held = "   or: " line; next }
{ usage = 0; flush() }
line ~ /^Usage: / { usage = 1; held = line; next }
line ~ /^Exit status: / { print "*Exit status*"; print ""; sub(/^Exit status: /, "", line) }
line ~ /^[A-Z][a-z]+( [a-z]+)*:$/ && line !~ /^(Options|Environment|Files|Examples):$/ {
  sub(/:$/, "", line); line = "*" line "*"
}
{ print line }
END { flush() }'
