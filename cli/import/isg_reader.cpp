/*
 * Parses the text of an ISG geoid grid into a geometry and a block of heights stored from the
 * south. ParseIsg runs the steps in order: ReadHeader collects the keys, CheckHeader refuses kinds
 * of grid that are not read, PlaceAxis works out where the nodes of each axis lie, and ReadRows
 * takes the values. One Lines object passes through ReadHeader and ReadRows, so the rows start
 * right behind end_of_head and messages carry line numbers of the whole file. Each step that fails
 * leaves a message, and the caller's grid is replaced only after the last one succeeds.
 */
#include "cli/import/isg_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "cli/common/ascii_case.h"
#include "cli/import/gtx_reader.h"
#include "cli/raster/narrow_to_float.h"

namespace hovra::cli {

namespace {

// '\r' counts as a blank, so Trim also removes what a CRLF line end leaves behind once Lines has
// split at '\n'.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Lower case without blanks: how words of the header are compared.
std::string Compact(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (IsBlank(c)) continue;
    out.push_back(AsciiLower(c));
  }
  return out;
}

// `prefix` must be in lower case and without blanks, as only the text is compacted. "BEGIN_OF_HEAD
// ====" starts with "begin_of_head"; a blank inside the compared part makes it too short to match.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Compact(s.substr(0, prefix.size())) == prefix;
}

// The text's lines one by one, without their line ends.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    // find gives npos for a last line without a line end, and min turns that into the text's end.
    const std::size_t end = std::min(text_.find('\n', at_), text_.size());
    line = text_.substr(at_, end - at_);
    // Steps over the '\n'. A text that ends in one yields no empty line after it.
    at_ = end + 1;
    ++number_;
    return true;
  }
  // The number of the line last returned, counted from 1; 0 before the first call to Next.
  std::int64_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::int64_t number_ = 0;
};

// A coordinate or spacing as printed, with half a unit of its last digit.
struct Printed {
  double value = 0.0;
  // PlaceAxis builds its tolerance from this, so it must reflect how the number was printed and
  // not just its value.
  double resolution = 0.0;
};

// Digits (and at most one point) from `at`; their value and the number of
// digits after the point. False when there is no digit.
bool TakeNumber(std::string_view s, std::size_t& at, double& value, int& decimals) {
  const std::size_t start = at;
  bool point = false;
  decimals = 0;
  while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || (s[at] == '.' && !point))) {
    if (s[at] == '.') {
      point = true;
    } else if (point) {
      ++decimals;
    }
    ++at;
  }
  // Refuses an empty run and a lone point.
  if (at == start || (at == start + 1 && point)) return false;
  const auto result = std::from_chars(s.data() + start, s.data() + at, value);
  return result.ec == std::errc() && result.ptr == s.data() + at;
}

// Takes the whole text or nothing, so "10 deg" fails. The finite check is needed because
// from_chars also reads "inf" and "nan".
bool ParseDecimal(std::string_view s, Printed& p) {
  s = Trim(s);
  const auto result = std::from_chars(s.data(), s.data() + s.size(), p.value);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size() || !std::isfinite(p.value)) {
    return false;
  }
  const std::size_t point = s.find('.');
  const std::size_t exponent = s.find_first_of("eE");
  if (exponent != std::string_view::npos) {
    // With an exponent, the digits after the point no longer tell the last place, so a small
    // relative error stands in.
    p.resolution = std::fabs(p.value) * 1e-12;
  } else {
    // "0.25" has two decimals, hence 0.5 * 0.01 = 0.005; "10" has none, hence 0.5.
    const int decimals =
        point == std::string_view::npos ? 0 : static_cast<int>(s.size() - point - 1);
    p.resolution = 0.5 * std::pow(10.0, -decimals);
  }
  return true;
}

