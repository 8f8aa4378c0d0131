#include "cli/dem/dem_conversion.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/dem/pixel_positions.h"
#include "cli/raster/gdal_setup.h"
#include "cli/raster/narrow_to_float.h"
#include "cli/staging/progress_bar.h"

namespace hovra::cli {

namespace {

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(static_cast<GDALDatasetH>(dataset)); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

GDALDatasetH Handle(const Dataset& dataset) { return static_cast<GDALDatasetH>(dataset.get()); }

// Lines converted at a time: whole rows of the input's blocks, at least this
// many pixels, so that small blocks do not cost a thread hand-over each.
constexpr std::int64_t kChunkPixels = std::int64_t{1} << 20;

// The block cache GDAL keeps when the user sets none: enough for a row of
// tiles of a wide raster, far below its default share of the machine's
// memory, which a memory-limited run cannot have.
constexpr std::int64_t kCacheBytes = std::int64_t{256} << 20;

// GDAL's own threads for a GeoTIFF's compression and decompression, one for
// each of the conversion's; the file's bytes do not depend on their number.
std::string GdalThreads(int threads) { return "NUM_THREADS=" + std::to_string(threads); }

// Opens `path` for reading, with GDAL's threads where the format has them.
Dataset OpenForReading(const std::string& path, int threads) {
  const std::string option = GdalThreads(threads);
  const char* const options[] = {option.c_str(), nullptr};
  return Dataset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                            threads > 1 ? options : nullptr, nullptr));
}

struct InputRaster {
  Dataset dataset;
  GDALRasterBandH band = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t blockLines = 1;
  GDALDataType type = GDT_Unknown;
  BandValues values;
  PixelTransform transform{};
  std::string wkt;         // the whole coordinate system
  std::string horizontal;  // its horizontal part, for the output
};

