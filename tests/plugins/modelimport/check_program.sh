#!/usr/bin/env bash
# Starts the program on MODEL under the scripted input of SCRIPT (headless, in fresh user
# folders under WORK): it must show the error naming the model and CAUSE, and keep running until
# the script quits it, with exit status 0.
# Usage: check_program.sh PROGRAM MODEL SCRIPT WORK CAUSE
set -uo pipefail
program=$1 model=$2 script=$3 work=$4 cause=$5
rm -rf "$work" && mkdir -p "$work/config" "$work/data" || exit 1
out=$(TESSARINE_SCRIPT="$script" SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    timeout -k 10 60 "$program" "$model" 2>&1)
status=$?
echo "$out"
[ $status -eq 0 ] || { echo "exit status $status"; exit 1; }
echo "$out" | grep -qF "$(basename "$model"): $cause" || { echo "no error naming the model and '$cause'"; exit 1; }
