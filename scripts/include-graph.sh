#!/usr/bin/env bash
# Draws the structure of the code from its includes: one node per folder of app/, tools/, soundlib/,
# platform/ and testing/ (a platform-specific folder such as posix/ or linux/ counts as its parent),
# an arrow from a folder to each folder whose headers its files include, the layers as boxes.
# Usage: scripts/include-graph.sh OUTPUT.svg [OUTPUT.dot]   (needs Graphviz's dot, or $DOT)
# The API reference's build runs it, so the picture in docs/design.md is always the tree's own.
set -euo pipefail
out=${1:?usage: include-graph.sh OUTPUT.svg [OUTPUT.dot]}
dot_out=${2:-${out%.svg}.dot}
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The folder a file stands for.
node_of() {
  local dir
  dir=$(dirname "$1")
  case "$dir" in
    */posix | */linux | */windows) dir=$(dirname "$dir") ;;
  esac
  echo "$dir"
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
  from=$(node_of "$file")
  # Quoted includes: from the source root, or (a bare name) from the file's own folder.
  sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while IFS= read -r inc; do
    case "$inc" in
      */*) target=$inc ;;
      *) target=$(dirname "$file")/$inc ;;
    esac
    to=$(node_of "$target")
    if [ "$to" != "$from" ]; then echo "$from $to"; fi
  done
done < <(find app tools soundlib platform testing -name '*.cpp' -o -name '*.h' | sort) | sort -u >"$edges"

label_of() {
  case "$1" in
    platform) echo "platform (shared types)" ;;
    testing) echo "testing (ResetAll, the hooks' helpers)" ;;
    testing/gtest) echo "gtest (the unit tests' main)" ;;
    testing/*) echo "${1#testing/} seams" ;;
    *) echo "${1#*/}" ;;
  esac
}
{
  echo 'digraph structure {'
  echo '  rankdir=TB; compound=true; newrank=true; size="10,9";'
  echo '  node [shape=box, style="rounded,filled", fillcolor=white, fontname="DejaVu Sans", fontsize=11];'
  echo '  edge [color="#555555", arrowsize=0.6];'
  for layer in programs soundlib platform testing; do
    case $layer in
      programs) pattern='^(app|tools)'; title='programs (app/, tools/)'; colour='#fdf2d0' ;;
      soundlib) pattern='^soundlib'; title='the Tellomix library (soundlib/)'; colour='#dcebf7' ;;
      platform) pattern='^platform'; title='the platform (platform/): one target a subsystem'; colour='#e3f1de' ;;
      testing) pattern='^testing'; title='test seams (testing/, never installed)'; colour='#f0e0ef' ;;
    esac
    echo "  subgraph cluster_$layer {"
    echo "    label=\"$title\"; style=filled; color=\"#999999\"; fillcolor=\"$colour\"; fontname=\"DejaVu Sans\";"
    tr ' ' '\n' <"$edges" | grep -E "$pattern" | sort -u | while IFS= read -r n; do
      echo "    \"$n\" [label=\"$(label_of "$n")\"];"
    done
    echo '  }'
  done
  # The seams are drawn under the platform: their arrows into the layers above do not rank them.
  while read -r from to; do
    case "$from:$to" in
      testing*:testing*) echo "  \"$from\" -> \"$to\";" ;;
      testing*) echo "  \"$from\" -> \"$to\" [constraint=false, color=\"#b08fb0\"];" ;;
      *) echo "  \"$from\" -> \"$to\";" ;;
    esac
  done <"$edges"
  echo '  "platform" -> "testing/gtest" [style=invis];'
  echo '}'
} >"$dot_out"
"${DOT:-dot}" -Tsvg "$dot_out" -o "$out"
