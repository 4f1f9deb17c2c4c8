#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so that a
# test may bind the real ports (3565, 8074) without meeting another test or TIME_WAIT.
set -eu
if [ "${QUILLON_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
exec unshare -n -- env QUILLON_IN_NETNS=1 bash -c 'ip link set lo up && exec "$@"' netns-run "$@"
