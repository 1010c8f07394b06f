/* The check of the C test programs: counts passed and failed conditions and
 * prints each failure with its line; the program ends with CheckSummary. */
#ifndef KOVA_TESTS_ABI_C_CHECK_H
#define KOVA_TESTS_ABI_C_CHECK_H

#include <stdio.h>

static int failed = 0;
static int passed = 0;
#define CHECK(cond)                                             \
  do {                                                          \
    if (cond) {                                                 \
      ++passed;                                                 \
    } else {                                                    \
      ++failed;                                                 \
      printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                           \
  } while (0)

/* Prints the closing line and gives the program's exit status. */
static int CheckSummary(void) {
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

#endif /* KOVA_TESTS_ABI_C_CHECK_H */
