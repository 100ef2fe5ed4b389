#!/usr/bin/env bash
# Imports MODEL with importinfo and compares what landed in the scene (every record importinfo
# prints, its timings left out) with EXPECTED, recorded when assimp still ran inside the
# program: the reader process must give the same scene. @FIXTURES@ and @MODELS@ in EXPECTED
# stand for the two model folders.
# Usage: check_same.sh IMPORTINFO MODEL EXPECTED FIXTURES MODELS
set -uo pipefail
importinfo=$1 model=$2 expected=$3 fixtures=$4 models=$5
got=$("$importinfo" "$model" | sed 's/ seconds_read=.*//')
want=$(sed "s|@FIXTURES@|$fixtures|g; s|@MODELS@|$models|g" "$expected")
if [ "$got" != "$want" ]; then
    diff <(echo "$want") <(echo "$got")
    exit 1
fi
echo "same scene as recorded: $model"
