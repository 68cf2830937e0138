#!/usr/bin/env bash
# Fails when a built program holds an absolute path of the checkout it was built from: the compiler maps the source
# and build folders to tree-relative names, and a development build finds its tree at run time, so two checkouts at
# different paths build the same programs.
# Usage: check_checkout_paths.sh SOURCE_DIR PROGRAM...
set -euo pipefail
source_dir="$1"
shift
# The folder as CMake names it and as the file system resolves it, when a link leads there.
folders=("$source_dir")
real="$(realpath "$source_dir")"
[ "$real" = "$source_dir" ] || folders+=("$real")
status=0
for program in "$@"; do
    for folder in "${folders[@]}"; do
        count="$({ grep -a -o -F -- "$folder" "$program" || true; } | wc -l)"
        if [ "$count" -ne 0 ]; then
            echo "$program holds $folder $count times, for example:"
            strings -a "$program" | grep -F -- "$folder" | sort -u | head -n 5
            status=1
        fi
    done
done
if [ "$status" -eq 0 ]; then
    echo "no path of $source_dir in: $*"
fi
exit "$status"
