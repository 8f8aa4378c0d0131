/*
 * hovra32.h -- interface of the hovra32 geoid-height library
 *
 * hovra32 answers one question for its host: the geoid height, in metres
 * above the ellipsoid, at a longitude and latitude in decimal degrees. It
 * answers from regional geoid grid files that lie in the library's own
 * directory, by quadratic interpolation over the 3 x 3 grid nodes around the
 * position, and from a coarse built-in global model (10-degree grid, bilinear,
 * whole metres) wherever no grid file covers the position.
 *
 * Ground rules
 *
 *  - The library's directory. Everything the library opens under a name of its
 *    own choosing lies in the directory of the library file itself (not the
 *    host program's, not the current directory), found when the library is
 *    loaded: the grid files, the descriptions file "gridfile.pm1" and the
 *    settings file "hovra.cfg". Those names are matched without regard to
 *    ASCII letter case on every platform.
 *  - One call at a time. The library keeps process-wide state and takes no
 *    lock; even a lookup writes to it (the `used` mark). Calls must not
 *    overlap, from any thread.
 *  - No side channels. The library shows no message, writes no log, reads no
 *    environment variable and lets nothing be thrown across this interface.
 *    Failures are reported only through results. It never crashes on
 *    malformed files: an unusable grid file is skipped, a lookup that a grid
 *    cannot answer is answered by the built-in model.
 *  - Memory. Every output goes to caller-owned memory through a pointer; the
 *    library keeps no caller pointer after a call returns. A null pointer
 *    where a function writes makes it write nothing (see each function).
 *  - Files are read, never modified, except the settings file and the
 *    compressor's output.
 *
 * Units and ranges: longitudes and latitudes in decimal degrees, heights in
 * metres. Records cross this interface as packed little-endian bytes, in the
 * layouts given below; the structs overlay them on little-endian hosts.
 *
 * Calling convention: the platform's C convention, made explicit by
 * HOVRA_CALL (cdecl on Windows).
 */
#ifndef HOVRA32_H
#define HOVRA32_H

#include <stdint.h>

#if defined(_WIN32)
#define HOVRA_CALL __cdecl
#if defined(HOVRA_BUILDING_LIBRARY)
#define HOVRA_API __declspec(dllexport)
#else
#define HOVRA_API __declspec(dllimport)
#endif
#else
#define HOVRA_CALL
#if defined(HOVRA_BUILDING_LIBRARY)
#define HOVRA_API __attribute__((visibility("default")))
#else
#define HOVRA_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Values of GridFileRecord.kind, also what GetDirGeoHt reports. */
#define HOVRA_KIND_EMPTY 0    /* empty slot */
#define HOVRA_KIND_GRID 2     /* a grid file found in the library's directory */
#define HOVRA_KIND_BUILT_IN 3 /* the built-in global model, named "built_in geo" */

/* Slots of the grid table: 0 ... HOVRA_TABLE_SLOTS - 1. */
#define HOVRA_TABLE_SLOTS 100

#pragma pack(push, 1)

/*
 * GridHeader: a grid's geometry, 32 bytes, as stored at offset 64 of every
 * grid file. Node (col, row), 0 <= col < columnCount, 0 <= row < rowCount,
 * lies at longitude lonOrigin + col * lonSpacing and latitude
 * latOrigin + row * latSpacing (degrees).
 *
 *   offset  size  field
 *        0     4  columnCount   int32, nodes per row (longitude direction)
 *        4     4  rowCount      int32, rows (latitude direction)
 *        8     4  reserved1     not interpreted
 *       12     4  lonOrigin     float32, degrees
 *       16     4  lonSpacing    float32, degrees
 *       20     4  latOrigin     float32, degrees
 *       24     4  latSpacing    float32, degrees
 *       28     4  reserved2     not interpreted
 */
typedef struct GridHeader {
  int32_t columnCount;
  int32_t rowCount;
  uint8_t reserved1[4];
  float lonOrigin;
  float lonSpacing;
  float latOrigin;
  float latSpacing;
  uint8_t reserved2[4];
} GridHeader;

/*
 * GridFileRecord: one slot of the grid table, 119 bytes.
 *
 *   offset  size  field
 *        0    13  name         zero-terminated file name without directory,
 *                              at most 12 characters; "built_in geo" for the
 *                              built-in model
 *       13     1  used         1 once a lookup was answered from this record
 *                              since the last ClearUsedFiles, else 0
 *       14     1  kind         HOVRA_KIND_EMPTY, _GRID or _BUILT_IN
 *       15    32  header       GridHeader, byte for byte from the grid file
 *       47     4  lonExtent    float32, (columnCount - 1) * lonSpacing, degrees
 *       51     4  latExtent    float32, (rowCount - 1) * latSpacing, degrees
 *       55     4  zoneCount    int32, zones of the grid file (0 for the
 *                              built-in record)
 *       59    60  description  zero-terminated, at most 59 characters, from
 *                              "gridfile.pm1"; empty when none was given
 *
 * A grid record covers longitudes lonOrigin ... lonOrigin + lonExtent (which
 * may pass the 180-degree meridian) and latitudes latOrigin ...
 * latOrigin + latExtent, edges included. The built-in record frames the whole
 * globe (721 x 361 nodes from -180/-90 at 0.5 degrees).
 */
