#!/usr/bin/env bash
# scripts/install-plugins.sh copies exactly the built deliverables: into ~/.vst and ~/.lxvst by
# default (and nowhere else in the home folder), or into the one folder given.
# usage: check-install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=${1:?source folder}
build_dir=${2:?build folder}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
expected="Kestrune_ST.so Kestrune_mono.so"

check_folder() { # check_folder FOLDER
    local listing
    listing=$(cd "$1" && ls -A | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$listing" != "$expected" ]; then
        echo "$1 holds: $listing (expected: $expected)"
        exit 1
    fi
    for name in $expected; do
        cmp -s "$1/$name" "$build_dir/plugins/$name" || { echo "$1/$name differs from the build"; exit 1; }
    done
}

HOME="$scratch/home" bash "$source_dir/scripts/install-plugins.sh" --build "$build_dir" >/dev/null
home_listing=$(cd "$scratch/home" && ls -A | sort | tr '\n' ' ')
if [ "$home_listing" != ".lxvst .vst " ]; then
    echo "the home folder got: $home_listing"
    exit 1
fi
check_folder "$scratch/home/.vst"
check_folder "$scratch/home/.lxvst"

HOME="$scratch/other-home" bash "$source_dir/scripts/install-plugins.sh" --build "$build_dir" \
    "$scratch/given" >/dev/null
check_folder "$scratch/given"
[ ! -e "$scratch/other-home" ] || { echo "a folder given, yet the home folder was touched"; exit 1; }

# Without a build it says so and copies nothing.
if HOME="$scratch/third" bash "$source_dir/scripts/install-plugins.sh" --build "$scratch/none" \
    "$scratch/nothing" >/dev/null 2>&1; then
    echo "installing from a missing build succeeded"
    exit 1
fi
[ ! -e "$scratch/nothing" ] || { echo "a missing build still created the folder"; exit 1; }
echo "install-plugins.sh copies exactly: $expected"
