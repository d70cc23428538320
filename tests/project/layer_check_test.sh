#!/usr/bin/env bash
# The include check between layers: the tree as it is passes; an include
# that reaches upwards (the format using a file operation), one between the
# two programs' folders, which stand side by side, and files of one folder
# that include each other in a circle fail, and so does a list of layers in
# which a folder uses one above it.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check=$source_dir/cmake/check_layers.cmake
cmake -DSOURCE_DIR="$source_dir" -DSTAMP="$work/ok" -P "$check"

# copy: a copy of the tree's layered folders and cmake/ in $work/tree.
copy() {
  tree=$work/tree
  rm -rf "$tree"
  mkdir "$tree"
  cp -r "$source_dir/cmake" "$tree/"
  local folder
  for folder in $(sed -n 's/^\([a-z]*\):.*/\1/p' "$source_dir/cmake/layers.txt"); do
    cp -r "$source_dir/$folder" "$tree/"
  done
}

# refused WHAT: the check of $tree must fail, its message holding WHAT.
refused() {
  if cmake -DSOURCE_DIR="$tree" -DSTAMP="$work/bad" -P "$check" \
      >"$work/log" 2>&1; then
    echo "the check passed: $1"
    exit 1
  fi
  if ! grep -qF "$1" "$work/log"; then
    echo "the check failed without saying: $1"
    cat "$work/log"
    exit 1
  fi
}

# plant FILE INCLUDE: one more include in FILE must fail the check, naming
# FILE and the include.
plant() {
  copy
  echo "#include \"$2\"" >>"$tree/$1"
  refused "$1: $2"
}
plant image/image_header.cpp io/copy.hpp
plant io/copy.cpp image/image_header.hpp
plant chain/scanner.cpp report/report.hpp
plant crypto/digest.cpp minisign/minisign.hpp
plant minisign/minisign.cpp chain/listener.hpp
plant report/text_report.cpp checkimage/check_streams.hpp
plant makeimage/combine.cpp checkimage/scan_command.hpp
plant checkimage/scan_command.cpp makeimage/makeimage.hpp

# A circle inside a folder: the finding of a check including the scan.
copy
echo '#include "chain/scanner.hpp"' >>"$tree/chain/finding.hpp"
refused "chain/: a circle of includes:"

# A folder that uses one listed above it.
copy
sed -i 's/^image: *|/image: chain |/' "$tree/cmake/layers.txt"
refused "image uses chain, which is not"
echo "layer check ok"
