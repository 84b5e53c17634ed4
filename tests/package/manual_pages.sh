#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages as the build made them: man and groff read them without
# a single warning, lexgrog finds their NAME line for whatis and apropos,
# the gzipped copies that are installed hold the same text, and every
# option and variable that a program's --help names is in its page.
#
#   manual_pages.sh BUILD_DIR
set -euo pipefail

build=$1
command -v man >/dev/null 2>&1 && command -v lexgrog >/dev/null 2>&1 \
  || { echo "SKIP: man and lexgrog (man-db) are not installed"; exit 77; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

declare -A helps=(
  [quorven]="$build/quorven --help"
  [quorven-export]="$build/tools/quorven-export --help"
  [quorven-archive]="$build/tools/quorven-archive --help"
  [quorven-station]="$build/tools/quorven-station --help"
)
for name in quorven quorven-export quorven-archive quorven-station; do
  page=$build/man/$name.1
  [[ -f $page && -f $page.gz ]] || fail "$page or $page.gz was not built"

  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) \
    || fail "man could not format $page: $warnings"
  [[ -z $warnings ]] || fail "man warns about $page:"$'\n'"$warnings"
  warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff could not read $page: $warnings"
  [[ -z $warnings ]] || fail "groff warns about $page:"$'\n'"$warnings"

  whatis=$(lexgrog "$page") || fail "lexgrog finds no NAME line in $page: $whatis"
  [[ $whatis == *"\"$name - "* ]] || fail "lexgrog reads $page as: $whatis"

  cmp -s <(gzip -dc "$page.gz") "$page" || fail "$page.gz does not hold $page"

  # The page's own text with roff's escaped hyphens plain, to look words up in.
  text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
  # Neither --help opens a device; the empty devices make sure of it.
  usage=$(QUORVEN_COM1=replay:/dev/null QUORVEN_COM2=replay:/dev/null ${helps[$name]}) \
    || fail "$name --help failed"
  while read -r word; do
    grep -qF -- "$word" <<< "$text" || fail "$name --help names $word, its manual page does not"
  done < <(grep -oE -- '--[a-z]+|QUORVEN_[A-Z0-9]+|\bTZ\b|(tcp|replay):' <<< "$usage" | sort -u)
done
echo "PASS: every manual page formats without a warning and covers its --help"
