#!/usr/bin/env bash
# Runs one stage of a build or test run and says how long it took, whether it passed or not:
#   scripts/stage.sh <name> <command> [arguments...]
# CI's log then shows where its minutes go.
name=$1
shift
start=$(date +%s)
echo "== stage $name: started $(date -u +%H:%M:%S)"
"$@"
rc=$?
echo "== stage $name: $(($(date +%s) - start)) s, exit code $rc"
exit $rc
