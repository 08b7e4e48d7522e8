# The demo's network part, run inside its own network namespace when one can
# be made (else on loopback): a small simulated fleet is searched, the sample
# file is written into one device with a new address and verified, and what
# the device holds then is shown.
set -euo pipefail
source scripts/lib/demo_cli.sh
sim=build/demo/sim/kavesh-sim
work=build/demo-run
sample="$1"
target=00:1a:2b:00:00:02

"$sim" --count 3 --address 127.0.0.10 --mac 00:1a:2b:00:00:01 --comment "bench 4" --quiet \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q ready "$work/sim.out" 2>/dev/null && break
  kill -0 $sim_pid 2>/dev/null || break
  sleep 0.1
done
if ! grep -q ready "$work/sim.out"; then
  echo "The device simulator could not start:" >&2
  sed 's/^/  /' "$work/sim.err" >&2
  if grep -q "Address already in use" "$work/sim.err"; then
    echo "Another program holds UDP port 50005 or 50007 without sharing it; stop it and run the demo again." >&2
  fi
  exit 1
fi

echo "== Searching the simulated devices on loopback only"
demo_cli search --interface lo

echo "== Writing $sample into $target with a new address, and verifying it"
demo_cli write "$sample" --mac "$target" --interface lo --set ip=198.18.1.20 --set mask=255.255.255.0 --verify --yes

echo "== What the device holds now: the file's comment and its new address"
echo "   (a real device answers from 198.18.1.20 from now on; the simulated one stays where it was started)"
demo_cli show --mac "$target" --interface lo

echo "== The station's record of that write"
demo_cli history --mac "$target"
