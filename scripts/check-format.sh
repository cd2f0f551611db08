#!/usr/bin/env bash
# Fails, naming the files, when a C++ source or header of the project is not
# formatted as .clang-format says (clang-format of the installed version).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
unformatted=()
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done < <(if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
           git ls-files -z -- '*.cpp' '*.h'
         else
           # Not a git checkout: every source below the project's folders.
           find app bench data dbf_units demo export fuzz platform query tests tools \
             \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null
         fi)
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "not formatted (run clang-format -i on them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "format check: every source file is formatted"
