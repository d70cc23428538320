#!/usr/bin/env bash
# Times the check of a 1 GiB chain in page cache through the C library
# against zorv-checkimage --json: zorv_check of the path, and of the bytes
# mapped into memory (fed to the check by the library's thread), each by a
# small C program linked with BUILD-DIR's libzorv.so.0 that prints the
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
cat >path.c <<'PROGRAM'
#include <zorv/zorv.h>
#include <stdio.h>
int main(int argc, char **argv) {
  zorv_input *input = zorv_input_path(argv[argc - 1]);
  zorv_result *result = NULL;
  zorv_status status = zorv_check(input, NULL, &result, NULL);
  if (result != NULL) fputs(zorv_result_json(result, NULL), stdout);
  zorv_result_free(result);
  zorv_input_free(input);
  return (int)status;
}
PROGRAM
cat >memory.c <<'PROGRAM'
#include <zorv/zorv.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
int main(int argc, char **argv) {
  struct stat st;
  int fd = open(argv[argc - 1], O_RDONLY);
  if (fd < 0 || fstat(fd, &st) != 0) return 2;
  void *data = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return 2;
  zorv_input *input = zorv_input_memory(data, (size_t)st.st_size);
  zorv_input_set_name(input, argv[argc - 1]);
  zorv_result *result = NULL;
  zorv_status status = zorv_check(input, NULL, &result, NULL);
  if (result != NULL) fputs(zorv_result_json(result, NULL), stdout);
  zorv_result_free(result);
  zorv_input_free(input);
  return (int)status;
}
PROGRAM
for program in path memory; do
  cc -O2 -I"$source/include" "$program.c" -L"$dir" -lzorv -Wl,-rpath,"$dir" -o "$program"
done
"$dir/zorv-checkimage" --json chain.rom >expected.json
for program in path memory; do
  ./"$program" chain.rom | cmp - expected.json
done

time_rounds "$rounds" program "$dir/zorv-checkimage --json chain.rom" \
  path "./path chain.rom" \
  memory "./memory chain.rom"
printf 'chain of %d MiB\n' "$(($(stat -c %s chain.rom) >> 20))"
printf 'zorv-checkimage --json   %.3f s\n' "${MEDIAN[program]}"
printf 'zorv_check, a path       %.3f s  %s x the program\n' "${MEDIAN[path]}" "$(ratio path program)"
printf 'zorv_check, memory       %.3f s  %s x the program\n' "${MEDIAN[memory]}" "$(ratio memory program)"
