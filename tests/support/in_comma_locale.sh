#!/usr/bin/env bash
# Runs a command under a locale whose numbers hold commas: de_DE.UTF-8 (a decimal comma) or
# en_US.UTF-8 (digit grouping, "12,345.5"). Both are made available to the command, which may
# take either as its C++ global locale, as a host that takes the user's locale does. When the
# system lacks them, they are made from the system's locale sources (the "locales" package)
# into LOCALES_DIR and found there through LOCPATH; no root rights are needed.
# Usage: in_comma_locale.sh LOCALES_DIR LOCALE COMMAND [ARGUMENTS...]
set -euo pipefail

dir=$1
name=$2
shift 2
needed=(de_DE en_US)

installed() {
    locale -a 2>/dev/null | grep -qix "${1//./\\.}\.utf-\?8"
}

missing=0
for base in "${needed[@]}"; do
    installed "$base" || missing=1
done

if ((missing)); then
    # With LOCPATH set, the system's own locales are not looked up: every one needed is made
    # here. Tests run side by side, so one makes them while the others wait.
    mkdir -p "$dir"
    (
        flock 9
        for base in "${needed[@]}"; do
            if [[ ! -f $dir/$base.UTF-8/LC_NUMERIC ]]; then
                # localedef exits with 1 for warnings too; what counts is that the locale was written.
                localedef -i "$base" -f UTF-8 "$dir/$base.UTF-8" || [[ -f $dir/$base.UTF-8/LC_NUMERIC ]]
            fi
        done
    ) 9>"$dir.lock"
    export LOCPATH=$dir
fi

exec env LC_ALL="$name" "$@"
