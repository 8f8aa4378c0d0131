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
 *    ASCII letter case on every platform. When the library cannot know its
 *    directory (the system reports no path for it, or a path longer than the
 *    platform allows: 259 characters on Windows), it seeks none of these
 *    files anywhere: only the built-in model answers and the settings calls
 *    fail.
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
 *  - Files are read, never modified, except the settings file, the
 *    compressor's output and its scratch file. Files the library only reads
 *    (grid files, "gridfile.pm1", the compressor's source) are opened for
 *    reading only, so read-only files are used; the settings file must be
 *    writable.
 *  - Floating-point exceptions. No call raises one, whatever the host has
 *    unmasked (x87 control word, MXCSR) and whatever the arguments or the
 *    files hold: for a host that unmasks any exception, each call masks
 *    every exception for its span and puts the host's control words and
 *    status flags back as they were on return; a host that masks everything
 *    is left as it is. Lookups that the built-in model answers, and those
 *    out of range or not a number, compute without masking: their
 *    arithmetic cannot raise any exception but inexact, and may leave that
 *    flag raised. Results are those of a host that masks everything.
 *  - Heights are finite. A grid node whose height is not a finite number (a
 *    NaN or infinite zone base) counts as missing, and no lookup returns a
 *    NaN or an infinity.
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

/* The built-in model itself, which its table record only frames: whole-metre
 * geoid heights on a grid of HOVRA_BUILT_IN_COLUMNS x HOVRA_BUILT_IN_ROWS
 * nodes every HOVRA_BUILT_IN_SPACING degrees from longitude -180, latitude
 * -90, read bilinearly. */
#define HOVRA_BUILT_IN_COLUMNS 37
#define HOVRA_BUILT_IN_ROWS 19
#define HOVRA_BUILT_IN_SPACING 10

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

/*
 * ConfigStru: the settings record, 52 bytes, that the library keeps for the
 * host in "hovra.cfg" without interpreting it: a leading byte and three
 * 17-byte entries. The field names below describe the default content only.
 *
 *   offset  size  field
 *        0     1  lead           default 0
 *        1    17  entries[0]     default pattern "*.tp1"
 *       18    17  entries[1]     default pattern "*.tp2"
 *       35    17  entries[2]     default pattern "*.tp3"
 *
 * ConfigEntry, 17 bytes:
 *
 *   offset  size  field
 *        0     2  number         int16, default 31
 *        2     3  flags          default 0, 0, 0
 *        5     1  separator      default ','
 *        6     5  lineEnd        default the four characters backslash, 'r',
 *                                backslash, 'n' and a zero (the escape
 *                                written out, not CR LF)
 *       11     6  pattern        zero-terminated file-name pattern
 */
typedef struct ConfigEntry {
  int16_t number;
  uint8_t flags[3];
  char separator;
  char lineEnd[5];
  char pattern[6];
} ConfigEntry;

typedef struct ConfigStru {
  uint8_t lead;
  ConfigEntry entries[3];
} ConfigStru;

#pragma pack(pop)

/* Compile-time checks of the layouts (valid C89 and C++). */
typedef char hovra_check_grid_header_size[sizeof(GridHeader) == 32 ? 1 : -1];
typedef char hovra_check_grid_file_record_size[sizeof(GridFileRecord) == 119 ? 1 : -1];
typedef char hovra_check_config_entry_size[sizeof(ConfigEntry) == 17 ? 1 : -1];
typedef char hovra_check_config_stru_size[sizeof(ConfigStru) == 52 ? 1 : -1];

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
 * when it opens for reading, begins with "GEOID" (either case),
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
 * the position, or where the first covering grid has no node in the window,
 * its file cannot be opened or its height there is not finite. A position
 * that the coverage test (made in single precision) takes for a grid's edge
 * is read on that edge, never extrapolated beyond it. The grid file is opened and closed within the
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

/* ------------------------------------------------------------------------
 * Grid compressor
 *
 * Turns a grid file of float heights (the source: prefix with "GEOID" and
 * the GridHeader at offset 64, then from offset 4C + 8 (C + 1) float32 cells
 * per row, row by row) into a zoned grid file: the same prefix, the zone
 * count, one float32 base per zone, an int32 0, and the cells as int16
 * offsets from their zone's base in units of 0.0001 m. Placed in the
 * library's directory under a name that hovra_init_new takes, the output is
 * catalogued and read by lookups.
 *
 * The host drives it call by call, in this order (nothing checks it):
 *
 *   h = EnableTrnFile(source)                  stop when negative
 *   GetIntvl(&rows, &cols)                     optional; GetUnitCnt(source) too
 *   choose n; SetIntvl(n); CheckZone(n, z) for z = 0 ... n*n - 1
 *                                              another n while any zone gives 0
 *   o = NewAGridFile(output)                   stop when negative
 *   SecondPhaseWrite(n * n, n, &rows, &cols)
 *   WriteZoneTable(z, n) for z = 0 ... n*n - 1
 *   ThirdPhaseWrite(&rows, &cols)
 *   ProcessIntTable(col, row) for row = 0 ... rows - 1, col = 0 ... cols
 *   CloseAGridFile(o)                          any cell gave -1: again from
 *                                              SetIntvl with the next n
 *   DisableTrnFile(h)
 *
 * A block passes CheckZone when its heights span less than 6.553 m, so that
 * every node of it is within the int16 range of its base. Zone blocks and the
 * zones that cells are encoded against follow slightly different rules at
 * block boundaries and for each row's last cell; a cell whose offset does not
 * fit is held at -32768 or 32766 (never 32767, which means "no value") and
 * ProcessIntTable returns -1 for it: the host then converts again with the
 * next n.
 *
 * One conversion at a time per process. The compressor's scratch file lies
 * in the current directory at the time of NewAGridFile, under a name of its
 * own that no existing file has, and is deleted by CloseAGridFile.
 * ------------------------------------------------------------------------ */

/*
 * Opens the source grid file (it must exist and open for reading; it is
 * only read) and reads its GridHeader. Returns the file handle (0 or
 * more), or a negative value when it cannot be opened, or when the host
 * already holds 16 handles from EnableTrnFile and NewAGridFile that it has
 * not given back (nothing is opened then). A second call before
 * DisableTrnFile replaces the current source without closing it; the first
 * handle stays open until it is given to DisableTrnFile.
 */
HOVRA_API int32_t HOVRA_CALL EnableTrnFile(const char* path);

/*
 * Closes the source handle that EnableTrnFile returned. The library closes
 * only a handle that EnableTrnFile or NewAGridFile returned and that neither
 * DisableTrnFile nor CloseAGridFile has closed since. Returns 0 when it
 * closed the handle; -1 when closing failed, and -1 with nothing closed for
 * any other number: a handle closed already, or a file the host opened
 * itself (its standard error, or a file that has the number of a handle
 * closed before). The compressor has no source afterwards in every case.
 */
HOVRA_API int32_t HOVRA_CALL DisableTrnFile(int32_t handle);

/*
 * The number of cells of the grid file at `path`, (columnCount + 1) *
 * rowCount from its header: the number of ProcessIntTable calls a
 * conversion makes. 0 when the file cannot be opened, its header is
 * incomplete, a count is negative or the product exceeds INT32_MAX.
 */
HOVRA_API int32_t HOVRA_CALL GetUnitCnt(const char* path);

/* Stores the source's rowCount in *rows and columnCount in *cols (rows
 * first). A null pointer is not written. */
HOVRA_API void HOVRA_CALL GetIntvl(int32_t* rows, int32_t* cols);

/*
 * Divides the source into n x n blocks (n >= 1): block width columnCount / n
 * and height rowCount / n, as float. n below 1 leaves the division as it
 * was; before the first call the block size is 1000 x 1000 nodes.
 */
HOVRA_API void HOVRA_CALL SetIntvl(int32_t n);

/*
 * Range check of zone `zone` (0 ... n*n - 1, numbered row block by row
 * block from the first row, columns within): 1 when the source heights of its
 * block span less than 6.553 m, which makes the block's mid-range its base;
 * 0 when they do not, when a node of the block cannot be read, or when n is
 * below 1 or the zone outside the division (nothing is read then).
 */
HOVRA_API int32_t HOVRA_CALL CheckZone(int32_t n, int32_t zone);

/*
 * Creates the output grid file (an existing file is truncated), copies the
 * source's first 4 * columnCount + 8 bytes into it (as far as the source has
 * them) and creates the scratch file. Returns the output handle (0 or more),
 * or a negative value when the output cannot be created, names the source
 * file itself (which is never modified), or the host already holds 16
 * handles from EnableTrnFile and NewAGridFile (nothing is created or
 * truncated then). A failure to create the scratch file shows as -1 from
 * WriteZoneTable.
 */
HOVRA_API int32_t HOVRA_CALL NewAGridFile(const char* path);

/*
 * Appends the zone count (n * n) to the output and keeps it for the cell
 * conversion; `n` has no effect. Stores the source's row and column counts
 * in *rows and *cols.
 */
HOVRA_API void HOVRA_CALL SecondPhaseWrite(int32_t zoneCount, int32_t n, int32_t* rows,
                                           int32_t* cols);

/*
 * Checks zone `zone` (note the order of the arguments, the reverse of
 * CheckZone's) and appends its base height to the output and to the scratch
 * file: the mid-range of its block's heights. Returns 4, or -1 when the
 * write to the scratch file failed (the output write is not reported), or
 * when n is below 1 or the zone outside the division (nothing written).
 * Call it for z = 0, 1, ..., n*n - 1 in order.
 */
HOVRA_API int32_t HOVRA_CALL WriteZoneTable(int32_t zone, int32_t n);

/* Stores the row and column counts and appends the int32 0 that follows the
 * zone table. Returns 4, or -1 when the write failed. */
HOVRA_API int32_t HOVRA_CALL ThirdPhaseWrite(int32_t* rows, int32_t* cols);

/*
 * Converts source cell (col, row), 0 <= col <= columnCount (the last is each
 * row's extra cell), 0 <= row < rowCount, and appends it to the output: 0 for
 * a height of magnitude below 1e-10 (it reads back as its zone's base), else
 * (height - base) * 10000 truncated toward zero, held within -32768 ...
 * 32766 (a NaN gives 0). Returns 2 when the cell reads back as its height;
 * -1 when it was held or is a NaN (it is written all the same, and reads
 * back as another height: convert again with another n); -1 with nothing
 * written when the write fails or the cell or its zone's base cannot be read.
 */
HOVRA_API int32_t HOVRA_CALL ProcessIntTable(int32_t col, int32_t row);

/*
 * Closes and deletes the scratch file, then closes the output handle that
 * NewAGridFile returned. As with DisableTrnFile, the library closes only a
 * handle that EnableTrnFile or NewAGridFile returned and that has not been
 * closed since. Returns 0 when it closed the handle; -1 when closing failed,
 * and -1 with nothing closed for any other number (a second close of the
 * same handle, a file the host opened itself). The scratch file is closed
 * and deleted, and the compressor has no output afterwards, in every case.
 */
HOVRA_API int32_t HOVRA_CALL CloseAGridFile(int32_t handle);

/* ------------------------------------------------------------------------
 * Settings record
 * ------------------------------------------------------------------------ */

/*
 * Loads the settings record from "hovra.cfg" in the library's directory
 * (-1 when that directory is unknown).
 * No such file: creates it holding the default record (see ConfigStru) and
 * returns 0. A file shorter than 52 bytes: the record in memory is the
 * default, the file stays as it is, 0. Otherwise its first 52 bytes are the
 * record (bytes beyond are never read or changed), 0. Returns -1 when the file
 * can be neither opened for reading and writing nor created, or when its path
 * is too long; the record in memory is then unchanged.
 */
HOVRA_API int32_t HOVRA_CALL Config_init(void);

/* Copies the record in memory to *record: 52 zero bytes before the first
 * Config_init or update_convfig. A null pointer is not written. */
HOVRA_API void HOVRA_CALL GetConfigStru(ConfigStru* record);

/*
 * Replaces the record in memory with *record, whatever follows, and writes it
 * over the first 52 bytes of the settings file that the last Config_init
 * found. The file is never created here. A write that fails part way (a
 * full disk) is undone: the file keeps its previous record, never a mix of
 * two. Returns 0 when the record was written to the file, -1 when it was not:
 * no Config_init yet, the file is gone, the write failed, or `record` is
 * null. The record in memory is replaced in every case but the last.
 */
HOVRA_API int32_t HOVRA_CALL update_convfig(const ConfigStru* record);

#ifdef __cplusplus
}
#endif

#endif /* HOVRA32_H */