// Degrees, minutes and seconds, e.g. -10°30'00": a sign, then three
// numbers apart (the seconds may have decimals); minutes and seconds below 60.
bool ParseDms(std::string_view s, Printed& p) {
  s = Trim(s);
  std::size_t at = 0;
  double sign = 1.0;
  if (at < s.size() && (s[at] == '-' || s[at] == '+')) {
    // Kept apart from the degrees, because in -0°30'00" the zero would lose it; the result there
    // is -0.5.
    sign = s[at] == '-' ? -1.0 : 1.0;
    ++at;
  }
  double parts[3];
  int decimals[3];
  for (int i = 0; i < 3; ++i) {
    while (i > 0 && at < s.size() && !(s[at] >= '0' && s[at] <= '9')) ++at;
    // Whatever lies between two numbers has been skipped up to the next digit, so the degree sign
    // may be in any encoding. A missing minute or second ends here, with no digit to take.
    if (!TakeNumber(s, at, parts[i], decimals[i])) return false;
    // Only the seconds may have decimals, as 10.5°30'00" would be ambiguous.
    if (i < 2 && decimals[i] != 0) return false;
  }
  while (at < s.size() && (s[at] == '"' || s[at] == '\'' || IsBlank(s[at]))) ++at;
  if (at != s.size() || parts[1] >= 60.0 || parts[2] >= 60.0) return false;
  // -10°30'00" gives -(10 + 30 / 60 + 0 / 3600) = -10.5. The sign applies to the sum, so the
  // minutes lead away from zero too.
  p.value = sign * (parts[0] + parts[1] / 60.0 + parts[2] / 3600.0);
  // Half a unit of the last digit of the seconds, in degrees: whole seconds give 0.5 / 3600, about
  // 0.00014.
  p.resolution = 0.5 * std::pow(10.0, -decimals[2]) / 3600.0;
  return std::isfinite(p.value);
}

// Holds the value as the file spells it, for messages, and the line it came from.
struct Entry {
  std::string value;
  std::int64_t line = 0;
};

using Header = std::map<std::string, Entry>;

std::string LineText(std::int64_t line) { return "line " + std::to_string(line); }

bool Fail(std::string& error, const std::string& message) {
  error = "ISG file: " + message;
  return false;
}

// A key's value, compacted, checked against the values taken; absent keys
// pass.
bool CheckWord(const Header& header, const char* key, std::initializer_list<const char*> taken,
               const char* why, std::string& error) {
  const auto it = header.find(key);
  if (it == header.end()) return true;
  // Blanks and case drop out before the comparison, so "N-to-S, W-to-E" matches "n-to-s,w-to-e";
  // the texts in `taken` must be written in that compact form.
  const std::string word = Compact(it->second.value);
  for (const char* t : taken) {
    if (word == t) return true;
  }
  return Fail(error, "\"" + std::string(key) + " : " + it->second.value + "\" (" +
                         LineText(it->second.line) + "): " + why);
}

bool TakeCount(const Header& header, const char* key, std::int32_t& count, std::string& error) {
  const auto it = header.find(key);
  if (it == header.end()) return Fail(error, "the header has no \"" + std::string(key) + "\"");
  const std::string_view s = Trim(it->second.value);
  std::int64_t v = 0;
  // Read as 64 bits, so that 2147483648 is parsed and then refused by the range test. "181.0"
  // fails because the point is left over.
  const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size() || v < 1 ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return Fail(error, "\"" + std::string(key) + " = " + it->second.value +
                           "\": it must be a whole number from 1 to 2147483647");
  }
  count = static_cast<std::int32_t>(v);
  return true;
}

bool TakeCoordinate(const Header& header, const char* key, bool dms, Printed& p,
                    std::string& error) {
  const auto it = header.find(key);
  if (it == header.end()) return Fail(error, "the header has no \"" + std::string(key) + "\"");
  if (!(dms ? ParseDms(it->second.value, p) : ParseDecimal(it->second.value, p))) {
    return Fail(error, "\"" + std::string(key) + " = " + it->second.value + "\" is not " +
                           (dms ? "degrees, minutes and seconds (coord units : dms)"
                                : "a number of degrees (coord units : deg)"));
  }
  return true;
}

// Where the nodes of one axis lie: at the limits (count = span / delta + 1)
// or at the centres of cells between them (count = span / delta), whichever
// the delta agrees with to its printed precision.
struct Axis {
  bool nodesAtLimits = true;
  double origin = 0.0;
  double spacing = 0.0;
};

