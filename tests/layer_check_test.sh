#!/usr/bin/env bash
# The include check between layers: the tree as it is passes, and an include
# that reaches upwards (the format using a file operation) fails.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -DSOURCE_DIR="$source_dir" -DSTAMP="$work/ok" -P "$source_dir/cmake/check_layers.cmake"
cp -r "$source_dir/image" "$source_dir/io" "$source_dir/ops" "$source_dir/verify" \
  "$source_dir/cli" "$work/"
echo '#include "ops/image_ops.hpp"' >> "$work/image/image_header.cpp"
if cmake -DSOURCE_DIR="$work" -DSTAMP="$work/bad" -P "$source_dir/cmake/check_layers.cmake" \
    >"$work/log" 2>&1; then
  echo "an upward include passed the check"
  exit 1
fi
grep -q 'image/image_header.cpp: ops/image_ops.hpp' "$work/log"
echo "layer check ok"
