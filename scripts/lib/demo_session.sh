# The demo's network part, run inside its own network namespace when one can
# be made (else on loopback): a small simulated fleet, a search through the
# loopback interface, and the list as the operator sees it.
set -euo pipefail
cli=build/release/cli/kavesh-cli
sim=build/release/sim/kavesh-sim
work=build/demo

"$sim" --count 3 --address 127.0.0.10 --mac 00:1a:2b:00:00:01 --comment "bench 4" --quiet >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
if ! grep -q ready "$work/sim.out"; then
  echo "The device simulator did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi

echo "== Searching the simulated devices through 127.0.0.1"
"$cli" search --interface 127.0.0.1