typedef struct GridFileRecord {
  char name[13];
  uint8_t used;
  uint8_t kind;
  GridHeader header;
  float lonExtent;
  float latExtent;
  int32_t zoneCount;
  char description[60];
} GridFileRecord;

#pragma pack(pop)

/* Compile-time checks of the layouts (valid C89 and C++). */
typedef char hovra_check_grid_header_size[sizeof(GridHeader) == 32 ? 1 : -1];
typedef char hovra_check_grid_file_record_size[sizeof(GridFileRecord) == 119 ? 1 : -1];

/* ------------------------------------------------------------------------
 * Initialisation and the grid table
 * ------------------------------------------------------------------------ */

/*
 * Builds the grid table; call it before the first lookup, and again at any
 * time to rebuild the table from the directory as it then is.
 *
 * Empties all 100 slots, then catalogues the grid files of the library's
 * directory in five passes, which give the order of priority among
 * overlapping grids: names matching "G??U*.G1", "G??P*.G1", "G??H*.G1",
 * "G??A*.G1" (letters in either case; only with '9' or '3' in third place;
 * a name with "99" in second and third place is passed over when the same
 * name with "03" there exists), then every other "*.g1" file. Within a pass
 * files come in name order, letters compared without case. A file is taken
 * when it opens for reading and writing, begins with "GEOID" (either case),
 * holds its whole header and zone count, has at least 3 nodes on each axis,
 * finite origins, positive finite spacings and at least one zone; names of
 * more than 12 characters are passed over. At most 99 grid files are taken.
 * Behind them goes the record of the built-in model ("built_in geo", kind 3),
 * then descriptions from "gridfile.pm1" (lines "name>description", names in
 * either case, the last line for a name wins) are attached.
 *
 * No file stays open afterwards. Nothing is reported.
 */
HOVRA_API void HOVRA_CALL hovra_init_new(void);

/*
 * Empties slot 0 of the grid table and returns 0. Nothing else changes: the
 * other slots and the table's counters keep their values, no file is read
 * and the built-in model is not built.
 */
HOVRA_API int32_t HOVRA_CALL hovra_init(void);

/*
 * Copies slot `slot` (0 ... 99) of the grid table into *record and returns
 * 1, or returns 0 and writes nothing when the slot is empty, out of range or
 * `record` is null.
 */
HOVRA_API int32_t HOVRA_CALL GetGridFileTbl(int32_t slot, GridFileRecord* record);

/*
 * For a slot (0 ... 99) that has answered a lookup since the last
 * ClearUsedFiles: copies its name with the terminating zero (at most 13
 * bytes) to `name`, and the whole record to *record unless the slot is empty
 * (a lookup before any hovra_init_new marks the empty slot 0), and returns 1.
 * Returns 0 and writes nothing for any other slot, or when a pointer is null.
 */
HOVRA_API int32_t HOVRA_CALL GetUsedFiles(int32_t slot, char* name, GridFileRecord* record);

/* Clears the `used` mark of all 100 slots. */
HOVRA_API void HOVRA_CALL ClearUsedFiles(void);

/* ------------------------------------------------------------------------
 * Lookup
 * ------------------------------------------------------------------------ */

/*
 * The geoid height at a position.
 *
 *   lon     longitude in degrees, -360 ... 360 (taken into (-180, 180]:
 *           -180 is +180, 190 is -170)
 *   lat     latitude in degrees, -90 ... 90
 *   height  receives the geoid height in metres above the ellipsoid
 *   kind    receives the kind of the answering record: HOVRA_KIND_GRID or
 *           HOVRA_KIND_BUILT_IN (HOVRA_KIND_EMPTY before any hovra_init_new)
 *
 * The first grid of the table whose area covers the position answers, from
 * the 3 x 3 nodes around it (quadratics along longitude, then latitude;
 * missing nodes are bridged). The built-in model answers where no grid covers
 * the position, or where the first covering grid has no node in the window or
 * its file cannot be opened. The grid file is opened and closed within the
 * call, so a removed or replaced file is seen at once. Accuracy is that of the
 * answering grid: a node's height is reproduced to float precision; the
 * built-in model is good to some metres.
 *
 * Returns the answering slot (0 ... 99), whose `used` mark is set. Returns -1
 * when |lon| > 360, |lat| > 90 or either is not a number: *height is then 0.0
 * and *kind is not written. Before any hovra_init_new every position in range
 * gives 0.0 from slot 0. A null `height` or `kind` gives -1 and no write.
 */
HOVRA_API int32_t HOVRA_CALL GetDirGeoHt(double lon, double lat, double* height,
                                         unsigned char* kind);

#ifdef __cplusplus
}
#endif

#endif /* HOVRA32_H */
