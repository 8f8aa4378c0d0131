// Text-mode reading (hovra/platform/text_reader.h): line ends, the end
// marker, buffer boundaries, and reads that deliver less or fail.
#include "hovra/platform/text_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/system_call_faults.h"
#include "support/temp_dir.h"

namespace hovra::os {
namespace {

using test::Call;
using test::TempDir;

std::string ReadAllText(const std::string& path) {
  const Handle file = OpenExisting(path.c_str());
  EXPECT_GE(file, 0) << path;
  TextReader reader(file);
  std::string text;
  for (int c = reader.Next(); c >= 0; c = reader.Next()) text.push_back(static_cast<char>(c));
  Close(file);
  return text;
}

TEST(TextReader, TranslatesLikeTextMode) {
  struct Case {
    std::string raw;
    std::string text;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},  // a lone carriage return stays
      {"a\r\r\n", "a\r\n"},  // the second one pairs with the line feed
      {"a\r", "a\r"},        // at the very end
      {"ab\x1a"
       "cd\n",
       "ab"},                  // 0x1A ends the file
      {"a\r\x1a\r\n", "a\r"},  // also right after a carriage return
      {std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
      {"", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write("f.txt", c.raw);
    EXPECT_EQ(ReadAllText(dir.Path("f.txt")), c.text) << "raw: " << c.raw;
  }
}

TEST(TextReader, PairsAcrossBufferBoundaries) {
  // Carriage return and line feed split over two buffer fills, and a long
  // file read in many fills.
  for (std::size_t at : {4095u, 4096u, 8191u}) {
    std::string raw(at, 'x');
    raw += "\r\ny";
    TempDir dir;
    dir.Write("f.txt", raw);
    EXPECT_EQ(ReadAllText(dir.Path("f.txt")), std::string(at, 'x') + "\ny") << at;
  }
}

// Reads that deliver a byte at a time give the same text; a read that fails
// ends the text where the readable part ends, and nothing after it is read.
TEST(TextReader, ShortAndFailingReads) {
  std::string raw;
  for (int i = 0; i < 3000; ++i) raw += "line\r\n";  // 18000 bytes, five buffer fills
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line\n";
  TempDir dir;
  dir.Write("f.txt", raw);
  {
    test::SystemCallFaults faults;
    faults.Inject({.call = Call::kRead, .most = 1});
    EXPECT_EQ(ReadAllText(dir.Path("f.txt")), text);
  }
  test::SystemCallFaults faults;
  faults.Inject({.call = Call::kRead, .nth = 3});
  const std::string read = ReadAllText(dir.Path("f.txt"));
  EXPECT_EQ(faults.Count(Call::kRead), 3);
  // Two fills of 4096 bytes: 1365 whole lines and "li" of the next.
  EXPECT_EQ(read, text.substr(0, 1365 * 5) + "li");
}

}  // namespace
}  // namespace hovra::os
