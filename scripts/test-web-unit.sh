#!/usr/bin/env bash
# Unit and component tests of the interface (Vitest).
source "$(dirname "$0")/lib.sh"
cd "$ROOT/web"
npx vitest run
