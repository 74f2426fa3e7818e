#!/usr/bin/env bash
# Unit and component tests of the interface (Vitest), then the check that every text is marked and
# translated (web/scripts/check-texts.mjs). The client core's integration tests against the real
# server (web/e2e-core/*.integration.ts) run in their own suite, test-web-integration.sh.
source "$(dirname "$0")/lib.sh"
cd "$ROOT/web"
npx vitest run
node scripts/check-texts.mjs
