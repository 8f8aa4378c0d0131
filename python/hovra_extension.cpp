// The extension `hovra._hovra` behind the Python package `hovra`
// (python/hovra/): the batch engine (include/hovra_engine.h) for numpy
// arrays. The package's Engine wraps this one with the default directory,
// pickling and the coarse-model warning; the README's section "The Python
// module" shows it in use.
//
// Heights are GetDirGeoHt's, bit for bit, for every position in range; a
// position out of range gets slot -1, kind 0 and the height NaN. The batch
// runs without the GIL. A thread the system refuses, a path holding a NUL and
// a request beyond memory are Python exceptions (RuntimeError, ValueError,
// MemoryError), never a terminate.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hovra_engine.h"

namespace py = pybind11;

namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The built-in model as `hovra grids` shows it: its record frames the globe
// in 0.5-degree steps so that every position finds it, but the model holds
// whole metres on a 10-degree grid of 37 x 19 nodes.
constexpr char kModelDescription[] = "10-degree global model of whole metres";

// Positions a thread takes at least: fewer are not worth a thread's start.
constexpr std::size_t kPerThread = 1 << 15;

// One catalogued slot, as Python sees it.
struct Grid {
  std::int32_t slot = 0;
  std::string name;
  std::string kind;  // "grid" or "built-in"
  double west = 0.0, south = 0.0, east = 0.0, north = 0.0;
  double lonStep = 0.0, latStep = 0.0;
  std::int32_t columns = 0, rows = 0, zones = 0;
  std::string description;
  bool loaded = false;
  std::uint64_t heldNodes = 0;
};

// Bytes from the file system (a path, a file name) as Python's os.fsdecode
// gives them: bytes that are not UTF-8 become surrogates, so that
// os.fsencode gives the same bytes back.
py::str FsText(const std::string& bytes) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<py::ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

