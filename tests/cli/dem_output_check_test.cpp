// hovra dem's check of a written GeoTIFF by its block table, in-process: a
// file written here block by block through GDAL, and the record of what was
// handed to GDAL. A block left out of the file fails unless what was written
// to it reads back the same (only the no-data value); a file cut short fails.
#include <gdal.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/common/worker_team.h"
#include "cli/dem/dem_chunk.h"
#include "cli/dem/output_check.h"
#include "cli/dem/output_plan.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

constexpr int kWidth = 48, kHeight = 32, kBlock = 16;  // 3 x 2 blocks
constexpr double kNoData = -9999.0;

struct Case {
  const char* what;
  bool leaveOut;        // block (1, 0) is not written to the file
  bool noDataThere;     // what was handed to GDAL for block (1, 0) is only no-data
  bool cutShort;        // the file loses its last byte
  const char* message;  // empty: the check passes
};

TEST(DemOutputCheck, EveryBlockIsStoredOrReadsAsWritten) {
  GDALAllRegister();
  for (const Case& c : {
           Case{"every block stored", false, false, false, ""},
           Case{"a block of heights left out", true, false, false,
                "does not hold the heights written to it"},
           Case{"a block of no-data left out", true, true, false, ""},
           Case{"cut short", false, false, true, "cut short"},
       }) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.Path("out.tif");
    std::vector<float> values(kWidth * kHeight);
    for (int row = 0; row < kHeight; ++row) {
      for (int col = 0; col < kWidth; ++col) {
        const bool there = col / kBlock == 1 && row / kBlock == 0;
        values[row * kWidth + col] = c.noDataThere && there
                                         ? static_cast<float>(kNoData)
                                         : static_cast<float>(400.0 + col * 1.25 - row * 0.5);
      }
    }
    const char* options[] = {"TILED=YES",        "BLOCKXSIZE=16",  "BLOCKYSIZE=16",
                             "COMPRESS=DEFLATE", "SPARSE_OK=TRUE", nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight,
                                      1, GDT_Float32, const_cast<char**>(options));
    ASSERT_NE(dataset, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, kNoData);
    for (int y = 0; y < kHeight / kBlock; ++y) {
      for (int x = 0; x < kWidth / kBlock; ++x) {
        if (c.leaveOut && x == 1 && y == 0) continue;
        ASSERT_EQ(GDALRasterIO(band, GF_Write, x * kBlock, y * kBlock, kBlock, kBlock,
                               values.data() + y * kBlock * kWidth + x * kBlock, kBlock, kBlock,
                               GDT_Float32, 0, kWidth * static_cast<int>(sizeof(float))),
                  CE_None);
      }
    }
    GDALClose(dataset);
    if (c.cutShort) {
      std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
    }

    cli::OutputPlan plan;
    plan.readBack = false;
    cli::WrittenRecord record;
    cli::StartRecord(plan, kWidth, kHeight, kBlock, kBlock, kNoData, record);
    const cli::ChunkLayout layout = cli::LayOutChunks(kWidth, kHeight, kBlock, kBlock, 1 << 20);
    cli::DemChunk chunk;
    cli::PlaceWindow(layout, 0, chunk);
    std::vector<unsigned char> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    cli::RecordChunk(chunk, bytes, record);
    cli::WorkerTeam team(1);
    std::string error;
    EXPECT_EQ(cli::CheckDemOutput(path, plan, layout, record, team, error), c.message[0] == '\0')
        << error;
    if (c.message[0] != '\0') {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace hovra
