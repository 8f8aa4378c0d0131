/* A C host of the installed shared library: one lookup, answered by the
 * built-in model (no grid file lies beside the installed library). */
#include <stdio.h>

#include "hovra32.h"

int main(void) {
  double height = 0.0;
  unsigned char kind = HOVRA_KIND_EMPTY;
  int32_t slot;

  hovra_init_new();
  slot = GetDirGeoHt(-75.25, 40.125, &height, &kind);
  printf("height %.4f kind %d slot %d\n", height, (int)kind, (int)slot);
  return slot < 0 ? 1 : 0;
}
