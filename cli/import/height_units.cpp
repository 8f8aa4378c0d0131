/*
 * Maps the text of a height unit to its factor into metres, by two routes of different strictness.
 * ParseUnitOption takes the exact names of the unit constants, and UnitFromText first simplifies a
 * file's free spelling and then looks it up in kSpellings. Both copy one of the same five
 * constants, so a unit has one name and one factor however it was given.
 */
#include "cli/import/height_units.h"

#include <algorithm>

#include "cli/common/ascii_case.h"

namespace hovra::cli {

namespace {

const HeightUnit kMetres = {"metres", 1.0};
const HeightUnit kCentimetres = {"cm", 0.01};
const HeightUnit kMillimetres = {"mm", 0.001};
const HeightUnit kFeet = {"ft", 0.3048};
// About 0.30480061 m, two millionths more than the international foot: 100 ft are 30.48 m, 100
// us-ft about 30.48006 m.
const HeightUnit kSurveyFeet = {"us-ft", 1200.0 / 3937.0};

// Lower case, with blanks, '_' and '-' as single blanks, and no blanks at
// either end.
std::string Simplified(std::string_view text) {
  // "US_survey - Foot" becomes "us survey foot": a run of blanks adds one space, and none at the
  // start while `out` is empty.
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '_' || c == '-' || c == '\t';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(AsciiLower(c));
    }
  }
  // Runs were already merged, so at most one blank is left to drop.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct Spelling {
  const char* text;
  const HeightUnit* unit;
};

constexpr const char* kNoUnit = "";

// Each text must be in the form Simplified returns, or it can never match: "us-ft" is found as "us
// ft", "ftUS" as "ftus".
const Spelling kSpellings[] = {
    {kNoUnit, &kMetres},
    {"m", &kMetres},
    {"metre", &kMetres},
    {"metres", &kMetres},
    {"meter", &kMetres},
    {"meters", &kMetres},
    {"cm", &kCentimetres},
    {"centimetre", &kCentimetres},
    {"centimetres", &kCentimetres},
    {"centimeter", &kCentimetres},
    {"centimeters", &kCentimetres},
    {"mm", &kMillimetres},
    {"millimetre", &kMillimetres},
    {"millimetres", &kMillimetres},
    {"millimeter", &kMillimetres},
    {"millimeters", &kMillimetres},
    {"ft", &kFeet},
    {"foot", &kFeet},
    {"feet", &kFeet},
    {"international foot", &kFeet},
    {"international feet", &kFeet},
    {"us ft", &kSurveyFeet},
    {"ftus", &kSurveyFeet},
    {"us survey foot", &kSurveyFeet},
    {"us survey feet", &kSurveyFeet},
    {"survey foot", &kSurveyFeet},
    {"survey feet", &kSurveyFeet},
};

}  // namespace

bool ParseUnitOption(std::string_view text, HeightUnit& unit) {
  // Letter case counts here, so "CM" is refused. A new unit has to be added to this list as well
  // as to kSpellings.
  for (const HeightUnit* known : {&kMetres, &kCentimetres, &kMillimetres, &kFeet, &kSurveyFeet}) {
    if (text == known->name) {
      unit = *known;
      return true;
    }
  }
  if (text == "m") {
    unit = kMetres;
    return true;
  }
  return false;
}

bool UnitFromText(std::string_view text, HeightUnit& unit) {
  const std::string simple = Simplified(text);
  const auto found = std::find_if(std::begin(kSpellings), std::end(kSpellings),
                                  [&](const Spelling& s) { return simple == s.text; });
  if (found == std::end(kSpellings)) return false;
  unit = *found->unit;
  return true;
}

}  // namespace hovra::cli
