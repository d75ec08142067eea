#!/usr/bin/env bash
# Builds and runs the programs of the user documentation against an installed
# kit, from the pages' own text, so that a page whose code no longer compiles
# or runs fails CI:
#   bash tests/install/doc-programs.sh PREFIX WORK PAGE.md...
# A program is a fenced block marked c or cpp whose first line is a comment
# naming its file ("/* first_render.c: ..." or "// name.cpp ..."). The
# commands are the lines of the page's fenced sh blocks that start with
# "cc ", "c++ ", "./" or "export ", run in the page's order with the pages'
# prefix /opt/kaltor replaced by PREFIX. Every program must be compiled and
# run by them. The programs run with LD_LIBRARY_PATH unset, as a user's
# would.
set -euo pipefail
prefix="$1"
work="$2"
shift 2

for page in "$@"; do
  name="$(basename "$page" .md)"
  dir="$work/$name"
  rm -rf "$dir"
  mkdir -p "$dir"
  awk -v dir="$dir" -v page="$page" '
    /^```/ {
      if (mode == "") {
        lang = substr($0, 4)
        mode = (lang == "c" || lang == "cpp") ? "program" : (lang == "sh" ? "commands" : "other")
        file = ""
        next
      }
      if ($0 == "```") {
        if (mode == "program" && file != "") close(dir "/" file)
        mode = ""
        next
      }
    }
    mode == "program" && file == "" {
      if (match($0, /^(\/\/|\/\*) *[A-Za-z0-9_-]+\.(c|cpp)/)) {
        file = substr($0, RSTART, RLENGTH)
        sub(/^(\/\/|\/\*) */, "", file)
        if (file in seen) { printf "%s: two programs are named %s\n", page, file > "/dev/stderr"; bad = 1 }
        seen[file] = 1
        print file > (dir "/programs.txt")
      } else {
        printf "%s: a program block does not start with a comment naming its file: %s\n", page, $0 > "/dev/stderr"
        bad = 1
        file = "unnamed.c"
      }
    }
    mode == "program" { print > (dir "/" file) }
    mode == "commands" && ($0 ~ /^(cc|c[+][+]|export) / || substr($0, 1, 2) == "./") { print > (dir "/commands.sh") }
    END { exit bad }' "$page"

  if [ ! -s "$dir/programs.txt" ]; then
    echo "$page: no programs"
    continue
  fi
  touch "$dir/commands.sh"
  while read -r program; do
    stem="${program%.*}"
    if ! grep -Eq "^(cc|c[+][+]) .*[[:space:]]$program([[:space:]]|$)" "$dir/commands.sh" ||
      ! grep -Eq "^\./$stem([[:space:]]|$)" "$dir/commands.sh"; then
      echo "$page: $program is not both compiled and run by the page's commands" >&2
      exit 1
    fi
  done <"$dir/programs.txt"
  sed -i "s#/opt/kaltor#$prefix#g" "$dir/commands.sh"
  echo "== $page: $(tr '\n' ' ' <"$dir/programs.txt")"
  (cd "$dir" && env -u LD_LIBRARY_PATH bash -euo pipefail -x commands.sh)
done