bool OpenInput(const DemRequest& request, InputRaster& in, std::string& error) {
  UseGdal();
  CPLErrorReset();
  in.dataset = OpenForReading(request.input, request.threads);
  const std::string& path = request.input;
  if (in.dataset == nullptr) {
    error = GdalMessage(path + ": not a raster GDAL reads");
    return false;
  }
  const int bands = GDALGetRasterCount(Handle(in.dataset));
  if (request.band < 1 || request.band > bands) {
    error = path + ": has no band " + std::to_string(request.band) + " (it has " +
            std::to_string(bands) + ")";
    return false;
  }
  in.band = GDALGetRasterBand(Handle(in.dataset), request.band);
  in.type = GDALGetRasterDataType(in.band);
  if (in.type == GDT_Unknown || GDALDataTypeIsComplex(in.type)) {
    error = path + ": band " + std::to_string(request.band) + " holds " +
            GDALGetDataTypeName(in.type) + " values, not heights";
    return false;
  }
  in.width = GDALGetRasterXSize(Handle(in.dataset));
  in.height = GDALGetRasterYSize(Handle(in.dataset));
  int blockWidth = 0, blockLines = 0;
  GDALGetBlockSize(in.band, &blockWidth, &blockLines);
  in.blockLines = std::clamp(blockLines, 1, std::max(in.height, 1));
  double t[6];
  if (GDALGetGeoTransform(Handle(in.dataset), t) != CE_None) {
    error = path + ": has no georeferencing (no affine geotransform)";
    return false;
  }
  const double determinant = t[1] * t[5] - t[2] * t[4];
  if (!std::all_of(t, t + 6, [](double v) { return std::isfinite(v); }) ||
      !std::isfinite(determinant) || determinant == 0.0) {
    error = path + ": its geotransform does not place its pixels";
    return false;
  }
  std::copy(t, t + 6, in.transform.begin());
  const char* wkt = GDALGetProjectionRef(Handle(in.dataset));
  in.wkt = wkt != nullptr ? wkt : "";
  if (!HorizontalSystem(in.wkt, in.horizontal, error)) {
    error = path + ": " + error;
    return false;
  }
  int hasNoData = 0;
  in.values.noData = GDALGetRasterNoDataValue(in.band, &hasNoData);
  in.values.hasNoData = hasNoData != 0;
  in.values.scale = GDALGetRasterScale(in.band, nullptr);
  in.values.offset = GDALGetRasterOffset(in.band, nullptr);
  if (!std::isfinite(in.values.scale) || !std::isfinite(in.values.offset)) {
    error = path + ": its band's scale or offset is not a finite number";
    return false;
  }
  PixelLocator check;
  if (!check.Open(in.horizontal, in.transform, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// GDAL's warnings and errors while the output is written: any of them fails
// the conversion, since a format that warns has changed what it holds. What
// GDAL says while the input is read is left to the read's own result.
struct GdalTrouble {
  bool writing = false;
  std::string first;
};

void CPL_STDCALL RecordTrouble(CPLErr level, CPLErrorNum, const char* message) {
  auto* trouble = static_cast<GdalTrouble*>(CPLGetErrorHandlerUserData());
  if (level < CE_Warning || !trouble->writing || !trouble->first.empty()) return;
  trouble->first = message != nullptr && message[0] != '\0' ? message : "a GDAL error";
}

// The handler on this thread, the one that reads and writes the datasets.
class TroubleScope {
 public:
  explicit TroubleScope(GdalTrouble& trouble) { CPLPushErrorHandlerEx(RecordTrouble, &trouble); }
  ~TroubleScope() { CPLPopErrorHandler(); }
  TroubleScope(const TroubleScope&) = delete;
  TroubleScope& operator=(const TroubleScope&) = delete;
};

// Marks the calls that write.
class Writing {
 public:
  explicit Writing(GdalTrouble& trouble) : trouble_(trouble) { trouble_.writing = true; }
  ~Writing() { trouble_.writing = false; }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

 private:
  GdalTrouble& trouble_;
};

// Lines of the input: their raw values and their shifted heights.
struct Chunk {
  std::int64_t line = 0;
  std::int64_t lines = 0;
  std::vector<double> raw, shifted;
};

// One thread's part of the work and what it needs for it.
struct LineWorker {
  PixelLocator locator;
  std::vector<std::int32_t> pixels;
  std::vector<double> lon, lat, shifted;
  LineAnswers answers;
  std::vector<unsigned char> answered = std::vector<unsigned char>(HOVRA_TABLE_SLOTS, 0);
  ShiftCounts counts;
  std::string error;
};

// Threads that stay for the whole conversion, each with its own pixel
// locator (a coordinate transformation is one thread's), given one job at a
// time; the calling thread does worker 0's part itself.
class WorkerTeam {
 public:
  // Starts up to `count` - 1 helpers; fewer when the system refuses a
  // thread (Size() tells how many work).
  explicit WorkerTeam(int count);
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  int Size() const { return static_cast<int>(helpers_.size()) + 1; }
  // Runs job(w) for every worker w, 0 on this thread, and returns when all
  // are done.
  void Run(const std::function<void(int)>& job);
  // Runs job(w) for the helpers w = 1 ... Size() - 1 while this thread goes
  // on; Wait() returns when they are done. `job` must outlive the wait.
  void Start(const std::function<void(int)>& job);
  void Wait();

 private:
  void Serve(int worker);

  std::mutex lock_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

WorkerTeam::WorkerTeam(int count) {
  for (int w = 1; w < count; ++w) {
    try {
      helpers_.emplace_back([this, w] { Serve(w); });
    } catch (const std::system_error&) {
      break;  // the ones started do the work
    }
  }
}

WorkerTeam::~WorkerTeam() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkerTeam::Serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(int)>* job = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      start_.wait(guard, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      job = job_;
    }
    (*job)(worker);
    {
      std::lock_guard<std::mutex> guard(lock_);
      --pending_;
    }
    done_.notify_one();
  }
}

void WorkerTeam::Start(const std::function<void(int)>& job) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    job_ = &job;
    pending_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  start_.notify_all();
}

void WorkerTeam::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [&] { return pending_ == 0; });
}

void WorkerTeam::Run(const std::function<void(int)>& job) {
  Start(job);
  job(0);
  Wait();
}

// The pixels of lines [first, first + count) of a chunk, shifted: `raw`
// holds the chunk's raw values line by line, `out` receives the shifted
// ones line by line.
void ShiftLines(const GeoidEngine& engine, const DemRequest& request, const InputRaster& in,
                double outNoData, std::int64_t chunkLine, std::int64_t first, std::int64_t count,
                const std::vector<double>& raw, std::vector<double>& out, LineWorker& worker) {
  const std::size_t width = static_cast<std::size_t>(in.width);
  for (std::int64_t l = first; l < first + count; ++l) {
    const std::span<const double> line(raw.data() + static_cast<std::size_t>(l) * width, width);
    HeightPixels(in.values, line, worker.pixels);
    worker.locator.Locate(chunkLine + l, worker.pixels, worker.lon, worker.lat);
    const std::size_t n = worker.pixels.size();
    worker.answers.height.resize(n);
    worker.answers.slot.resize(n);
    worker.answers.kind.resize(n);
    engine.LookupColumns(worker.lon, worker.lat, worker.answers.height, worker.answers.slot,
                         worker.answers.kind);
    ShiftLine(request.direction, in.values, line, worker.pixels, worker.answers,
              request.builtInAllowed, outNoData,
              std::span<double>(out.data() + static_cast<std::size_t>(l) * width, width),
              worker.answered, worker.counts);
  }
}