// Tries both placements and keeps the one whose spacing comes closest to the printed delta. A span
// of 10 with delta 0.5 and 21 nodes gives 10 / 20 = 0.5, nodes at the limits; with 20 nodes 10 /
// 19 is about 0.526 but 10 / 20 is 0.5, nodes at the centres.
bool PlaceAxis(const char* minKey, const char* maxKey, const char* deltaKey, const char* countKey,
               const Printed& low, const Printed& high, const Printed& delta, std::int32_t count,
               Axis& axis, std::string& error) {
  const double span = high.value - low.value;
  // For longitudes this means that a grid across the 180-degree meridian must be written as, say,
  // 170 to 190, not 170 to -170.
  if (!(delta.value > 0.0) || !(span > 0.0)) {
    return Fail(error, std::string(maxKey) + " must lie above " + minKey + ", and " + deltaKey +
                           " must be positive");
  }
  const double limitSlack = low.resolution + high.resolution;
  double best = INFINITY;
  for (const bool atLimits : {true, false}) {
    const double steps = atLimits ? count - 1.0 : static_cast<double>(count);
    // A single node at the limits has no step to divide by; it can still be the centre of one
    // cell.
    if (steps < 1.0) continue;
    const double spacing = span / steps;
    // The rounding of the limits is spread over all the steps, that of the delta counts in full,
    // and the last term absorbs floating-point error. A delta printed as 0.0167 has a slack of at
    // least 0.00005, enough for the true 1 / 60.
    const double slack = delta.resolution + limitSlack / steps + 1e-9 * delta.value;
    const double miss = std::fabs(spacing - delta.value);
    if (miss <= slack && miss < best) {
      best = miss;
      axis.nodesAtLimits = atLimits;
      // Taken from the span, not from the printed delta, whose rounding would add up: 60 steps of
      // 0.0167 make 1.002 degrees where the limits say 1.
      axis.spacing = spacing;
      // The first centre lies half a cell inside the limit: 40 with a spacing of 0.5 gives 40.25.
      axis.origin = atLimits ? low.value : low.value + 0.5 * spacing;
    }
  }
  if (best == INFINITY) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s = %d contradicts %s, %s and %s: %.12g / %.12g is %.6g spacings, so there "
                  "are that many nodes plus one (nodes at the limits) or that many (nodes at the "
                  "cells' centres)",
                  countKey, count, minKey, maxKey, deltaKey, span, delta.value, span / delta.value);
    return Fail(error, text);
  }
  return true;
}

bool ReadHeader(Lines& lines, Header& header, std::string& error) {
  std::string_view line;
  bool begun = false;
  while (lines.Next(line)) {
    // Text before begin_of_head is free comment and is skipped unread.
    if (!begun) {
      begun = StartsWith(Trim(line), "begin_of_head");
      continue;
    }
    const std::string_view text = Trim(line);
    if (StartsWith(text, "end_of_head")) return true;
    if (text.empty()) continue;
    // Splits at the first ':' or '=', so the value may contain further ones.
    const std::size_t split = text.find_first_of(":=");
    if (split == std::string_view::npos) {
      return Fail(error, LineText(lines.number()) +
                             " of the header is not \"key : value\" or "
                             "\"key = value\"");
    }
    // Keys are compared in lower case, their inner spaces kept single.
    std::string key;
    for (const char c : AsciiLowered(Trim(text.substr(0, split)))) {
      // Merges a run of blanks, so that "lat   min" is found as "lat min".
      if (IsBlank(c) && (key.empty() || key.back() == ' ')) continue;
      key.push_back(IsBlank(c) ? ' ' : c);
    }
    const Entry entry{std::string(Trim(text.substr(split + 1))), lines.number()};
    // emplace leaves an existing entry alone, so header[key] below still gives the line of the
    // first one. Refusing duplicates avoids having to choose between two values.
    if (!header.emplace(key, entry).second) {
      return Fail(error, "\"" + key + "\" is given twice (" + LineText(header[key].line) + " and " +
                             LineText(lines.number()) + ")");
    }
  }
  return Fail(error, begun ? "the header has no end_of_head line"
                           : "no begin_of_head line: not an ISG file");
}

