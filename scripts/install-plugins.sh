#!/usr/bin/env bash
# Copies the built Linux plug-ins where Linux hosts look for them, and nothing else:
#   VST 2 libraries (Kestrune_ST.so, Kestrune_mono.so, one file each) into ~/.vst and ~/.lxvst
#   (Audacity reads VST_PATH or ~/.vst; Ardour reads LXVST_PATH), or into the one folder given;
#   the LV2 bundle Kestrune.lv2 into ~/.lv2, or into the folder given with --lv2, replacing an
#   older copy. With a FOLDER given the home folder is left alone: the bundle goes where --lv2 says.
# usage: scripts/install-plugins.sh [--build DIR] [--lv2 DIR] [FOLDER]
#   --build DIR  the build folder holding plugins/ (default: build/native of this repository)
#   --lv2 DIR    install Kestrune.lv2 into this folder
#   FOLDER       copy the VST 2 libraries into this folder only
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/native"
target=""
lv2_folder=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build)
        build=${2:?--build needs a folder}
        shift 2
        ;;
    --lv2)
        lv2_folder=${2:?--lv2 needs a folder}
        shift 2
        ;;
    -h | --help)
        sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        [ -z "$target" ] || { echo "install-plugins.sh: one folder at most" >&2; exit 2; }
        target=$1
        shift
        ;;
    esac
done

# Copies files into folders, creating them; says what went where.
install_files() { # install_files "FILE..." FOLDER...
    local files=$1
    shift
    local folder file
    for folder in "$@"; do
        mkdir -p "$folder"
        for file in $files; do
            cp -f "$file" "$folder/"
            echo "installed $(basename "$file") into $folder"
        done
    done
}

# ---- VST 2 ----
vst_files=""
for name in Kestrune_ST Kestrune_mono; do
    file="$build/plugins/$name.so"
    if [ ! -f "$file" ]; then
        echo "install-plugins.sh: $file is missing; build first:" >&2
        echo "    cmake --preset native && cmake --build --preset native --target $name" >&2
        exit 1
    fi
    vst_files="$vst_files $file"
done
if [ -n "$target" ]; then
    install_files "$vst_files" "$target"
else
    install_files "$vst_files" "$HOME/.vst" "$HOME/.lxvst"
fi

# ---- LV2 ----
# The bundle is a folder: its Turtle files, the DSP binary and the editors, copied whole.
if [ -z "$lv2_folder" ] && [ -z "$target" ]; then
    lv2_folder="$HOME/.lv2"
fi
bundle="$build/plugins/lv2/Kestrune.lv2"
if [ -z "$lv2_folder" ]; then
    echo "Kestrune.lv2 not installed: a folder was given for the VST 2 libraries; --lv2 DIR names one for the bundle"
elif [ ! -f "$bundle/manifest.ttl" ] || [ ! -f "$bundle/kestrune_dsp.so" ]; then
    echo "install-plugins.sh: $bundle is missing (the LV2 headers, Debian's lv2-dev, were missing at" >&2
    echo "configure time, or it is not built yet):" >&2
    echo "    cmake --preset native && cmake --build --preset native --target kestrune_lv2" >&2
    exit 1
else
    mkdir -p "$lv2_folder"
    rm -rf "$lv2_folder/Kestrune.lv2"
    cp -R "$bundle" "$lv2_folder/"
    echo "installed Kestrune.lv2 into $lv2_folder"
fi

# Further formats add a section here, each with its own files and default folder.
