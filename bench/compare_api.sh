#!/usr/bin/env bash
# Times the check of a 1 GiB chain in page cache through the C library
# against zorv-checkimage --json: zorv_check of the path, and of the bytes
# mapped into memory (fed to the check by the library's thread), each by
# one small C program linked with BUILD-DIR's libzorv.so.0 that prints the
# document. The three documents must be the same bytes. Prints medians of
# alternating rounds and the ratios to the program.
#   bench/compare_api.sh [BUILD-DIR [ROUNDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
source=$PWD
dir=$(cd "${1:-build-release}" && pwd)
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

make_chain "$dir" 341
# checkapi path|memory FILE: the document of FILE, checked by its path or
# as bytes mapped into memory.
cat >checkapi.c <<'PROGRAM'
#include <zorv/zorv.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
int main(int argc, char **argv) {
  if (argc != 3) return 2;
  zorv_input *input = NULL;
  if (strcmp(argv[1], "memory") == 0) {
    struct stat st;
    int fd = open(argv[2], O_RDONLY);
    if (fd < 0 || fstat(fd, &st) != 0) return 2;
    void *data = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return 2;
    input = zorv_input_memory(data, (size_t)st.st_size);
    zorv_input_set_name(input, argv[2]);
  } else {
    input = zorv_input_path(argv[2]);
  }
  zorv_result *result = NULL;
  zorv_status status = zorv_check(input, NULL, &result, NULL);
  if (result != NULL) fputs(zorv_result_json(result, NULL), stdout);
  zorv_result_free(result);
  zorv_input_free(input);
  return (int)status;
}
PROGRAM
cc -O2 -I"$source/include" checkapi.c -L"$dir" -lzorv -Wl,-rpath,"$dir" -o checkapi
"$dir/zorv-checkimage" --json chain.rom >expected.json
for input in path memory; do
  ./checkapi "$input" chain.rom | cmp - expected.json
done

time_rounds "$rounds" program "$dir/zorv-checkimage --json chain.rom" \
  path "./checkapi path chain.rom" \
  memory "./checkapi memory chain.rom"
printf 'chain of %d MiB\n' "$(($(stat -c %s chain.rom) >> 20))"
printf 'zorv-checkimage --json   %.3f s\n' "${MEDIAN[program]}"
printf 'zorv_check, a path       %.3f s  %s x the program\n' "${MEDIAN[path]}" "$(ratio path program)"
printf 'zorv_check, memory       %.3f s  %s x the program\n' "${MEDIAN[memory]}" "$(ratio memory program)"
