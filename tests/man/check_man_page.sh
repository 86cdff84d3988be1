#!/usr/bin/env bash
# Checks a manual page against its program:
#   - groff reads the page without a single warning (-ww: every kind);
#   - every option the program's --help names is described in the page;
#   - every option the page's OPTIONS section describes is in --help.
# Usage: check_man_page.sh PAGE PROGRAM
set -euo pipefail
page=$1
program=$2
failed=0

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s: groff warns:\n%s\n' "$page" "$warnings"
  failed=1
fi

# Options are "-x", "--word-word" or "/uninstall", standing as words of their
# own (not the hyphen inside "log-in" or "UTF-8").
options_in() {
  grep -oE '(^|[^[:alnum:]/-])(--?[a-z][a-z-]*|/uninstall)' | sed -E 's/^[^-/]//' | sort -u
}

# Plain ASCII rendering: "\-" becomes "-", no bold or underline sequences.
text=$(LC_ALL=C groff -man -Tascii -P-c -P-b -P-o -P-u "$page")
help=$("$program" --help)

while read -r option; do
  if ! grep -qE -- "(^|[^[:alnum:]-])${option}([^[:alnum:]-]|$)" <<<"$text"; then
    echo "$page: $option (in $program --help) is not described"
    failed=1
  fi
done < <(options_in <<<"$help")

# The tags of the OPTIONS section: its lines indented by exactly seven
# columns that begin with an option.
described=$(sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' <<<"$text" |
  grep -E '^       [-/]' | options_in)
if [ -z "$described" ]; then
  echo "$page: no OPTIONS section with options found"
  failed=1
fi
while read -r option; do
  [ -n "$option" ] || continue
  if ! grep -qE -- "(^|[^[:alnum:]-])${option}([^[:alnum:]-]|$)" <<<"$help"; then
    echo "$page: $option is described but $program --help does not name it"
    failed=1
  fi
done <<<"$described"

exit $failed
