/*
 * Pins down the byte layout of a catalogue record and the arithmetic of a grid's extent. The first
 * test ties the offset constants to the public struct, the second checks the encoder against
 * literal offsets and then decodes and encodes again, so the constants, the struct and the codec
 * cannot drift apart unnoticed. The last test checks the extent, (count - 1) * spacing, at
 * ordinary and extreme counts.
 */
#include "hovra/format/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hovra/format/byte_order.h"
#include "hovra32.h"

namespace hovra {
namespace {

TEST(CatalogueRecord, PackedLayoutMatchesThePublicStruct) {
  EXPECT_EQ(offsetof(::GridFileRecord, name), record_offset::kName);
  EXPECT_EQ(offsetof(::GridFileRecord, used), record_offset::kUsed);
  EXPECT_EQ(offsetof(::GridFileRecord, kind), record_offset::kKind);
  EXPECT_EQ(offsetof(::GridFileRecord, header), record_offset::kHeader);
  EXPECT_EQ(offsetof(::GridFileRecord, lonExtent), record_offset::kLonExtent);
  EXPECT_EQ(offsetof(::GridFileRecord, latExtent), record_offset::kLatExtent);
  EXPECT_EQ(offsetof(::GridFileRecord, zoneCount), record_offset::kZoneCount);
  EXPECT_EQ(offsetof(::GridFileRecord, description), record_offset::kDescription);
  EXPECT_EQ(sizeof(::GridFileRecord), kGridFileRecordSize);
  // Offsets within the header, which itself starts at byte 15 of the record: 15 + 12 gives the 27
  // and 15 + 24 the 39 used in the encoding test.
  EXPECT_EQ(offsetof(::GridHeader, lonOrigin), 12u);
  EXPECT_EQ(offsetof(::GridHeader, latSpacing), 24u);
}

TEST(CatalogueRecord, EncodesEveryFieldAtItsOffset) {
  CatalogueRecord record;
  std::memcpy(record.name, "G03U1234.G1", 12);
  record.used = 1;
  record.kind = kKindGridFile;
  // Four different bytes, so that a wrong byte order shows: the low byte 0x04 must be stored
  // first.
  record.header.columnCount = 0x01020304;
  record.header.rowCount = -2;
  std::memcpy(record.header.reserved1, "\xAA\xBB\xCC\xDD", 4);
  record.header.lonOrigin = -75.5f;
  record.header.lonSpacing = 0.25f;
  record.header.latOrigin = 40.0f;
  record.header.latSpacing = 0.125f;
  std::memcpy(record.header.reserved2, "\x11\x22\x33\x44", 4);
  record.lonExtent = 12.5f;
  record.latExtent = 6.25f;
  record.zoneCount = 9;
  std::memcpy(record.description, "a description", 14);

  unsigned char bytes[kGridFileRecordSize];
  // A non-zero fill, so that a byte the encoder leaves unwritten does not pass for a zero.
  std::memset(bytes, 0xEE, sizeof bytes);
  EncodeGridFileRecord(record, bytes);
  // Eleven characters and two zeros: the copy above supplies the first zero, the record's own
  // initial state the second.
  EXPECT_EQ(std::memcmp(bytes, "G03U1234.G1\0\0", 13), 0);
  EXPECT_EQ(bytes[13], 1);
  EXPECT_EQ(bytes[14], 2);
  const unsigned char columns[] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(bytes + 15, columns, 4), 0);
  EXPECT_EQ(LoadI32(bytes + 19), -2);
  EXPECT_EQ(std::memcmp(bytes + 23, "\xAA\xBB\xCC\xDD", 4), 0);
  EXPECT_EQ(LoadF32(bytes + 27), -75.5f);
  EXPECT_EQ(LoadF32(bytes + 31), 0.25f);
  EXPECT_EQ(LoadF32(bytes + 35), 40.0f);
  EXPECT_EQ(LoadF32(bytes + 39), 0.125f);
  EXPECT_EQ(std::memcmp(bytes + 43, "\x11\x22\x33\x44", 4), 0);
  EXPECT_EQ(LoadF32(bytes + 47), 12.5f);
  EXPECT_EQ(LoadF32(bytes + 51), 6.25f);
  EXPECT_EQ(LoadI32(bytes + 55), 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 59), "a description");
  EXPECT_EQ(bytes[118], 0);

  const CatalogueRecord back = DecodeGridFileRecord(bytes);
  unsigned char again[kGridFileRecordSize];
  EncodeGridFileRecord(back, again);
  // Comparing whole buffers also covers the reserved bytes and the tail of the description, which
  // must survive decoding.
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
}

TEST(GridExtent, RoundsTheProductOnce) {
  EXPECT_EQ(GridExtent(721, 0.5f), 360.0f);
  EXPECT_EQ(GridExtent(361, 0.5f), 180.0f);
  // 0.1f is 0.100000001490116...; 99 of them round to the float nearest
  // 9.9000001475..., not to 99 float additions.
  EXPECT_EQ(GridExtent(100, 0.1f), static_cast<float>(99.0 * double{0.1f}));
  // INT32_MIN - 1 does not fit 32 bits, so the count has to be widened before one is taken off.
  EXPECT_EQ(GridExtent(INT32_MIN, 1.0f), static_cast<float>(-2147483649.0));
}

}  // namespace
}  // namespace hovra