// A 64-bit digest of the output's bytes in line order, to compare what was
// written with what the file gives back.
struct Digest {
  std::uint64_t value = 0x9E3779B97F4A7C15ull;
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      Mix(word);
    }
    for (; i < size; ++i) Mix(bytes[i]);
  }
  void Mix(std::uint64_t word) {
    value ^= word * 0xFF51AFD7ED558CCDull;
    value = (value << 31 | value >> 33) * 0xC4CEB9FE1A85EC53ull;
  }
};

// The chunk's shifted values in the output's type, appended to `bytes`.
void Narrow(const std::vector<double>& shifted, std::size_t count, bool doubleOutput,
            std::vector<unsigned char>& bytes) {
  if (doubleOutput) {
    bytes.resize(count * sizeof(double));
    std::memcpy(bytes.data(), shifted.data(), bytes.size());
    return;
  }
  bytes.resize(count * sizeof(float));
  for (std::size_t i = 0; i < count; ++i) {
    const float v = NarrowToFloat(shifted[i]);
    std::memcpy(bytes.data() + i * sizeof(float), &v, sizeof v);
  }
}

// Creation options: the defaults of a format first, then the user's, which
// override them.
char** CreationOptions(const std::string& format, const std::vector<std::string>& user,
                       int threads) {
  char** options = nullptr;
  if ((format == "GTiff" || format == "COG") && threads > 1) {
    options = CSLAddString(options, GdalThreads(threads).c_str());
  }
  if (format == "GTiff") {
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
    // Blocks that hold no height are not stored: a sparse input stays small.
    options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
  } else if (format == "COG") {
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
  }
  for (const std::string& pair : user) {
    const std::size_t equals = pair.find('=');
    options =
        CSLSetNameValue(options, pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str());
  }
  return options;
}

struct OptionsDeleter {
  void operator()(char** options) const { CSLDestroy(options); }
};
using Options = std::unique_ptr<char*, OptionsDeleter>;

// The output dataset at `path`, of the input's size and place.
Dataset CreateOutput(GDALDriverH driver, const std::string& path, const InputRaster& in,
                     GDALDataType type, char** options, bool hasNoData, double noData,
                     std::string& error) {
  Dataset out(GDALCreate(driver, path.c_str(), in.width, in.height, 1, type, options));
  if (out == nullptr) {
    error = GdalMessage("GDAL cannot create it");
    return nullptr;
  }
  double t[6];
  std::copy(in.transform.begin(), in.transform.end(), t);
  GDALSetGeoTransform(Handle(out), t);
  GDALSetProjection(Handle(out), in.horizontal.c_str());
  GDALRasterBandH band = GDALGetRasterBand(Handle(out), 1);
  if (hasNoData) GDALSetRasterNoDataValue(band, noData);
  const char* unit = GDALGetRasterUnitType(in.band);
  if (unit != nullptr && unit[0] != '\0') GDALSetRasterUnitType(band, unit);
  return out;
}

// Reads the written file back and compares it with what was written.
bool CheckWritten(const std::string& path, const InputRaster& in, GDALDataType type,
                  std::uint64_t written, int threads, std::string& error) {
  Dataset back = OpenForReading(path, threads);
  if (back == nullptr) {
    error = GdalMessage("GDAL cannot read back what it wrote");
    return false;
  }
  if (GDALGetRasterXSize(Handle(back)) != in.width ||
      GDALGetRasterYSize(Handle(back)) != in.height || GDALGetRasterCount(Handle(back)) < 1) {
    error = "the written file does not have the input's size";
    return false;
  }
  GDALRasterBandH band = GDALGetRasterBand(Handle(back), 1);
  const std::size_t width = static_cast<std::size_t>(in.width);
  const std::int64_t lines =
      std::max<std::int64_t>(1, kChunkPixels / std::max<std::int64_t>(1, in.width));
  std::vector<unsigned char> bytes;
  Digest digest;
  const int size = GDALGetDataTypeSizeBytes(type);
  for (std::int64_t l = 0; l < in.height; l += lines) {
    const int count = static_cast<int>(std::min<std::int64_t>(lines, in.height - l));
    bytes.resize(width * static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
    if (GDALRasterIO(band, GF_Read, 0, static_cast<int>(l), in.width, count, bytes.data(), in.width,
                     count, type, 0, 0) != CE_None) {
      error = GdalMessage("reading back what was written failed");
      return false;
    }
    digest.Add(bytes.data(), bytes.size());
  }
  if (digest.value != written) {
    error = "the written file does not hold the heights written to it";
    return false;
  }
  return true;
}

}  // namespace

