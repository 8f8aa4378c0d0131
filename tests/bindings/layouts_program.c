/* Prints the record layouts of hovra32.h as this compiler lays them out (the
 * 32-bit Windows one, for the DLL). */
#include "record_layouts.h"

int main(void) {
  PrintRecordLayouts();
  return 0;
}
