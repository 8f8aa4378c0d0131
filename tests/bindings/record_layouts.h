/* The size of every record of hovra32.h and the offset of every field, as
 * lines "layout RECORD SIZE" and "layout RECORD.FIELD OFFSET". */
#ifndef HOVRA_TESTS_RECORD_LAYOUTS_H
#define HOVRA_TESTS_RECORD_LAYOUTS_H

void PrintRecordLayouts(void);

#endif
