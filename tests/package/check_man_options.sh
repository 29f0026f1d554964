#!/usr/bin/env bash
# The man page of tovik-cli keeps up with its --help: every command and every
# option that the help of the program and of each command shows is in it.
#
#   check_man_options.sh TOVIK_CLI MAN_PAGE
set -euo pipefail
cli=$1
page=$2

# roff writes a hyphen as \-.
man_text=$(sed 's/\\-/-/g' "$page")
help=$("$cli" --help)
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | awk 'NF && !/^Commands:/ {print $1}')
[[ -n $commands ]] || { echo "FAIL: no commands found in tovik-cli --help" >&2; exit 1; }

missing=0
all_help=$help
for command in $commands; do
  grep -qw -- "$command" <<<"$man_text" || { echo "FAIL: command $command is not in $page" >&2; missing=$((missing + 1)); }
  all_help+=$'\n'$("$cli" "$command" --help)
done
options=$(grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-z][a-z0-9-]*' <<<"$all_help" | grep -oE -- '--?[a-z][a-z0-9-]*' | sort -u)
for option in $options; do
  grep -qE -- "(^|[^a-zA-Z0-9-])${option}([^a-z0-9-]|$)" <<<"$man_text" ||
    { echo "FAIL: option $option is not in $page" >&2; missing=$((missing + 1)); }
done
[[ $missing -eq 0 ]] || exit 1
echo "$(wc -w <<<"$commands") commands and $(wc -w <<<"$options") options are in the man page"
