#!/bin/sh
# Lists the files clang-format would change; fails when there is any.
set -eu
format=$1
cd "$2"
bad=$(find include platform engine kits plugins apps tools tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) |
      sort | while read -r f; do
          "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
      done)
if [ -n "$bad" ]; then
    echo "not formatted (run clang-format -i on them):"
    echo "$bad"
    exit 1
fi
echo "formatting ok"
