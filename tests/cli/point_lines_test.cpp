// The batch's point lines in-process: the quick reader of plain numbers
// against the general reader on a table of lines and layouts, and what each
// line reads as.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/batch/position_lines.h"

namespace hovra::cli {
namespace {

// One row of the table that two of the tests walk. A bad line can still have a count: "360.5 0" is
// refused for its range and expects 2, while "1 2 3 4" has 0, which leaves its count unchecked.
struct LineCase {
  const char* name;
  std::string_view text;
  LineLayout layout;
  LineKind kind;
  int count;  // the position's numbers; 0 for a line that is no position
};

// Separates at commas or at blanks but does not mix them: "1, 2 3" is bad, while blanks around a
// comma, as in " -75.25 , 40.125 ", do no harm.
constexpr LineLayout kDefault{};
constexpr LineLayout kLatLon{.latlon = true};
constexpr LineLayout kBlanks{.separator = FieldSeparator::kBlanks};
constexpr LineLayout kCommas{.separator = FieldSeparator::kComma};
constexpr LineLayout kThreeFields{.fieldCount = 3};
// The entries of column are field numbers counted from 0, with -1 for none. In "40.125 name
// -75.25" fields 2 and 0 are read and the word in field 1 is passed over.
constexpr LineLayout kChosen{.chosen = true, .column = {2, 0, -1}};
// Blanks may stand inside a field when semicolons separate, as in "40.5 N;79.25 W", yet a bare "40
// 26;79 58" is bad.
constexpr LineLayout kSemicolons{.separator = FieldSeparator::kSemicolon};
// With decimalComma "13,5;52,5" reads as two numbers; the same separator without it makes that
// line bad.
constexpr LineLayout kDecimalCommas{.separator = FieldSeparator::kSemicolon, .decimalComma = true};
constexpr LineLayout kBlankDecimalCommas{.separator = FieldSeparator::kBlanks,
                                         .decimalComma = true};
// The last of the four fields may be empty: "C,10,45," has two numbers and no height. "C,10,45,5,"
// has three, its final comma opening no fifth field.
constexpr LineLayout kChosenHeight{
    .separator = FieldSeparator::kComma, .chosen = true, .column = {1, 2, 3}, .fieldCount = 4};

// The quick reader takes the first lines; the others fall to the general
// reader part of the way through, or are bad.
const LineCase kLines[] = {
    {"two_numbers", "-75.25 40.125", kDefault, LineKind::kPosition, 2},
    {"three_numbers", "-75.25 40.125 12.5", kDefault, LineKind::kPosition, 3},
    {"commas", "-75.25,40.125,12.5", kDefault, LineKind::kPosition, 3},
    {"commas_with_blanks", " -75.25 , 40.125 ", kDefault, LineKind::kPosition, 2},
    {"comment", "-75.25 40.125 # a point", kDefault, LineKind::kPosition, 2},
    {"comment_without_blank", "-75.25 40.125#x", kDefault, LineKind::kPosition, 2},
    {"carriage_return", "-75.25 40.125\r", kDefault, LineKind::kPosition, 2},
    {"tabs", "-75.25\t40.125", kDefault, LineKind::kPosition, 2},
    {"latlon", "40.125 -75.25", kLatLon, LineKind::kPosition, 2},
    {"latlon_height", "40.125 -75.25 3", kLatLon, LineKind::kPosition, 3},
    {"blanks_layout", "1 2", kBlanks, LineKind::kPosition, 2},
    {"commas_layout", "1,2", kCommas, LineKind::kPosition, 2},
    {"field_count", "1 2 3", kThreeFields, LineKind::kPosition, 3},
    {"exponent", "1e1 -2.5e-1", kDefault, LineKind::kPosition, 2},
    {"hemisphere", "75.25W 40.125N", kDefault, LineKind::kPosition, 2},
    {"letters_swap", "40.125N 75.25W", kDefault, LineKind::kPosition, 2},
    {"dms", "40d07'30\"N 75:15:00W", kDefault, LineKind::kPosition, 2},
    {"quoted", "\"-75.25\",\"40.125\"", kDefault, LineKind::kPosition, 2},
    {"chosen", "40.125 name -75.25", kChosen, LineKind::kPosition, 2},
    {"blank", "   ", kDefault, LineKind::kPassThrough, 0},
    {"empty", "", kDefault, LineKind::kPassThrough, 0},
    {"comment_line", "  # 1 2", kDefault, LineKind::kPassThrough, 0},
    {"one_number", "1", kDefault, LineKind::kBad, 0},
    {"four_numbers", "1 2 3 4", kDefault, LineKind::kBad, 0},
    {"longitude_out_of_range", "360.5 0", kDefault, LineKind::kBad, 2},
    {"latitude_out_of_range", "-90.5 0", kLatLon, LineKind::kBad, 2},
    {"height_out_of_range", "0 0 1e9", kDefault, LineKind::kBad, 3},
    {"nan", "nan 0", kDefault, LineKind::kBad, 2},
    {"mixed", "10,5 45", kDefault, LineKind::kBad, 0},
    {"commas_and_blanks", "1, 2 3", kDefault, LineKind::kBad, 0},
    {"commas_in_blanks_layout", "1,2", kBlanks, LineKind::kBad, 0},
    {"blanks_in_commas_layout", "1 2", kCommas, LineKind::kBad, 0},
    {"wrong_field_count", "1 2", kThreeFields, LineKind::kBad, 0},
    {"number_then_text", "1 2x", kDefault, LineKind::kBad, 0},
    {"bad_quote", "\"1 2", kDefault, LineKind::kBad, 0},
    {"sixty_minutes", "40d60'N 75W", kDefault, LineKind::kBad, 0},
    {"letter_contradicts", "40N 75N", kDefault, LineKind::kBad, 0},
    {"trailing_comma", "1,2,", kDefault, LineKind::kPosition, 2},
    {"trailing_comma_after_a_height", "1,2,3,", kDefault, LineKind::kPosition, 3},
    {"two_trailing_commas", "1,2,,", kDefault, LineKind::kPosition, 2},
    {"decimal_commas", "13,3777;52,5163", kDecimalCommas, LineKind::kPosition, 2},
    {"decimal_commas_and_height", "13,5;52,5;-1,25", kDecimalCommas, LineKind::kPosition, 3},
    {"decimal_commas_between_blanks", "13,5 52,5", kBlankDecimalCommas, LineKind::kPosition, 2},
    {"decimal_commas_unasked", "13,5;52,5", kSemicolons, LineKind::kBad, 0},
    {"minus_sign",
     "\xE2\x88\x92"
     "75.25 40.125 \xE2\x88\x92"
     "3",
     kDefault, LineKind::kPosition, 3},
    {"ordinal_degree_sign",
     "40\xC2\xBA"
     "26'46\"N 79\xC2\xBA"
     "58'56\"W",
     kDefault, LineKind::kPosition, 2},
    {"latin1_degree_byte",
     "40\xB0"
     "26'46\"N 79\xB0"
     "58'56\"W",
     kDefault, LineKind::kPosition, 2},
    {"seconds_as_two_apostrophes", "40d26'46''N 79d58'56''W", kDefault, LineKind::kPosition, 2},
    {"dms_with_blanks", "40\xC2\xB0 26' 47\" N;79\xC2\xB0 58' 56\" W", kSemicolons,
     LineKind::kPosition, 2},
    {"dms_quotes_and_commas", "40d26'46\"N,79d58'56\"W", kDefault, LineKind::kPosition, 2},
    {"hemisphere_apart", "40.5 N;79.25 W", kSemicolons, LineKind::kPosition, 2},
    {"empty_height", "C,10,45,", kChosenHeight, LineKind::kPosition, 2},
    {"trailing_comma_after_all_fields", "C,10,45,5,", kChosenHeight, LineKind::kPosition, 3},
    {"blanks_between_degrees_and_minutes", "40 26;79 58", kSemicolons, LineKind::kBad, 0},
};

// Agreement alone would let both readers be wrong in the same way, so the quick reading is also
// held to the kind and count in the table.
TEST(PointLines, TheQuickReaderReadsAsTheGeneralReader) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    const PositionLine quick = ParsePositionLine(c.text, c.layout);
    const PositionLine general = ParsePositionLineInGeneral(c.text, c.layout);
    EXPECT_TRUE(SameReading(quick, general));
    EXPECT_EQ(quick.kind, c.kind);
    if (c.count > 0) {
      EXPECT_EQ(quick.count, c.count);
    }
  }
}