[[noreturn]] void RaiseOsError(PyObject* type, int code, const std::string& message,
                               const std::string& path) {
  // OSError(code, ...) is made the subclass of its code (PermissionError for
  // EACCES), which is the type raised.
  const py::object error = py::reinterpret_borrow<py::object>(type)(code, message, FsText(path));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// The field need not be terminated: without a NUL, std::find gives field + size and the whole
// field becomes the text. Callers pass the array's sizeof, so the search never leaves the field.
std::string Text(const char* field, std::size_t size) {
  return std::string(field, std::find(field, field + size, '\0'));
}

// Runs run(from, to) over `count` positions in `workers` shares, one thread
// each. When the system refuses a thread (a process or address-space limit),
// the threads started finish and are joined, and a RuntimeError says which
// thread could not start and why.
template <typename Run>
void RunShares(std::size_t workers, std::size_t count, const Run& run) {
  std::vector<std::thread> pool;
  std::string refused;
  try {
    // Room for every handle is taken before the first thread starts, so adding one never
    // reallocates the pool. If this fails, the pool is still empty and the message names thread 1.
    pool.reserve(workers);
    // Rounding up leaves no positions over: 100000 positions for 3 workers make shares of 33334,
    // 33334 and 33332. `workers` must not be 0; Heights passes 2 or more.
    const std::size_t share = (count + workers - 1) / workers;
    for (std::size_t from = 0; from < count; from += share) {
      // The thread works on its own copy of `run`, but whatever that copy refers to must live
      // until the join below.
      pool.emplace_back(run, from, std::min(count, from + share));
    }
  } catch (const std::system_error& e) {
    // The pool holds only threads that did start, so its size plus one is the refused one: with 3
    // running of 8, the text says "thread 4 of 8".
    refused = "cannot start thread " + std::to_string(pool.size() + 1) + " of " +
              std::to_string(workers) + ": " + e.code().message();
  } catch (const std::bad_alloc&) {
    refused = "cannot start thread " + std::to_string(pool.size() + 1) + " of " +
              std::to_string(workers) + ": out of memory";
  }
  // Joining comes before the throw, because destroying a joinable std::thread calls std::terminate
  // and the started threads still write into the caller's arrays.
  for (std::thread& t : pool) t.join();
  if (!refused.empty()) throw std::runtime_error(refused + " (fewer threads may do)");
}

class Engine {
 public:
  Engine(const std::string& dir, const std::string& interpolation) {
    if (dir.find('\0') != std::string::npos) {
      throw py::value_error("embedded null character in the grid directory path");
    }
    hovra::Interpolation kind = hovra::Interpolation::kQuadratic;
    if (!hovra::ParseInterpolation(interpolation, &kind)) {
      throw py::value_error("interpolation must be 'quadratic', 'bilinear' or 'bicubic', not " +
                            py::repr(py::str(interpolation)).cast<std::string>());
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(dir, error);
    if (!std::filesystem::exists(status)) {
      RaiseOsError(PyExc_FileNotFoundError, ENOENT, "no such directory", dir);
    }
    if (!std::filesystem::is_directory(status)) {
      RaiseOsError(PyExc_NotADirectoryError, ENOTDIR, "not a directory", dir);
    }
    // A directory that cannot be listed would look empty: the error of the
    // listing (PermissionError for its permissions), not the built-in model.
    const std::filesystem::directory_iterator listing(dir, error);
    if (error) RaiseOsError(PyExc_OSError, error.value(), error.message(), dir);
    try {
      py::gil_scoped_release release;
      engine_ = std::make_unique<hovra::GeoidEngine>(dir, kind);
    } catch (const std::bad_alloc& e) {
      // GridMemoryError names the grid.
      PyErr_SetString(PyExc_MemoryError, e.what());
      throw py::error_already_set();
    }
  }

  // Heights, slots and kinds of the positions (lon[i], lat[i]), broadcast
  // against each other as numpy broadcasts, and how many of them the
  // built-in model answered.
  py::tuple Heights(const py::object& lon, const py::object& lat, int threads) const {
    if (threads < 0) throw py::value_error("threads must be 0 (one per processor) or more");
    const py::module_ numpy = py::module_::import("numpy");
    // Lists and plain numbers become float64 arrays first, then both take one common shape: (3, 1)
    // against (4,) gives (3, 4). Shapes that do not fit raise numpy's own ValueError.
    const py::tuple both = numpy.attr("broadcast_arrays")(numpy.attr("asarray")(lon, "float64"),
                                                          numpy.attr("asarray")(lat, "float64"));
    // numpy's own copy, so that memory running out is its MemoryError.
    const py::object asarray = numpy.attr("asarray");
    // Broadcasting may give views that repeat elements through zero strides. C order makes them
    // contiguous, so that the raw pointers below can be stepped by a flat index.
    const auto lons = asarray(both[0], "float64", py::arg("order") = "C").cast<DoubleArray>();
    const auto lats = asarray(both[1], "float64", py::arg("order") = "C").cast<DoubleArray>();
    // Two plain numbers have no dimensions: the shape is then empty, the size is 1, and the
    // results are zero-dimensional arrays.
    std::vector<py::ssize_t> shape(lons.shape(), lons.shape() + lons.ndim());
    py::array_t<double> heights(shape);
    py::array_t<std::int32_t> slots(shape);
    py::array_t<std::uint8_t> kinds(shape);
    const auto count = static_cast<std::size_t>(lons.size());
    // Pointers are taken while the GIL is held, since the block below must not touch Python
    // objects. The arrays stay owned by this function until after the join.
    const double* lonData = lons.data();
    const double* latData = lats.data();
    double* heightData = heights.mutable_data();
    std::int32_t* slotData = slots.mutable_data();
    std::uint8_t* kindData = kinds.mutable_data();
    std::size_t builtIn = 0;
    {
      py::gil_scoped_release release;
      // hardware_concurrency may give 0 when the number is unknown, hence the floor of 1.
      std::size_t workers = threads == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                         : static_cast<std::size_t>(threads);
      // One worker for each started block of kPerThread positions, up to the number asked for:
      // 100000 positions with 8 threads give (100000 + 32767) / 32768 = 4. Empty input gives 0,
      // which the outer max lifts to 1, so it runs inline with an empty range.
      workers = std::max<std::size_t>(1, std::min(workers, (count + kPerThread - 1) / kPerThread));
      // Shares are disjoint ranges of the same output arrays, so the workers need no lock.
      const auto run = [&](std::size_t from, std::size_t to) {
        engine_->LookupColumns(
            std::span(lonData + from, to - from), std::span(latData + from, to - from),
            std::span(heightData + from, to - from), std::span(slotData + from, to - from),
            std::span(kindData + from, to - from));
        // The slot is what marks a position out of range, so the NaN is written only after the
        // lookup has filled the slots of this share.
        for (std::size_t i = from; i < to; ++i) {
          if (slotData[i] < 0) heightData[i] = std::numeric_limits<double>::quiet_NaN();
        }
      };
      if (workers == 1) {
        run(0, count);
      } else {
        RunShares(workers, count, run);
      }
      // Counted after all shares are done, in this thread alone, which spares the workers a shared
      // counter.
      for (std::size_t i = 0; i < count; ++i) builtIn += kindData[i] == HOVRA_KIND_BUILT_IN;
    }
    return py::make_tuple(heights, slots, kinds, builtIn);
  }

  py::tuple Height(double lon, double lat) const {
    const hovra::EngineAnswer a = engine_->Lookup(lon, lat);
    // A single position has no array to carry a marker, so what Heights reports as slot -1 and NaN
    // is an exception here.
    if (a.slot < 0) {
      throw py::value_error(
          "position out of range: longitude must lie in -360 ... 360 and "
          "latitude in -90 ... 90 (degrees), neither NaN");
    }
    return py::make_tuple(a.height, a.slot, static_cast<int>(a.kind));
  }

  std::vector<Grid> Grids() const {
    std::vector<Grid> grids;
    for (std::int32_t slot = 0; slot < engine_->RecordCount(); ++slot) {
      ::GridFileRecord r;
      if (!engine_->GetRecord(slot, &r)) continue;
      Grid g;
      g.slot = slot;
      g.name = Text(r.name, sizeof r.name);
      g.kind = r.kind == HOVRA_KIND_BUILT_IN ? "built-in" : "grid";
      g.west = r.header.lonOrigin;
      g.south = r.header.latOrigin;
      g.east = static_cast<double>(r.header.lonOrigin) + static_cast<double>(r.lonExtent);
      g.north = static_cast<double>(r.header.latOrigin) + static_cast<double>(r.latExtent);
      const bool builtIn = r.kind == HOVRA_KIND_BUILT_IN;
      g.lonStep = builtIn ? HOVRA_BUILT_IN_SPACING : r.header.lonSpacing;
      g.latStep = builtIn ? HOVRA_BUILT_IN_SPACING : r.header.latSpacing;
      g.columns = builtIn ? HOVRA_BUILT_IN_COLUMNS : r.header.columnCount;
      g.rows = builtIn ? HOVRA_BUILT_IN_ROWS : r.header.rowCount;
      g.zones = r.zoneCount;
      g.description = Text(r.description, sizeof r.description);
      if (builtIn && g.description.empty()) g.description = kModelDescription;
      g.loaded = engine_->IsGridLoaded(slot);
      g.heldNodes = engine_->HeldNodes(slot);
      grids.push_back(g);
    }
    return grids;
  }

  std::vector<py::tuple> PassedOver() const {
    std::vector<py::tuple> entries;
    for (const hovra::PassedOverFile& f : engine_->PassedOver()) {
      entries.push_back(py::make_tuple(FsText(f.name), f.reason));
    }
    return entries;
  }

  py::str Directory() const { return FsText(engine_->Directory()); }

  std::string InterpolationName() const {
    return hovra::InterpolationName(engine_->GetInterpolation());
  }

 private:
  std::unique_ptr<hovra::GeoidEngine> engine_;
};

}  // namespace

PYBIND11_MODULE(_hovra, m) {
  m.doc() =
      "Geoid heights from the hovra32 library's grid files: a batch engine for numpy arrays that "
      "answers bit for bit as the library's GetDirGeoHt.";
  m.attr("__version__") = HOVRA_VERSION;
  m.attr("GRID_DIRECTORY_VARIABLE") = std::string(hovra::kGridDirectoryVariable);
  m.def(
      "environment_grid_directory", [] { return hovra::EnvironmentGridDirectory(); },
      "The value of the grid directory variable, or \"\" when it is unset or empty.");
  m.attr("KIND_EMPTY") = HOVRA_KIND_EMPTY;
  m.attr("KIND_GRID") = HOVRA_KIND_GRID;
  m.attr("KIND_BUILT_IN") = HOVRA_KIND_BUILT_IN;
  m.def(
      "instruction_set", [] { return std::string(hovra::BatchInstructionSet()); },
      "The instruction set the batch lookups use on this processor: \"AVX3\" (AVX-512), "
      "\"AVX2\", \"SSE4\", \"SSSE3\" or \"scalar\".");

  py::class_<Grid>(m, "Grid", "One slot of the grid table, in the order lookups try them.")
      .def_readonly("slot", &Grid::slot,
                    "the slot number (0 ... 99) that heights() gives for this grid")
      .def_property_readonly(
          "name", [](const Grid& g) { return FsText(g.name); },
          "the file name; \"built_in geo\" for the built-in model")
      .def_readonly("kind", &Grid::kind, "\"grid\" or \"built-in\"")
      .def_readonly("west", &Grid::west, "degrees")
      .def_readonly("south", &Grid::south, "degrees")
      .def_readonly("east", &Grid::east, "degrees: west plus the extent (may pass 180)")
      .def_readonly("north", &Grid::north, "degrees")
      .def_readonly("lon_step", &Grid::lonStep,
                    "degrees between columns (the built-in model's own: 10)")
      .def_readonly("lat_step", &Grid::latStep,
                    "degrees between rows (the built-in model's own: 10)")
      .def_readonly("columns", &Grid::columns,
                    "nodes along a row, from the header (the built-in model's own: 37)")
      .def_readonly("rows", &Grid::rows,
                    "rows of nodes, from the header (the built-in model's own: 19)")
      .def_readonly("zones", &Grid::zones, "height zones of the file (0 for the built-in)")
      .def_property_readonly(
          "description", [](const Grid& g) { return FsText(g.description); },
          "from gridfile.pm1, or empty; the built-in model's says what it is")
      .def_readonly("loaded", &Grid::loaded, "whether the grid's nodes were read into memory")
      .def_readonly("held_nodes", &Grid::heldNodes, "nodes held in memory, 4 bytes each")
      .def("__repr__", [](const Grid& g) {
        return py::str("<hovra.Grid slot {} {} ({}, {}x{})>")
            .format(g.slot, FsText(g.name), g.kind, g.columns, g.rows);
      });

  py::class_<Engine>(m, "Engine",
                     "The grid files of one directory, catalogued as the library catalogues its "
                     "own and held in memory.")
      .def(py::init<const std::string&, const std::string&>(), py::arg("dir"),
           py::arg("interpolation") = "quadratic",
           "Catalogues DIR (str or bytes, as the system takes a path) and reads its grids; "
           "INTERPOLATION: 'quadratic' (the library's), 'bilinear' (PROJ's vgridshift's) or "
           "'bicubic'. Raises ValueError for another INTERPOLATION, FileNotFoundError or "
           "NotADirectoryError for a DIR that is not a directory, PermissionError (an OSError) "
           "for one that cannot be listed, MemoryError when a grid does not fit in memory.")
      .def("heights", &Engine::Heights, py::arg("lon"), py::arg("lat"), py::arg("threads") = 1,
           "Geoid heights (m) at longitudes LON and latitudes LAT (degrees; numpy arrays, "
           "sequences or numbers, broadcast together). Returns (height, slot, kind, built_in): "
           "float64, int32 and uint8 arrays of the broadcast shape and how many positions the "
           "built-in model answered; a position out of range has slot -1, kind 0 and height "
           "NaN. THREADS: how many threads (0: one per processor). The GIL is released "
           "meanwhile.")
      .def("height", &Engine::Height, py::arg("lon"), py::arg("lat"),
           "(height, slot, kind) at one position; ValueError when it is out of range.")
      .def("grids", &Engine::Grids, "The grid table: a list of hovra.Grid, the built-in last.")
      .def("passed_over", &Engine::PassedOver,
           "Files a catalogue pass matched but did not take: a list of (name, reason).")
      .def_property_readonly("directory", &Engine::Directory)
      .def_property_readonly("interpolation", &Engine::InterpolationName);
}
