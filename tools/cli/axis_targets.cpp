/*
 * Resolves words that name axes into motor targets and refuses whatever the profile or the limits
 * forbid. axisRequests pairs each name with its profile entry and a number, and axisTarget turns
 * one such request into a step within the register range and the soft limits. The requests point
 * into the profile, so it must outlive them. Nothing here talks to the board, so a refusal leaves
 * the motors as they are.
 */
#include "axis_targets.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "failure.h"

namespace kavcli {

namespace {

struct Word {
  std::string name;
  std::string value;
};

// Two words without a colon are one pair; otherwise each word is cut at its first colon, so
// "a:1:2" gives the value "1:2", which parseValue refuses.
std::vector<Word> splitWords(const std::vector<std::string>& words) {
  std::vector<Word> split;
  if (words.size() == 2 && words[0].find(':') == std::string::npos &&
      words[1].find(':') == std::string::npos)
    return {{words[0], words[1]}};
  for (const auto& word : words) {
    const auto colon = word.find(':');
    if (colon == std::string::npos) throw Failure(kExitUsage, "'" + word + "' is not NAME:VALUE");
    split.push_back({word.substr(0, colon), word.substr(colon + 1)});
  }
  return split;
}

// A leading sign counts too, so "-1" is never looked up as an axis name. The cast keeps isdigit
// defined for bytes above 127.
bool isMotorNumber(const std::string& word) {
  return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) != 0 ||
                           word[0] == '-' || word[0] == '+');
}

double parseValue(const Word& word) {
  char* end = nullptr;
  const double value = std::strtod(word.value.c_str(), &end);
  // Empty text needs its own test, since strtod then returns 0 with end at the terminator;
  // isfinite refuses "inf", "nan" and overflows such as "1e999".
  if (word.value.empty() || *end != '\0' || !std::isfinite(value))
    throw Failure(kExitUsage, word.name + ": '" + word.value + "' is not a number");
  return value;
}

}  // namespace

StageProfile requireStageProfile(const Options& options) {
  const std::string path = profilePath(options.profile);
  if (path.empty())
    throw Failure(kExitUsage, "axes are named in a stage profile: give --profile FILE");
  StageProfile profile = loadStageProfile(path);
  if (!profile.issues.empty())
    throw Failure(kExitUsage,
                  "the stage profile cannot be used: " + describeIssue(profile, profile.issues[0]) +
                      " ('kavrilo profile check' lists every fault)");
  return profile;
}

const AxisProfile& requireAxis(const StageProfile& profile, const std::string& name) {
  const AxisProfile* axis = profile.find(name);
  if (!axis)
    throw Failure(kExitUsage, "no axis '" + name + "' in " +
                                  (profile.path.empty() ? "the stage profile" : profile.path));
  return *axis;
}

bool namesAxis(const std::string& word) { return !word.empty() && !isMotorNumber(word); }

Options boardOfAxis(const Options& options, const AxisProfile& axis) {
  Options chosen = options;
  if (chosen.serial.empty() && chosen.index < 0) chosen.serial = axis.board;
  return chosen;
}

void requireReferenced(const AxisProfile& axis, bool referenced, bool trustAnyway,
                       const std::string& remedy) {
  // Without limits there is nothing to compare an absolute position with, so such an axis passes
  // unreferenced.
  if (!axis.limits || referenced || trustAnyway) return;
  const std::string motor = std::to_string(axis.motor);
  throw Failure(kExitUsage, "the position of axis " + axis.name +
                                " is not referenced since the board appeared, so its soft limits "
                                "cannot be trusted: " +
                                (remedy.empty() ? "home it ('kavrilo home " + motor +
                                                      "') or give it its position ('kavrilo "
                                                      "set-position " +
                                                      motor + " STEPS'), or give --unreferenced"
                                                : remedy));
}

std::string userNumber(double value) {
  char text[48];
  // Ten digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string userText(double value, const std::string& unit) {
  return userNumber(value) + " " + unit;
}

std::optional<std::vector<AxisRequest>> axisRequests(const std::vector<std::string>& words,
                                                     const StageProfile& profile) {
  if (words.empty()) return std::nullopt;
  // Runs before names and numbers are told apart, so a lone "0" throws here instead of giving
  // nullopt.
  const std::vector<Word> split = splitWords(words);
  std::size_t named = 0;
  for (const auto& word : split) named += isMotorNumber(word.name) ? 0u : 1u;
  // "0:5 1:6" names no axis and is left to the caller to read as motor numbers; "focus:1 0:5" has
  // one name in two pairs and is refused below.
  if (named == 0) return std::nullopt;
  if (named != split.size())
    throw Failure(kExitUsage, "name every motor by its axis, or every one by its number");
  std::vector<AxisRequest> requests;
  for (const auto& word : split) {
    const AxisProfile* axis = &requireAxis(profile, word.name);
    for (const auto& earlier : requests)
      if (earlier.axis == axis) throw Failure(kExitUsage, "axis " + word.name + " named twice");
    if (!requests.empty() && requests[0].axis->board != axis->board)
      throw Failure(kExitUsage, "axes " + requests[0].axis->name + " and " + axis->name +
                                    " are on different boards: one command drives one board");
    requests.push_back({axis, parseValue(word)});
  }
  return requests;
}

std::int32_t axisTarget(const AxisRequest& request, std::int32_t start, bool relative,
                        bool inSteps) {
  const AxisProfile& axis = *request.axis;
  const double startUser = userOf(axis.scale, start);
  double user = 0.0;
  std::optional<std::int32_t> steps;
  if (inSteps) {
    // A relative move in steps adds to the raw motor position and ignores the axis's sign. The sum
    // is a double, so it cannot overflow before the range test; nearbyint gives 2 for 2.5 in the
    // default rounding mode.
    const double target =
        (relative ? static_cast<double>(start) : 0.0) + std::nearbyint(request.value);
    if (target >= kMinPositionSteps && target <= kMaxPositionSteps)
      steps = static_cast<std::int32_t>(target);
    user = steps ? userOf(axis.scale, *steps) : startUser;
  } else {
    // In units the sign does count: with 1000 steps per unit, offset 5 and sign -1, start -2000 is
    // 7 units, and a relative 1 leads to 8 units, step -3000.
    user = relative ? startUser + request.value : request.value;
    steps = stepsOf(axis.scale, user);
  }
  if (!steps)
    throw Failure(kExitUsage, axis.name + ": the target lies beyond the board's positions (" +
                                  std::to_string(kMinPositionSteps) + " to " +
                                  std::to_string(kMaxPositionSteps) + " steps)");
  if (axis.limits) {
    // The step the board stops at is what must stay inside the limits.
    const double reached = userOf(axis.scale, *steps);
    // The limits themselves are allowed. With 4 steps per unit, no offset and an upper limit of
    // 0.2, asking for 0.2 rounds to step 1, which is 0.25, and is refused.
    if (reached < axis.limits->lower || reached > axis.limits->upper)
      throw Failure(
          kExitUsage,
          axis.name + ": " + userText(reached, axis.unit) + " lies beyond the soft limit " +
              userText(reached < axis.limits->lower ? axis.limits->lower : axis.limits->upper,
                       axis.unit) +
              " (limits " + userText(axis.limits->lower, axis.unit) + " to " +
              userText(axis.limits->upper, axis.unit) + "); nothing was moved");
  }
  return *steps;
}

}  // namespace kavcli
