#!/usr/bin/env bash
# Builds the sanitizer preset and runs the mutation campaign under it:
# random, seeded damage to a correct example file, each run through the
# program's read phase, with a tally by outcome class.
#
#   scripts/mutation-campaign.sh [--seed S] [--count N] [--first I] [--keep DIR]
#
# Defaults: seed 1, 1000 mutations. Findings are kept as files with --keep.
set -euo pipefail
cd "$(dirname "$0")/.."
make --no-print-directory venv
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
exec build/sanitize/tests/mutation_campaign "$@"
