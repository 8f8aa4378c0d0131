#include "hovra/compress/compression.h"

#include <algorithm>
#include <cmath>

#include "host_handles.h"
#include "hovra/compress/zone_blocks.h"
#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"
#include "hovra/platform/names.h"
#include "scratch_file.h"
#include "source_reader.h"

namespace hovra {

namespace {

// Reads the 32-byte header at offset 64 of an open file. False when the file
// holds less; `header` is then unchanged.
bool ReadHeader(os::Handle file, GridGeometry& header) {
  unsigned char bytes[kGridHeaderSize];
  if (!os::ReadFully(file, bytes, sizeof bytes, kHeaderOffset)) return false;
  header = DecodeGridHeader(bytes);
  return true;
}

// Copies the first `length` bytes of `from` to the end of `to`, in pieces,
// stopping where `from` ends.
void CopyPrefix(os::Handle from, os::Handle to, std::int64_t length) {
  unsigned char buffer[8 * 1024];
  std::uint64_t done = 0;
  while (length > 0 && done < static_cast<std::uint64_t>(length)) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(sizeof buffer, static_cast<std::uint64_t>(length) - done));
    const std::int64_t got = os::ReadAt(from, buffer, want, done);
    if (got <= 0 || os::Append(to, buffer, static_cast<std::size_t>(got)) != got) return;
    done += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

std::int32_t EnableTrnFile(CompressorState& state, const char* path) {
  const bool usable = path != nullptr && HasRoomForHostHandle(state);
  const os::Handle handle = usable ? os::OpenForReading(path) : os::kNoHandle;
  state.source = handle;
  ResetSourceWindow(state);
  if (handle < 0) return handle;
  KeepHostHandle(state, handle);
  ReadHeader(handle, state.sourceHeader);
  return handle;
}

std::int32_t DisableTrnFile(CompressorState& state, std::int32_t handle) {
  const int result = CloseHostHandle(state, handle);
  state.source = os::kNoHandle;
  ResetSourceWindow(state);
  return result;
}

std::int32_t GetUnitCnt(const char* path) {
  if (path == nullptr) return 0;
  const os::Handle file = os::OpenForReading(path);
  if (file < 0) return 0;
  GridGeometry header;
  const bool complete = ReadHeader(file, header);
  os::Close(file);
  if (!complete || header.columnCount < 0 || header.rowCount < 0) return 0;
  const std::int64_t cells = (static_cast<std::int64_t>(header.columnCount) + 1) *
                             static_cast<std::int64_t>(header.rowCount);
  return cells <= INT32_MAX ? static_cast<std::int32_t>(cells) : 0;
}

std::int32_t NewAGridFile(CompressorState& state, const char* path) {
  const std::int64_t prefix = 4 * static_cast<std::int64_t>(state.sourceHeader.columnCount) + 8;
  // The source is only ever read: an output that names it is refused rather
  // than truncated. So is any output once the host holds as many handles as
  // can be recorded, before anything is truncated.
  const bool usable =
      path != nullptr && HasRoomForHostHandle(state) && !os::IsSameFile(state.source, path);
  const os::Handle output = usable ? os::CreateOrTruncate(path) : os::kNoHandle;
  state.output = output;
  if (output < 0) return output;
  KeepHostHandle(state, output);
  CopyPrefix(state.source, output, prefix);
  // A scratch file left by an earlier conversion that was never closed is
  // the library's own; it goes before the new one is made.
  ForgetScratch(state);
  CreateScratch(state);
  return output;
}

void SecondPhaseWrite(CompressorState& state, std::int32_t zoneCount, std::int32_t /*n*/,
                      std::int32_t* rows, std::int32_t* cols) {
  unsigned char bytes[4];
  StoreI32(bytes, zoneCount);
  os::Append(state.output, bytes, sizeof bytes);
  state.zoneCount = zoneCount;
  GetIntvl(state, rows, cols);
}

std::int32_t ThirdPhaseWrite(CompressorState& state, std::int32_t* rows, std::int32_t* cols) {
  GetIntvl(state, rows, cols);
  const unsigned char zero[4] = {0, 0, 0, 0};
  return os::Append(state.output, zero, sizeof zero) == 4 ? 4 : -1;
}

std::int32_t ProcessIntTable(CompressorState& state, std::int32_t col, std::int32_t row) {
  const GridGeometry& h = state.sourceHeader;
  if (!IsSourceCell(h, col, row) || state.zoneCount < 1) return -1;
  // The base is what the scratch file holds at 4z.
  const std::int32_t zone = GetZoneIdx(state.zoneCount, h.columnCount, h.rowCount, col, row);
  float base;
  if (!ReadScratchBase(state, zone, base)) return -1;
  float value;
  if (!ReadSourceCell(state, col, row, value)) return -1;
  bool held = false;
  unsigned char bytes[2];
  StoreI16(bytes, ConvertCell(value, base, held));
  if (os::Append(state.output, bytes, sizeof bytes) != 2) return -1;
  // A held cell reads back as another height: the host tries another n.
  return held ? -1 : 2;
}

std::int32_t CloseAGridFile(CompressorState& state, std::int32_t handle) {
  ForgetScratch(state);
  const int result = CloseHostHandle(state, handle);
  state.output = os::kNoHandle;
  return result;
}

}  // namespace hovra
