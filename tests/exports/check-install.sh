#!/usr/bin/env bash
# scripts/install-plugins.sh copies exactly the built deliverables: the VST 2 libraries into
# ~/.vst and ~/.lxvst and the LV2 bundle into ~/.lv2 by default (and nowhere else in the home
# folder), or the libraries into the one folder given and the bundle where --lv2 says.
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

# The LV2 bundle, where the build has one: the folder holds it alone, equal to the build's.
bundle="$build_dir/plugins/lv2/Kestrune.lv2"
check_lv2_folder() { # check_lv2_folder FOLDER
    local listing
    listing=$(cd "$1" && ls -A | tr '\n' ' ' | sed 's/ $//')
    [ "$listing" = "Kestrune.lv2" ] || { echo "$1 holds: $listing (expected: Kestrune.lv2)"; exit 1; }
    diff -r "$1/Kestrune.lv2" "$bundle" >/dev/null || { echo "$1/Kestrune.lv2 differs from the build"; exit 1; }
}
home_expected=".lxvst .vst "
if [ -d "$bundle" ]; then
    home_expected=".lv2 .lxvst .vst "
fi

HOME="$scratch/home" bash "$source_dir/scripts/install-plugins.sh" --build "$build_dir" >/dev/null
home_listing=$(cd "$scratch/home" && ls -A | sort | tr '\n' ' ')
if [ "$home_listing" != "$home_expected" ]; then
    echo "the home folder got: $home_listing"
    exit 1
fi
check_folder "$scratch/home/.vst"
check_folder "$scratch/home/.lxvst"
if [ -d "$bundle" ]; then
    check_lv2_folder "$scratch/home/.lv2"
    # Installing again replaces the bundle rather than nesting a second copy in it.
    HOME="$scratch/home" bash "$source_dir/scripts/install-plugins.sh" --build "$build_dir" >/dev/null
    check_lv2_folder "$scratch/home/.lv2"
fi

HOME="$scratch/other-home" bash "$source_dir/scripts/install-plugins.sh" --build "$build_dir" \
    "$scratch/given" >/dev/null
check_folder "$scratch/given"
[ ! -e "$scratch/other-home" ] || { echo "a folder given, yet the home folder was touched"; exit 1; }

if [ -d "$bundle" ]; then
    HOME="$scratch/lv2-home" bash "$source_dir/scripts/install-plugins.sh" --build "$build_dir" \
        --lv2 "$scratch/given-lv2" "$scratch/given-vst" >/dev/null
    check_folder "$scratch/given-vst"
    check_lv2_folder "$scratch/given-lv2"
    [ ! -e "$scratch/lv2-home" ] || { echo "folders given, yet the home folder was touched"; exit 1; }
fi

# Without a build it says so and copies nothing.
if HOME="$scratch/third" bash "$source_dir/scripts/install-plugins.sh" --build "$scratch/none" \
    "$scratch/nothing" >/dev/null 2>&1; then
    echo "installing from a missing build succeeded"
    exit 1
fi
[ ! -e "$scratch/nothing" ] || { echo "a missing build still created the folder"; exit 1; }
echo "install-plugins.sh copies exactly: $expected"
