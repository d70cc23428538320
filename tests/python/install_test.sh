#!/usr/bin/env bash
# The Python module as cmake --install lays it out: installed under a
# fresh prefix, with neither ZORV_LIBRARY nor a library path set, it loads
# the library of that prefix and checks an image as the installed program
# does.
#   install_test.sh BUILD-DIR PACKAGE-DIR-UNDER-PREFIX PYTHON
set -euo pipefail
build=$1 under=$2 python=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
printf 'firmware' >fw.bin
"$prefix/bin/zorv-makeimage" -t2 fw.bin >/dev/null
expected=$("$prefix/bin/zorv-checkimage" --json fw.rom)
actual=$(env -u ZORV_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$prefix/$under" \
  "$python" -c 'import json, sys, zorv
assert zorv.LIBRARY_PATH.startswith(sys.argv[1]), zorv.LIBRARY_PATH
print(json.dumps(zorv.check("fw.rom").to_dict(), indent=2))' "$prefix")
expected=$(printf '%s' "$expected" | "$python" -c 'import json, sys
print(json.dumps(json.load(sys.stdin), indent=2))')
if [ "$actual" != "$expected" ]; then
  echo "installed module: $actual"
  echo "installed program: $expected"
  exit 1
fi
test -f "$prefix/$under/zorv/py.typed"
test -f "$prefix/$under/zorv/__init__.pyi"
echo "installed module loads $prefix's library and checks as its program"
