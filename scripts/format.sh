#!/usr/bin/env bash
# Formats the project's own C and C++ sources and headers with .clang-format: `format.sh`
# rewrites them in place, `format.sh --check` changes nothing and fails, naming each file, when
# any is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=apply
case ${1:-} in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "format.sh: $clang_format not found (bash scripts/setup.sh installs it)" >&2
  exit 2
fi
# .clang-format uses the options of Debian 12's clang-format 14; another version may lay the
# same options out differently.
version=$("$clang_format" --version | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "format.sh: $clang_format is version ${version:-unknown}, the style is kept with 14" >&2
fi

# The tracked C and C++ files; the build trees, the page sources of the live view (.js, .html,
# .css) and the data fixtures are of other kinds and stay out. Outside a git checkout the same
# kinds are found on disk, without the build trees and npm's packages.
patterns=('*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx')
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && files+=("$file")
  done < <(git ls-files -z -- "${patterns[@]}")
else
  names=()
  for pattern in "${patterns[@]}"; do names+=(-o -name "$pattern"); done
  while IFS= read -r -d '' file; do
    files+=("${file#./}")
  done < <(find . \( -path ./build -o -path './build-*' -o -path ./node_modules -o -path ./.git \) \
             -prune -o -type f \( "${names[@]:1}" \) -print0 | sort -z)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format.sh: no source files found" >&2
  exit 2
fi

if [ "$mode" = apply ]; then
  "$clang_format" -i --style=file -- "${files[@]}"
  exit 0
fi

# One run over all files is quick; only when it fails is each file tried, to name the ones at fault.
if "$clang_format" --dry-run -Werror --style=file -- "${files[@]}" >/dev/null 2>&1; then
  echo "format.sh: ${#files[@]} files formatted"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  "$clang_format" --dry-run -Werror --style=file -- "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "format.sh: ${#unformatted[@]} of ${#files[@]} files are not formatted:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "run bash scripts/format.sh to format them" >&2
  exit 1
fi
# Every file passes on its own, yet the run over all failed: clang-format itself failed.
echo "format.sh: $clang_format failed" >&2
exit 1
