#!/usr/bin/env bash
# The check that CHANGELOG's newest entry is the project's version: the
# repository's changelog passes with the version CMakeLists.txt gives, and a
# changelog whose top entry is an older version, or whose first line is no
# entry, fails with a message naming the problem.
# Usage: changelog_check_test.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() {
  cmake -DCHANGELOG="$1" -DNAME=zorv-makeimage -DVERSION="$version" \
    -P "$source_dir/cmake/check_changelog.cmake" >"$work/log" 2>&1
}
# must_fail CHANGELOG MESSAGE: the check refuses CHANGELOG, saying MESSAGE.
must_fail() {
  if check "$1"; then
    echo "the check passed $1:"
    cat "$1"
    exit 1
  fi
  # CMake wraps its messages: lines are joined before the search.
  tr -s ' \n' '  ' <"$work/log" | grep -qF "$2" || { cat "$work/log"; exit 1; }
}

check "$source_dir/CHANGELOG" || { cat "$work/log"; exit 1; }

{
  echo "zorv-makeimage (0.0.9) unstable; urgency=medium"
  echo
  echo "  * An older release."
} >"$work/old"
must_fail "$work/old" "the newest entry is zorv-makeimage 0.0.9, the project is zorv-makeimage $version"

{
  echo "# Changes"
  cat "$source_dir/CHANGELOG"
} >"$work/prose"
must_fail "$work/prose" "the first line is not a Debian changelog entry's"
echo "changelog check ok"