bool CheckHeader(const Header& header, std::string& error) {
  const auto version = header.find("isg format");
  if (version == header.end()) return Fail(error, "the header has no \"ISG format\"");
  Printed v;
  // Compared as numbers, so "2" passes as well as "2.0".
  if (!ParseDecimal(version->second.value, v) ||
      (v.value != 1.0 && v.value != 1.01 && v.value != 2.0)) {
    return Fail(error, "\"ISG format = " + version->second.value +
                           "\": versions 1.0, 1.01 and 2.0 are read");
  }
  // These keys belong to grids in projected coordinates, so one of them is enough to refuse the
  // file.
  for (const char* projected :
       {"north min", "north max", "east min", "east max", "delta north", "delta east"}) {
    const auto it = header.find(projected);
    if (it != header.end()) {
      return Fail(error, "\"" + std::string(projected) + "\" (" + LineText(it->second.line) +
                             "): the grid is in projected coordinates; only latitude and "
                             "longitude grids are read");
    }
  }
  // Each of these keys may be absent, but one that is present must hold a value taken here. The
  // checks stop at the first failure, which keeps its message.
  return CheckWord(header, "data format", {"grid"}, "only grids are read, not sparse points",
                   error) &&
         CheckWord(header, "data ordering", {"n-to-s,w-to-e"},
                   "the rows must run north to south, each west to east", error) &&
         CheckWord(header, "data type", {"geoid", "quasi-geoid", "quasigeoid"},
                   "only geoid and quasi-geoid heights are read", error) &&
         CheckWord(header, "units", {"meters", "metres", "meter", "metre", "m"},
                   "only heights in metres are read", error) &&
         CheckWord(header, "data units", {"meters", "metres", "meter", "metre", "m"},
                   "only heights in metres are read", error) &&
         CheckWord(header, "coord type", {"geodetic"},
                   "only geodetic (latitude and longitude) grids are read", error) &&
         CheckWord(header, "coord units", {"deg", "dms"},
                   "only degrees (deg) and degrees, minutes and seconds (dms) are read", error);
}

bool ParseValue(std::string_view token, double& value) {
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  return result.ec == std::errc() && result.ptr == token.data() + token.size();
}

// Expects `lines` just behind the header and the geometry's counts already checked. One non-empty
// line is one row, and the number of rows and of values in each must match the header exactly.
bool ReadRows(Lines& lines, const Header& header, IsgGrid& grid, std::string& error) {
  const SourceGeometry& g = grid.geometry;
  bool hasNoData = false;
  double noData = 0.0;
  const auto it = header.find("nodata");
  if (it != header.end()) {
    const std::string_view s = Trim(it->second.value);
    if (!ParseValue(s, noData)) {
      return Fail(error, "\"nodata = " + it->second.value + "\" is not a number");
    }
    hasNoData = true;
  }
  grid.heights.assign(static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.columns), 0.0f);
  std::int32_t rowsRead = 0;
  std::string_view line;
  while (lines.Next(line)) {
    std::string_view rest = Trim(line);
    if (rest.empty()) continue;
    // Tested before the row's address is formed, as the index g.rows - 1 - rowsRead would be
    // negative for a row too many.
    if (rowsRead == g.rows) {
      return Fail(error,
                  LineText(lines.number()) + ": more rows than nrows = " + std::to_string(g.rows));
    }
    // The file runs from north to south and the grid from south to north: of 3 rows, the first one
    // read goes to index 2, the last to index 0.
    float* row = grid.heights.data() + static_cast<std::size_t>(g.rows - 1 - rowsRead) *
                                           static_cast<std::size_t>(g.columns);
    std::int64_t count = 0;
    while (!rest.empty()) {
      std::size_t end = 0;
      while (end < rest.size() && !IsBlank(rest[end])) ++end;
      const std::string_view token = rest.substr(0, end);
      rest = Trim(rest.substr(end));
      double value = 0.0;
      if (!ParseValue(token, value)) {
        return Fail(error, LineText(lines.number()) + " (row " + std::to_string(rowsRead + 1) +
                               "): \"" + std::string(token.substr(0, 40)) + "\" is not a number");
      }
      // Surplus values are counted but not stored, so they cannot run into the neighbouring row
      // and the message can still give the full count.
      if (count < g.columns) {
        // Compared as doubles before narrowing: both went through ParseValue, so "-9999" and
        // "-9999.0" are equal. NaN is what IsgSource::IsNoData looks for.
        row[count] = hasNoData && value == noData ? std::numeric_limits<float>::quiet_NaN()
                                                  : NarrowToFloat(value);
      }
      ++count;
    }
    if (count != g.columns) {
      return Fail(error, LineText(lines.number()) + " (row " + std::to_string(rowsRead + 1) +
                             ") holds " + std::to_string(count) +
                             " values, not ncols = " + std::to_string(g.columns));
    }
    ++rowsRead;
  }
  // Catches a file that ends early; the rows not reached would otherwise stay at the height 0 they
  // were filled with.
  if (rowsRead != g.rows) {
    return Fail(
        error, std::to_string(rowsRead) + " rows of values, not nrows = " + std::to_string(g.rows));
  }
  return true;
}

}  // namespace