bool CheckDemInput(const DemRequest& request, std::string& error) {
  InputRaster in;
  return OpenInput(request, in, error);
}

bool ConvertDem(const GeoidEngine& engine, const DemRequest& request, DemResult& result,
                std::string& error) {
  InputRaster in;
  if (!OpenInput(request, in, error)) return false;
  if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr) GDALSetCacheMax64(kCacheBytes);
  GDALDriverH driver = GDALGetDriverByName(request.format.c_str());
  if (driver == nullptr) {
    error = "GDAL has no format '" + request.format + "'";
    return false;
  }
  result.width = in.width;
  result.height = in.height;
  result.doubleOutput = in.type == GDT_Float64;
  const GDALDataType type = result.doubleOutput ? GDT_Float64 : GDT_Float32;
  // No-data stays the input's value; a pixel that gets no answer becomes it
  // too, NaN when the input declares none.
  const bool hasNoData = in.values.hasNoData || !request.builtInAllowed;
  double outNoData = in.values.hasNoData ? in.values.noData : std::nan("");
  if (!result.doubleOutput) outNoData = NarrowToFloat(outNoData);

  // Formats that cannot be written line by line get a GeoTIFF to copy.
  const bool direct = GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) != nullptr;
  const std::string whole = direct ? request.output : request.scratch;
  GDALDriverH wholeDriver = direct ? driver : GDALGetDriverByName("GTiff");
  Options options(CreationOptions(direct ? request.format : "GTiff",
                                  direct ? request.creationOptions : std::vector<std::string>{},
                                  request.threads));

  GdalTrouble trouble;
  std::uint64_t written = 0;
  {
    TroubleScope scope(trouble);
    Dataset out;
    {
      Writing w(trouble);
      out = CreateOutput(wholeDriver, whole, in, type, options.get(), hasNoData, outNoData, error);
    }
    if (out == nullptr) return false;
    GDALRasterBandH outBand = GDALGetRasterBand(Handle(out), 1);

    WorkerTeam team(request.threads);
    result.threadsUsed = team.Size();
    std::vector<LineWorker> workers(static_cast<std::size_t>(team.Size()));
    team.Run([&](int w) {
      LineWorker& worker = workers[static_cast<std::size_t>(w)];
      std::string why;
      if (!worker.locator.Open(in.horizontal, in.transform, why)) worker.error = why;
    });
    for (const LineWorker& worker : workers) {
      if (!worker.error.empty()) {
        error = request.input + ": " + worker.error;
        return false;
      }
    }

    const std::int64_t width = std::max<std::int32_t>(in.width, 1);
    const std::int64_t blocks = std::max<std::int64_t>(1, kChunkPixels / (width * in.blockLines));
    const std::int64_t chunkLines = std::min<std::int64_t>(blocks * in.blockLines, in.height);
    Digest digest;
    std::vector<unsigned char> bytes;
    ProgressBar bar = MakeProgressBar(stderr, request.progress, "hovra dem", in.height);
    Chunk chunks[2];
    const auto read = [&](Chunk& c, std::int64_t line) {
      c.line = line;
      c.lines = std::min<std::int64_t>(chunkLines, in.height - line);
      const std::size_t count = static_cast<std::size_t>(c.lines * in.width);
      c.raw.resize(count);
      c.shifted.resize(count);
      if (GDALRasterIO(in.band, GF_Read, 0, static_cast<int>(line), in.width,
                       static_cast<int>(c.lines), c.raw.data(), in.width, static_cast<int>(c.lines),
                       GDT_Float64, 0, 0) == CE_None) {
        return true;
      }
      error = GdalMessage(request.input + ": reading lines " + std::to_string(line) + " on failed");
      return false;
    };
    const auto write = [&](const Chunk& c) {
      Narrow(c.shifted, c.shifted.size(), result.doubleOutput, bytes);
      digest.Add(bytes.data(), bytes.size());
      Writing w(trouble);
      if (GDALRasterIO(outBand, GF_Write, 0, static_cast<int>(c.line), in.width,
                       static_cast<int>(c.lines), bytes.data(), in.width, static_cast<int>(c.lines),
                       type, 0, 0) != CE_None) {
        error = GdalMessage("writing failed");
        return false;
      }
      UpdateProgress(bar, c.line + c.lines);
      return true;
    };
    // The lines of `c` on workers `first` ... Size() - 1, in equal runs.
    const auto shiftOn = [&](Chunk& c, int first) {
      return [&c, first, &team, &engine, &request, &in, outNoData, &workers](int w) {
        if (w < first) return;
        const int parts = team.Size() - first;
        const std::int64_t from = c.lines * (w - first) / parts;
        const std::int64_t to = c.lines * (w - first + 1) / parts;
        ShiftLines(engine, request, in, outNoData, c.line, from, to - from, c.raw, c.shifted,
                   workers[static_cast<std::size_t>(w)]);
      };
    };
    if (team.Size() == 1) {
      // One thread reads, shifts and writes in turn.
      for (std::int64_t line = 0; line < in.height; line += chunkLines) {
        if (!read(chunks[0], line)) return false;
        team.Run(shiftOn(chunks[0], 0));
        if (!write(chunks[0])) return false;
      }
    } else {
      // The helpers shift one chunk while this thread writes the one before
      // and reads the one after.
      bool good = in.height == 0 || read(chunks[0], 0);
      for (std::int64_t k = 0; good && chunks[k % 2].line < in.height; ++k) {
        Chunk& current = chunks[k % 2];
        Chunk& other = chunks[(k + 1) % 2];
        const std::function<void(int)> job = shiftOn(current, 1);
        team.Start(job);
        if (k > 0) good = write(other);
        const std::int64_t next = current.line + current.lines;
        if (good && next < in.height) {
          good = read(other, next);
        } else {
          other.line = in.height;  // nothing more to read
        }
        team.Wait();
        if (good && other.line >= in.height) good = write(current);
        if (other.line >= in.height) break;
      }
      if (!good) return false;
    }
    FinishProgress(bar);
    written = digest.value;

    std::vector<unsigned char> answered(HOVRA_TABLE_SLOTS, 0);
    for (const LineWorker& worker : workers) {
      result.counts.Add(worker.counts);
      for (std::size_t s = 0; s < answered.size(); ++s) answered[s] |= worker.answered[s];
    }
    std::string names;
    for (std::int32_t s = 0; s < engine.RecordCount(); ++s) {
      ::GridFileRecord record;
      if (answered[static_cast<std::size_t>(s)] == 0 || !engine.GetRecord(s, &record)) continue;
      result.grids.emplace_back(record.name);
      names += (names.empty() ? "" : ", ") + result.grids.back();
    }
    Writing w(trouble);
    GDALSetMetadataItem(Handle(out), "HOVRA_HEIGHTS",
                        request.direction == HeightDirection::kToEllipsoidal
                            ? "ellipsoidal: h = H + N, N the geoid height"
                            : "orthometric: H = h - N, N the geoid height",
                        nullptr);
    GDALSetMetadataItem(Handle(out), "HOVRA_GEOID_GRIDS", names.c_str(), nullptr);
    GDALSetMetadataItem(Handle(out), "HOVRA_INTERPOLATION",
                        InterpolationName(engine.GetInterpolation()), nullptr);
    // Closing writes what GDAL still holds; its trouble counts as well.
    out.reset();
  }
  if (!trouble.first.empty()) {
    error = "GDAL: " + trouble.first;
    return false;
  }
  if (!direct) {
    TroubleScope scope(trouble);
    Writing w(trouble);
    Dataset source = OpenForReading(whole, request.threads);
    Options copyOptions(CreationOptions(request.format, request.creationOptions, request.threads));
    Dataset copy(source == nullptr ? nullptr
                                   : GDALCreateCopy(driver, request.output.c_str(), Handle(source),
                                                    FALSE, copyOptions.get(), nullptr, nullptr));
    source.reset();
    if (copy == nullptr) {
      error = GdalMessage("GDAL cannot write it as " + request.format);
      return false;
    }
    copy.reset();
    if (!trouble.first.empty()) {
      error = "GDAL: " + trouble.first;
      return false;
    }
  }
  return CheckWritten(request.output, in, type, written, request.threads, error);
}

}  // namespace hovra::cli
