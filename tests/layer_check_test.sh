#!/usr/bin/env bash
# The include check between layers: the tree as it is passes; an include
# that reaches upwards (the format using a file operation) fails, and so
# does one between the two programs' folders, which stand side by side.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check=$source_dir/cmake/check_layers.cmake
cmake -DSOURCE_DIR="$source_dir" -DSTAMP="$work/ok" -P "$check"

# plant FILE INCLUDE: a copy of the tree with one more include in FILE must
# fail the check, naming FILE and the include.
plant() {
  local tree=$work/tree
  rm -rf "$tree"
  mkdir "$tree"
  for folder in image io chain makeimage checkimage cli; do
    cp -r "$source_dir/$folder" "$tree/"
  done
  echo "#include \"$2\"" >>"$tree/$1"
  if cmake -DSOURCE_DIR="$tree" -DSTAMP="$work/bad" -P "$check" \
      >"$work/log" 2>&1; then
    echo "the include of $2 in $1 passed the check"
    exit 1
  fi
  grep -q "$1: $2" "$work/log"
}
plant image/image_header.cpp io/copy.hpp
plant io/copy.cpp image/image_header.hpp
plant chain/scanner.cpp checkimage/report.hpp
plant makeimage/combine.cpp checkimage/check.hpp
plant checkimage/check.cpp makeimage/makeimage.hpp
echo "layer check ok"
