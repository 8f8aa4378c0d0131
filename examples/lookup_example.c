/* A minimal host: builds the grid table, asks for the geoid height at one
 * position and prints it with the slot and kind of the record that answered.
 *
 *   lookup_example [LONGITUDE LATITUDE]      degrees; default -75.25 40.125
 */
#include <stdio.h>
#include <stdlib.h>

#include "hovra32.h"

int main(int argc, char** argv) {
  double lon = -75.25;
  double lat = 40.125;
  double height = 0.0;
  unsigned char kind = 0;
  int32_t slot;
  GridFileRecord record;

  if (argc == 3) {
    lon = strtod(argv[1], NULL);
    lat = strtod(argv[2], NULL);
  } else if (argc != 1) {
    fprintf(stderr, "usage: %s [LONGITUDE LATITUDE]\n", argv[0]);
    return 2;
  }

  hovra_init_new();
  slot = GetDirGeoHt(lon, lat, &height, &kind);
  if (slot < 0) {
    fprintf(stderr, "position out of range: %g %g\n", lon, lat);
    return 1;
  }
  if (GetGridFileTbl(slot, &record) == 1) {
    printf("lon %.6f lat %.6f height %.4f m  slot %d kind %d (%s)\n", lon, lat, height, (int)slot,
           (int)kind, record.name);
  } else {
    printf("lon %.6f lat %.6f height %.4f m  slot %d kind %d\n", lon, lat, height, (int)slot,
           (int)kind);
  }
  return 0;
}