// Accepts the line anywhere in `head`, since comments may precede the header; the header itself is
// checked later by ParseIsg.
bool LooksLikeIsg(std::string_view head) {
  Lines lines(head);
  std::string_view line;
  while (lines.Next(line)) {
    if (StartsWith(Trim(line), "begin_of_head")) return true;
  }
  return false;
}

bool ParseIsg(std::string_view text, IsgGrid& grid, std::string& error) {
  Lines lines(text);
  Header header;
  if (!ReadHeader(lines, header, error) || !CheckHeader(header, error)) return false;
  const auto units = header.find("coord units");
  // Without a "coord units" key the coordinates are read as decimal degrees.
  const bool dms = units != header.end() && Compact(units->second.value) == "dms";
  Printed latMin, latMax, lonMin, lonMax, dLat, dLon;
  // Filled in place of `grid`, which thus stays unchanged on every failure.
  IsgGrid g;
  if (!TakeCoordinate(header, "lat min", dms, latMin, error) ||
      !TakeCoordinate(header, "lat max", dms, latMax, error) ||
      !TakeCoordinate(header, "lon min", dms, lonMin, error) ||
      !TakeCoordinate(header, "lon max", dms, lonMax, error) ||
      !TakeCoordinate(header, "delta lat", dms, dLat, error) ||
      !TakeCoordinate(header, "delta lon", dms, dLon, error) ||
      !TakeCount(header, "nrows", g.geometry.rows, error) ||
      !TakeCount(header, "ncols", g.geometry.columns, error)) {
    return false;
  }
  // Each value takes at least two characters (a digit and a space or line end).
  if (static_cast<double>(g.geometry.rows) * g.geometry.columns * 2.0 >
      static_cast<double>(text.size())) {
    // Refused before ReadRows allocates rows x columns floats, so a mistyped count fails with a
    // message instead of a huge allocation. The product is taken in double, where two counts near
    // 2147483647 do not overflow.
    return Fail(error, "nrows x ncols = " + std::to_string(g.geometry.rows) + " x " +
                           std::to_string(g.geometry.columns) +
                           " values, more than the file's length can hold");
  }
  Axis lat, lon;
  if (!PlaceAxis("lat min", "lat max", "delta lat", "nrows", latMin, latMax, dLat, g.geometry.rows,
                 lat, error) ||
      !PlaceAxis("lon min", "lon max", "delta lon", "ncols", lonMin, lonMax, dLon,
                 g.geometry.columns, lon, error)) {
    return false;
  }
  // Each axis was placed on its own, so they can disagree. A count that is one off may fit the
  // other placement, and this comparison then reveals it.
  if (lat.nodesAtLimits != lon.nodesAtLimits) {
    return Fail(error, std::string("nrows puts the nodes ") +
                           (lat.nodesAtLimits ? "at the limits" : "at the cells' centres") +
                           " and ncols " +
                           (lon.nodesAtLimits ? "at the limits" : "at the cells' centres") +
                           "; both axes must be registered alike");
  }
  g.nodesAtLimits = lat.nodesAtLimits;
  g.geometry.latOrigin = lat.origin;
  g.geometry.latSpacing = lat.spacing;
  g.geometry.lonOrigin = lon.origin;
  g.geometry.lonSpacing = lon.spacing;
  // The geometry goes first, so that a grid the import cannot take is refused before its values
  // are read.
  if (!CheckSourceGeometry(g.geometry, "ISG file", error) || !ReadRows(lines, header, g, error)) {
    return false;
  }
  grid = std::move(g);
  return true;
}

}  // namespace hovra::cli
