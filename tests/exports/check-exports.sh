#!/usr/bin/env bash
# Checks a built plug-in library as the system's loader sees it: the entry symbols it exports
# (exactly the expected ones) and, for Windows DLLs, that it imports only system DLLs (the C and
# C++ runtimes are linked in). With --alone, a Linux library must be one file: it names only
# system libraries, carries no search path, and the loader finds everything it needs.
# usage: check-exports.sh [--alone] LIBRARY EXPECTED_EXPORT...
set -euo pipefail
alone=0
if [ "${1:-}" = "--alone" ]; then
    alone=1
    shift
fi
library=${1:?library}
shift
expected=$(printf '%s\n' "$@" | sort)

case "$library" in
*.dll)
    dump=$(x86_64-w64-mingw32-objdump -p "$library")
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
                   table && /^[ \t]*\[/ {print $NF; next}
                   table && !/^[ \t]*\[/ {table = 0}' <<<"$dump" | sort -u)
    imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u)
    allowed='^(kernel32|user32|gdi32|ole32|oleaut32|shell32|msvcrt|advapi32|comdlg32|uuid|msimg32|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
    bad=$(grep -v -E "$allowed" <<<"$imports" || true)
    if [ -n "$bad" ]; then
        echo "$library imports non-system DLLs:"
        echo "$bad"
        exit 1
    fi
    echo "$library imports: $(echo $imports)"
    ;;
*)
    exports=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwiI]$/ {print $3}' | sort -u)
    if [ "$alone" = 1 ]; then
        dynamic=$(readelf -d "$library")
        if grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
            echo "$library carries a library search path"
            exit 1
        fi
        needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort -u)
        # The C and C++ runtimes, X11 and FreeType (the font itself is compiled in); a sanitizer
        # build also names the sanitizer's runtime, a system library too.
        allowed='^(libc|libm|libstdc\+\+|libgcc_s|libX11|libXext|libfreetype|libasan|libubsan|libtsan)\.so\.[0-9]+$'
        bad=$(grep -v -E "$allowed" <<<"$needed" || true)
        if [ -n "$bad" ]; then
            echo "$library needs libraries that are not the system's:"
            echo "$bad"
            exit 1
        fi
        resolved=$(ldd "$library")
        if grep -q "not found" <<<"$resolved"; then
            echo "$library: the loader does not find everything:"
            echo "$resolved"
            exit 1
        fi
        outside=$(awk '$2 == "=>" && $3 !~ /^\/(usr\/)?lib/ {print}' <<<"$resolved")
        if [ -n "$outside" ]; then
            echo "$library loads libraries from outside the system folders:"
            echo "$outside"
            exit 1
        fi
        echo "$library needs: $(echo $needed)"
    fi
    ;;
esac

if [ "$exports" != "$expected" ]; then
    echo "$library exports:"
    echo "$exports"
    echo "expected:"
    echo "$expected"
    exit 1
fi
echo "$library exports: $(echo $exports)"
