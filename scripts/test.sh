#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_SERVER[@]}" "${APT_BROWSER[@]}" "${APT_NATIVE[@]}"
ensure_npm
build_web
build_native

results=()
run_suite() {
  local name=$1; shift
  step "Test suite: $name"
  local status=0
  "$@" || status=$?
  case $status in  # 77: the suite could not run here (its script says why)
    0) results+=("PASS  $name") ;; 77) results+=("SKIPPED  $name") ;; *) results+=("FAIL  $name") ;;
  esac
}
run_suite "server" bash "$ROOT/scripts/test-server.sh"
run_suite "web unit" bash "$ROOT/scripts/test-web-unit.sh"
run_suite "web client core integration" bash "$ROOT/scripts/test-web-integration.sh"
run_suite "web bundle budget" node "$ROOT/web/scripts/bundle-budget.mjs"
run_suite "web end-to-end" bash "$ROOT/scripts/test-web-e2e.sh"
run_suite "deployment (nginx, TLS, mail)" bash "$ROOT/scripts/test-deploy.sh"
run_suite "cluster (three instances, PostgreSQL, Redis, HAProxy)" bash "$ROOT/scripts/test-cluster.sh"
run_suite "desktop host" bash "$ROOT/scripts/test-native.sh"
run_suite "desktop host (Windows, Wine)" bash "$ROOT/scripts/test-windows.sh"

step "Summary"
printf '%s\n' "${results[@]}"
if printf '%s\n' "${results[@]}" | grep -q '^FAIL'; then
  echo "Some test suites failed."; exit 1
fi
skipped=$(printf '%s\n' "${results[@]}" | grep -c '^SKIPPED' || true)
echo "All ${#results[@]} test suites passed$([ "$skipped" -eq 0 ] || echo " or were skipped ($skipped skipped)")."
