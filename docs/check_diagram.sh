#!/usr/bin/env bash
# The committed diagram is the one its source makes: the same texts, in the same order, as a fresh rendering.
# (Positions and widths follow the fonts of the machine that renders, so they are not compared.)
#   check_diagram.sh <fresh SVG> <committed SVG>
set -euo pipefail
texts() { grep -o '<text[^>]*>[^<]*</text>' "$1" | sed 's/<[^>]*>//g'; }
if ! diff <(texts "$1") <(texts "$2"); then
  echo "docs/architecture.svg is out of date: render docs/architecture.dot again (target docs) and commit it" >&2
  exit 1
fi
[ -n "$(texts "$1")" ] || { echo "no texts in the rendered diagram" >&2; exit 1; }
echo "the committed diagram has the texts of its source"
