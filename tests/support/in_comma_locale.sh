#!/usr/bin/env bash
# Runs a command under de_DE.UTF-8, a locale whose numbers have a decimal comma. When the system
# has no such locale installed, it is made from the system's locale sources (the "locales"
# package) into LOCALES_DIR and found there through LOCPATH; no root rights are needed.
# Usage: in_comma_locale.sh LOCALES_DIR COMMAND [ARGUMENTS...]
set -euo pipefail

dir=$1
shift
name=de_DE.UTF-8

if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    if [[ ! -f $dir/$name/LC_NUMERIC ]]; then
        mkdir -p "$dir"
        # localedef exits with 1 for warnings too; what counts is that the locale was written.
        localedef -i de_DE -f UTF-8 "$dir/$name" || [[ -f $dir/$name/LC_NUMERIC ]]
    fi
    export LOCPATH=$dir
fi

exec env LC_ALL="$name" "$@"