TEST(PointLines, ALineReadIntoAnUsedOneKeepsNothingOfIt) {
  // A long line of many fields, then short ones: the second reading holds
  // nothing of the first.
  const LineLayout chosen{.chosen = true, .column = {0, 1, -1}};
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each row is read straight after the long line and not after the
    // row before it.
    PositionLine line;
    // Ten fields, more than any row of the table has, with a quoted field and a comment. The
    // chosen columns 0 and 1 hold text, not numbers.
    ParsePositionLine("\"a\",b,1e1,2,3,4,5,6,7,8 # c", chosen, line);
    ParsePositionLine(c.text, c.layout, line);
    // The form that returns its result has no earlier line behind it, which makes it the measure
    // for the reused one.
    EXPECT_TRUE(SameReading(line, ParsePositionLine(c.text, c.layout)));
  }
}

// By place the first number would be the longitude; the letters N and W overrule that, and W makes
// 75.25 negative.
TEST(PointLines, LettersDecideWhichNumberIsWhich) {
  const PositionLine line = ParsePositionLine("40.125N 75.25W");
  ASSERT_EQ(line.kind, LineKind::kPosition);
  // The numbers are indexed by role, not by place in the line. Exact comparison works because
  // 75.25 and 40.125 have exact binary forms.
  EXPECT_EQ(line.numbers[Index(Role::kLongitude)], -75.25);
  EXPECT_EQ(line.numbers[Index(Role::kLatitude)], 40.125);
}

// The large table pins only that a line is bad; these rows pin the reason and the field blamed for
// it.
TEST(PointLines, AFaultNamesTheRoleOfItsField) {
  const struct {
    const char* name;
    std::string_view text;
    // Decides which role the first field has: "90.5 0" blames the latitude under kLatLon, while
    // "360.5 0" blames the longitude under the default.
    LineLayout layout;
    // In "0 40d60'" the first field is good, so the fault belongs to the second, the latitude; 60
    // minutes is already too many.
    LineFault fault;
    Role role;
  } kCases[] = {
      {"longitude", "360.5 0", kDefault, LineFault::kOutOfRange, Role::kLongitude},
      {"latitude_first", "90.5 0", kLatLon, LineFault::kOutOfRange, Role::kLatitude},
      {"height", "0 0 -1e9", kDefault, LineFault::kOutOfRange, Role::kHeight},
      {"minutes", "0 40d60'", kDefault, LineFault::kSixtyOrMore, Role::kLatitude},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const PositionLine line = ParsePositionLine(c.text, c.layout);
    EXPECT_EQ(line.fault, c.fault);
    EXPECT_EQ(line.faultRole, c.role);
  }
}

}  // namespace
}  // namespace hovra::cli
