/* A C program over the installed libzorv.so.0, as a pipeline script's
 * helper would be: checks IMAGE and prints the document, scans it from
 * memory and counts the finds, and prints the error of a file that is not
 * there. Built with `cc c_client.c $(pkg-config --cflags --libs zorv)` and
 * through find_package(zorv); it must need nothing but the C library.
 *
 * Usage: c_client IMAGE
 */
#include <zorv/zorv.h>

#include <stdio.h>
#include <stdlib.h>

static int count_find(void *user, const zorv_find *find) {
  size_t len = 0;
  if (zorv_find_json(find, &len) == NULL || len == 0) return 1;
  ++*(unsigned *)user;
  return 0;
}

int main(int argc, char **argv) {
  zorv_input *input;
  zorv_result *result = NULL;
  zorv_error *error = NULL;
  zorv_status status;
  static char bytes[1 << 16];
  size_t size;
  unsigned finds = 0;
  FILE *file;

  if (argc != 2) return 2;
  input = zorv_input_path(argv[1]);
  status = zorv_check(input, NULL, &result, &error);
  zorv_input_free(input);
  if (status != ZORV_OK) return 3;
  fputs(zorv_result_json(result, NULL), stdout);
  zorv_result_free(result);

  file = fopen(argv[1], "rb");
  if (file == NULL) return 4;
  size = fread(bytes, 1, sizeof bytes, file);
  fclose(file);
  input = zorv_input_memory(bytes, size);
  status = zorv_scan(input, NULL, count_find, &finds, &result, &error);
  zorv_input_free(input);
  if (status != ZORV_OK) return 5;
  zorv_result_free(result);
  printf("finds: %u\n", finds);

  input = zorv_input_path("no such file");
  status = zorv_check(input, NULL, &result, &error);
  zorv_input_free(input);
  printf("%s: %s (errno %d, offset %lld)\n", zorv_status_name(status),
         zorv_error_message(error), zorv_error_errno(error),
         zorv_error_offset(error));
  zorv_error_free(error);
  printf("version %s, interface %d\n", zorv_version(), zorv_api_version());
  return 0;
}
