#!/usr/bin/env bash
# Fails when any C or C++ source of the tree differs from what the pinned
# clang-format (Debian 12's, major version 14) makes of it. Another version
# formats some constructs differently, so it is refused rather than trusted.
#   scripts/format-check.sh          # check
#   scripts/format-check.sh --fix    # rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."

want=14
version=$(clang-format --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != "$want" ]; then
  echo "format-check: clang-format $want is needed (found: ${version:-none})" >&2
  exit 2
fi

# The project's own sources, wherever the build folders are.
mapfile -t files < <(find ale-engine qt_common codeplugs app cmake \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f 2>/dev/null | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "format-check: no sources found" >&2
  exit 2
fi

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
echo "format-check: ${#files[@]} files formatted as .clang-format says"
