#!/usr/bin/env bash
# The man pages as man shows them: hovra.1 and a page for every command that
# `hovra --help` lists, each rendered with `man -l` at 80 columns without an
# error or a warning, with its NAME, SYNOPSIS, DESCRIPTION, OPTIONS and EXIT
# STATUS (COMMANDS, ENVIRONMENT, EXIT STATUS and EXAMPLES on hovra.1), the
# synopsis naming the command, every option of the command's --help, the
# help's characters beyond ASCII (degree and prime signs) as they are, and
# no path of the build tree.
# Usage: man_pages.sh HOVRA MAN_DIR (exit 77, skipped, when man is missing)
set -uo pipefail
hovra=$1 man_dir=$2
if ! command -v man >/dev/null; then
  echo "skipped: man is not installed (Debian: man-db)"
  exit 77
fi
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commands=$("$hovra" --help | sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z0-9-]*\)  *.*/\1/p')
[ -n "$commands" ] || fail "hovra --help lists no commands"
for command in "" $commands; do
  page=$man_dir/hovra${command:+-$command}.1
  if [ ! -s "$page" ]; then
    fail "no page $page"
    continue
  fi
  if ! MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" >"$work/out" 2>"$work/err"; then
    fail "man -l $page failed: $(cat "$work/err")"
  fi
  if [ -s "$work/err" ]; then
    fail "man -l $page says: $(cat "$work/err")"
  fi
  # Plain text: the rendering's overstrikes removed.
  sed 's/.\x08//g' "$work/out" >"$work/text"
  if [ -n "$command" ]; then
    sections=$'NAME\nSYNOPSIS\nDESCRIPTION\nOPTIONS\nEXIT STATUS'
  else
    sections=$'NAME\nSYNOPSIS\nCOMMANDS\nENVIRONMENT\nEXIT STATUS\nEXAMPLES'
  fi
  while read -r section; do
    grep -q "^$section\$" "$work/text" || fail "$page has no $section"
  done <<<"$sections"
  # shellcheck disable=SC2086 # no command is no word
  "$hovra" $command --help | LC_ALL=C grep -o '[^[:print:][:space:]]\+' | sort -u >"$work/wide"
  while read -r wide; do
    grep -qF -- "$wide" "$page" || fail "$page lacks '$wide' of the help"
  done <"$work/wide"
  if grep -qF -- "$(dirname "$hovra")/" "$page"; then
    fail "$page names the build tree $(dirname "$hovra")/"
  fi
  sed -n '/^SYNOPSIS$/,/^[A-Z]/p' "$work/text" | grep -q "hovra ${command}" ||
    fail "$page: the synopsis does not name 'hovra ${command}'"
  if [ -n "$command" ]; then
    # Each option the help lists at the start of a line is on the page.
    "$hovra" "$command" --help | grep -o '^  *--[a-z][a-z-]*' | sed 's/^ *//' | sort -u |
      while read -r option; do
        grep -q -- "$option" "$work/text" || echo "$option"
      done >"$work/missing"
    [ -s "$work/missing" ] && fail "$page lacks the options $(tr '\n' ' ' <"$work/missing")"
  else
    for c in $commands; do
      grep -q "hovra-$c(1)" "$work/text" || fail "hovra.1 does not refer to hovra-$c(1)"
    done
  fi
  lines=$(wc -l <"$work/text")
  [ "$lines" -ge 8 ] || fail "$page renders as $lines lines"
done
if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every page renders: hovra.1 and $(echo $commands | wc -w) commands"
