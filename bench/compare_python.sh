#!/usr/bin/env bash
# Times zorv.scan of the Python module against zorv-checkimage --scan --json
# on the same flash dump in page cache, 1 GiB by default, mostly chains.
# KIND "small" (the default): chains of one to three images of 4 KiB to
# 400 KiB of random contents each (some 3000 finds a GiB) with runs of
# erased flash between them; "large": chains of three 33 MiB images
# between erased flash, zeros and noise, as bench/compare_scan.sh makes
# them (some ten finds a GiB). The module runs as a whole process
# (python3 -c '... for find in zorv.scan(DUMP): pass', its start-up and
# import included) and timed inside the process (the scan alone); the
# program as `zorv-checkimage --scan --json DUMP > /dev/null`. Prints
# medians of alternating rounds, the ratios and the peak memory of each.
#   bench/compare_python.sh BUILD-DIR [ROUNDS [MIB [KIND]]]
# BUILD-DIR is a build configured with -DZORV_PYTHON=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
dir=$(cd "${1:?BUILD-DIR, configured with -DZORV_PYTHON=ON}" && pwd)
rounds=${2:-5}
mib=${3:-1024}
kind=${4:-small}
check="$dir/zorv-checkimage"
python=/usr/bin/python3
export PYTHONPATH="$dir/python"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ "$kind" = large ]; then
  make_chain "$dir" 33
  : >dump.bin
  while (($(stat -c %s dump.bin) + $(stat -c %s chain.rom) + (8 << 20) <= (mib << 20))); do
    head -c $((3 << 20)) /dev/zero | tr '\0' '\377' >>dump.bin
    cat chain.rom >>dump.bin
    head -c $((2 << 20)) /dev/urandom >>dump.bin
    head -c $((3 << 20)) /dev/zero >>dump.bin
  done
  rm chain.rom
else
  "$python" - "$dir/zorv-makeimage" "$mib" <<'SCRIPT'
import random, subprocess, sys
makeimage, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
chains = []
for n in range(24):
    images = []
    for k in range(rng.randint(1, 3)):
        name = "c%d-%d.bin" % (n, k)
        with open(name, "wb") as f:
            f.write(rng.randbytes(rng.randint(4096, 400000)))
        subprocess.run([makeimage, "-t%d" % rng.randint(1, 15), name,
                        "-v1.0.0.%dR1" % k], check=True,
                       stdout=subprocess.DEVNULL)
        images.append(name[:-4] + ".rom")
    if len(images) > 1:
        subprocess.run([makeimage, "-c"] + images + ["c%d.rom" % n],
                       check=True, stdout=subprocess.DEVNULL)
        images = ["c%d.rom" % n]
    with open(images[0], "rb") as f:
        chains.append(f.read())
size, target = 0, mib << 20
with open("dump.bin", "wb") as f:
    while size < target:
        part = rng.choice(chains) + b"\xff" * rng.randint(0, 4096)
        f.write(part)
        size += len(part)
SCRIPT
fi
# Written back before the timing: no writeback of it runs meanwhile.
sync dump.bin
cat >module_once <<SCRIPT
#!/bin/sh
exec $python -c 'import sys, zorv
for find in zorv.scan(sys.argv[1]): pass' dump.bin
SCRIPT
cat >program_once <<SCRIPT
#!/bin/sh
exec "$check" --scan --json dump.bin >/dev/null
SCRIPT
chmod +x module_once program_once
finds=$("$check" --scan dump.bin | tail -n 1)

time_rounds "$rounds" program ./program_once module ./module_once
inside=$("$python" -c 'import sys, time, zorv
times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    for find in zorv.scan(sys.argv[1]): pass
    times.append(time.perf_counter() - start)
print(sorted(times)[len(times) // 2])' dump.bin "$rounds")
printf 'dump of %d MiB: %s\n' "$mib" "$finds"
printf -- '--scan --json > /dev/null      %.3f s\n' "${MEDIAN[program]}"
printf -- 'python3 zorv.scan, whole       %.3f s  %s x --scan --json\n' \
  "${MEDIAN[module]}" "$(ratio module program)"
printf -- 'zorv.scan inside the process   %.3f s  %s x --scan --json\n' \
  "$inside" "$(awk -v a="$inside" -v b="${MEDIAN[program]}" 'BEGIN { printf "%.3f", a / b }')"
for name in program module; do
  peak=$(/usr/bin/time -f %M "./${name}_once" 2>&1 >/dev/null | tail -n 1)
  printf 'peak memory of the %-8s %s KiB\n' "$name" "$peak"
done
