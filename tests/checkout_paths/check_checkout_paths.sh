#!/usr/bin/env bash
# Fails when a built program holds an absolute path of the checkout it was built from or of its build folder,
# anywhere in the file: its read-only data (the std::source_location paths of the log calls), its debug information
# and its dynamic section alike. The compiler maps the source and build folders to tree-relative names and a
# development build finds its tree at run time, so two checkouts at different paths build the same programs.
# Usage: check_checkout_paths.sh SOURCE_DIR BUILD_DIR PROGRAM...
set -euo pipefail
source_dir="$1"
build_dir="$2"
shift 2
# Each folder as CMake names it and as the file system resolves it, when a link leads there.
folders=()
for folder in "$source_dir" "$build_dir"; do
    folders+=("$folder")
    real="$(realpath "$folder")"
    [ "$real" = "$folder" ] || folders+=("$real")
done
status=0
for program in "$@"; do
    if [ ! -s "$program" ]; then
        echo "$program is missing or empty"
        status=1
        continue
    fi
    for folder in "${folders[@]}"; do
        count="$({ grep -a -o -F -- "$folder" "$program" || true; } | wc -l)"
        if [ "$count" -ne 0 ]; then
            echo "$program holds $folder $count times, for example:"
            strings -a "$program" | grep -F -- "$folder" | sort -u | head -n 5 || true
            status=1
        fi
    done
    # Nor the folder of another checkout, which a compiler cache shared between checkouts could bring in with an
    # object compiled there: every absolute path of the debug information's path table is a system one.
    foreign="$(readelf -p .debug_line_str "$program" 2>/dev/null | sed -n 's/^ *\[ *[0-9a-f]*\]  //p' |
        { grep '^/' || true; } | { grep -v '^/usr/' || true; } | sort -u)"
    if [ -n "$foreign" ]; then
        echo "$program names folders outside the system in its debug information:"
        printf '%s\n' "$foreign" | head -n 5
        status=1
    fi
done
# The log calls' paths are still there, relative to the tree: the check above looked at the right place.
if ! grep -a -q -F "src/velmora/" "$1"; then
    echo "$1 holds no tree-relative source path (src/velmora/...): the log calls' paths went missing"
    status=1
fi
if [ "$status" -eq 0 ]; then
    echo "no path of $source_dir or $build_dir in: $*"
fi
exit "$status"
