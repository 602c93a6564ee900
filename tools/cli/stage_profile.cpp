/*
 * Turns TOML text into axis settings plus a list of every fault found, each with its line and
 * field. loadStageProfile reads a file of limited size and hands the text to parseStageProfile,
 * which runs one AxisReader per axis table and then compares the axes with each other. All of
 * these steps append to the same issue list and go on where they can, so one run reports many
 * faults. An axis with faults is still stored, its refused values mostly left at their defaults,
 * so a caller must see an empty issue list before using the axes.
 */
#include "stage_profile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>
#include <filesystem>
#include <toml++/toml.h>

namespace kavcli {

namespace {

// Inclusive limit of 1048576 bytes: loadStageProfile accepts a file of exactly this size and
// refuses one byte more.
constexpr std::size_t kMaxProfileBytes = 1 << 20;

int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The words complete the sentence "wants ..., not ...", so each carries its own article. The
// default case takes in the TOML date, time and date-time types.
const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "text";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "true or false";
    case toml::node_type::array: return "a list";
    case toml::node_type::table: return "a table";
    default: return "a date or time";
  }
}

// Checks one axis table, filling `axis`, and adds an issue for every fault found.
class AxisReader {
 public:
  // The reader keeps references to the table and the issue list, so both must outlive it. The
  // index counts from 0: the first table in the file is reported as axis[0].
  AxisReader(const toml::table& table, std::size_t index, std::vector<ProfileIssue>& issues)
      : table_(table), prefix_("axis[" + std::to_string(index) + "]"), issues_(issues) {}

  // The order matters here: steps_per_unit, offset and sign are read before limits, rates and
  // homing, because those are checked in board steps through the finished scale.
  AxisProfile read() {
    AxisProfile axis;
    axis.line = lineOf(table_);
    refuseUnknownKeys(table_, prefix_,
                      {"name", "board", "motor", "unit", "steps_per_unit", "offset", "sign",
                       "limits", "velocity", "acceleration", "homing", "currents"});
    if (auto name = text("name", true)) axis.name = checkedName(*name);
    if (auto board = text("board", true)) {
      // A missing board was reported by text() already; this catches a key that is there but holds
      // no characters.
      if (board->empty()) fault("board", table_.get("board"), "wants the board's serial number");
      axis.board = *board;
    }
    // The range check makes the narrowing cast lossless, since only 0, 1 or 2 gets this far.
    if (auto motor = integer("motor", true, 0, 2)) axis.motor = static_cast<std::uint8_t>(*motor);
    if (auto unit = text("unit", true)) {
      const auto& units = profileUnits();
      if (std::find(units.begin(), units.end(), *unit) == units.end())
        fault("unit", table_.get("unit"),
              "'" + *unit + "' is not a unit the tool knows (mm, um, deg, rev or steps)");
      axis.unit = *unit;
    }
    const auto stepsPerUnit = number("steps_per_unit", true);
    // A refused scale is not stored, so axis.scale keeps its default stepsPerUnit.
    if (stepsPerUnit && !(*stepsPerUnit > 0.0))
      fault("steps_per_unit", table_.get("steps_per_unit"), "must be above 0");
    else if (stepsPerUnit)
      axis.scale.stepsPerUnit = *stepsPerUnit;
    // With no usable scale, limits() and rate() skip their conversion to steps; otherwise one bad
    // scale would bring a string of misleading faults about other fields.
    scaleUsable_ = stepsPerUnit && *stepsPerUnit > 0.0;
    if (auto offset = number("offset", false)) axis.scale.offset = *offset;
    // The range lets 0 through so that it gets the plainer message below; a value such as 2 is
    // refused by integer() itself.
    if (auto sign = integer("sign", false, -1, 1)) {
      if (*sign == 0)
        fault("sign", table_.get("sign"), "must be 1 or -1");
      else
        axis.scale.sign = static_cast<int>(*sign);
    }
    axis.limits = limits(axis.scale);
    axis.velocity = rate("velocity", table_, RateKind::Velocity, axis.scale);
    axis.acceleration = rate("acceleration", table_, RateKind::Acceleration, axis.scale);
    axis.homing = homing(axis.scale);
    axis.currents = currents();
    return axis;
  }

 private:
  // A missing key has no node and so no line of its own; the fault then points at the line of the
  // axis table.
  void fault(const std::string& field, const toml::node* node, const std::string& message) {
    issues_.push_back({node ? lineOf(*node) : lineOf(table_), prefix_ + "." + field, message});
  }

  // Most keys are optional, so a misspelt one would otherwise pass as absent: "velocty" would
  // silently leave the axis without a velocity.
  void refuseUnknownKeys(const toml::table& table, const std::string& where,
                         const std::vector<std::string>& known) {
    for (auto&& [key, node] : table) {
      if (std::find(known.begin(), known.end(), std::string(key.str())) != known.end()) continue;
      issues_.push_back({lineOf(node), where + "." + std::string(key.str()),
                         "unknown key (known: " + joined(known) + ")"});
    }
  }

  static std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
  }

  // Returns null for an absent key either way, but only a required one adds a fault. Callers can
  // thus treat null as "nothing more to check".
  const toml::node* present(const toml::table& table, const std::string& key, bool required,
                            const std::string& field) {
    const toml::node* node = table.get(key);
    if (!node && required) fault(field, nullptr, "is missing");
    return node;
  }

  // An empty result means absent or of the wrong type; whatever had to be reported has been
  // reported by then, so callers just skip the field.
  std::optional<std::string> text(const std::string& key, bool required) {
    const toml::node* node = present(table_, key, required, key);
    if (!node) return std::nullopt;
    if (!node->is_string()) {
      fault(key, node, std::string("wants text, not ") + typeName(*node));
      return std::nullopt;
    }
    return node->value<std::string>();
  }

  std::optional<double> numberAt(const toml::node* node, const std::string& field) {
    if (!node) return std::nullopt;
    if (!node->is_number()) {
      fault(field, node, std::string("wants a number, not ") + typeName(*node));
      return std::nullopt;
    }
    const double value = *node->value<double>();
    // TOML can spell inf and nan as numbers, so they pass the type test. Refusing them here keeps
    // the later comparisons and step conversions free of them.
    if (!std::isfinite(value)) {
      fault(field, node, "must be a finite number");
      return std::nullopt;
    }
    return value;
  }

  std::optional<double> number(const std::string& key, bool required) {
    return numberAt(present(table_, key, required, key), key);
  }

  // Both bounds are inclusive, and the type is strict: 2.0 is a floating-point value in TOML and
  // is refused with "wants an integer, not a number". A null node gives no value and no fault.
  std::optional<std::int64_t> integerAt(const toml::node* node, const std::string& field,
                                        std::int64_t min, std::int64_t max) {
    if (!node) return std::nullopt;
    if (!node->is_integer()) {
      fault(field, node, std::string("wants an integer, not ") + typeName(*node));
      return std::nullopt;
    }
    const std::int64_t value = *node->value<std::int64_t>();
    if (value < min || value > max) {
      fault(field, node,
            "must be " + std::to_string(min) + " to " + std::to_string(max) + ", not " +
                std::to_string(value));
      return std::nullopt;
    }
    return value;
  }

  std::optional<std::int64_t> integer(const std::string& key, bool required, std::int64_t min,
                                      std::int64_t max) {
    return integerAt(present(table_, key, required, key), key, min, max);
  }

  // A name is said on the command line beside motor numbers and in "name:value" pairs.
  std::string checkedName(const std::string& name) {
    const toml::node* node = table_.get("name");
    // The cast to unsigned char is needed because isalpha is undefined for negative char values,
    // which bytes of non-ASCII text can be.
    const bool startsWithLetter =
        !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) != 0;
    bool plain = startsWithLetter;
    for (char c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
        plain = false;
    // "2nd" gets the message about motor numbers, while "_x", "a:b" and an empty name get the
    // general one. The name is returned even when refused, so checkAcrossAxes can still find it
    // used twice.
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) != 0)
      fault("name", node, "'" + name + "' reads as a motor number; start the name with a letter");
    else if (!plain)
      fault("name", node,
            "'" + name + "' must start with a letter and hold only letters, digits, _, - and .");
    return name;
  }

  // No limits key means no soft limits and no fault. A pair is returned only when both ends are
  // finite, in order and, given a usable scale, within the board's positions.
  std::optional<SoftLimits> limits(const AxisScale& scale) {
    const toml::node* node = table_.get("limits");
    if (!node) return std::nullopt;
    const toml::array* pair = node->as_array();
    if (!pair || pair->size() != 2) {
      fault("limits", node, "wants two numbers, [lower, upper]");
      return std::nullopt;
    }
    // Both ends are read before either is tested, so two bad entries give two faults in one run.
    const auto lower = numberAt(pair->get(0), "limits[0]");
    const auto upper = numberAt(pair->get(1), "limits[1]");
    if (!lower || !upper) return std::nullopt;
    // Equal limits are refused too: [5, 5] fails because 5 is not below 5.
    if (!(*lower < *upper)) {
      fault("limits", node, "the lower limit must lie below the upper one");
      return std::nullopt;
    }
    if (scaleUsable_ && (!stepsOf(scale, *lower) || !stepsOf(scale, *upper))) {
      fault("limits", node,
            "lie beyond the board's positions (" + std::to_string(kMinPositionSteps) + " to " +
                std::to_string(kMaxPositionSteps) + " steps) at this scale");
      return std::nullopt;
    }
    return SoftLimits{*lower, *upper};
  }

  // A rate may be left out without a fault. `key` finds the value in the given table, while
  // `field` is the name used in faults, which lets homing() report "homing.velocity" for a key
  // that is just "velocity" there.
  std::optional<double> rate(const std::string& key, const toml::table& table, RateKind kind,
                             const AxisScale& scale, const std::string& field = {}) {
    const std::string name = field.empty() ? key : field;
    const toml::node* node = table.get(key);
    const auto value = numberAt(node, name);
    if (!value) return std::nullopt;
    std::string why;
    // rateOnBoard leaves its reason in `why`, which becomes the text of the fault. The divisors
    // are the default ones, as a profile has no key for them.
    if (scaleUsable_ && !rateOnBoard(kind, scale, *value, RateDivisors{}, why)) {
      fault(name, node, why);
      return std::nullopt;
    }
    return value;
  }

  AxisHoming homing(const AxisScale& scale) {
    AxisHoming homing;
    const toml::node* node = table_.get("homing");
    if (!node) return homing;
    const toml::table* table = node->as_table();
    if (!table) {
      fault("homing", node, std::string("wants a table, not ") + typeName(*node));
      return homing;
    }
    refuseUnknownKeys(*table, prefix_ + ".homing", {"direction", "velocity", "back_off"});
    if (const toml::node* direction = table->get("direction")) {
      const auto word = direction->value<std::string>();
      // The type test must come first: for a value that is not text `word` is empty, and reading
      // it would be undefined.
      if (!direction->is_string() || (*word != "left" && *word != "right"))
        fault("homing.direction", direction, "must be \"left\" or \"right\"");
      else
        homing.direction = *word;
    }
    homing.velocity = rate("velocity", *table, RateKind::Velocity, scale, "homing.velocity");
    if (auto backOff = numberAt(table->get("back_off"), "homing.back_off")) {
      // 0 is accepted and stored, which stays distinct from a profile that gives no back_off at
      // all.
      if (*backOff < 0.0)
        fault("homing.back_off", table->get("back_off"), "must be 0 or more");
      else
        homing.backOff = *backOff;
    }
    return homing;
  }

  AxisCurrents currents() {
    AxisCurrents currents;
    const toml::node* node = table_.get("currents");
    if (!node) return currents;
    const toml::table* table = node->as_table();
    if (!table) {
      fault("currents", node, std::string("wants a table, not ") + typeName(*node));
      return currents;
    }
    refuseUnknownKeys(*table, prefix_ + ".currents", {"agtat", "aleat", "v0"});
    // An absent key passes through integerAt as null and leaves that current unset, so each of the
    // three can be given without the others.
    auto scaleOf = [&](const char* key) -> std::optional<int> {
      if (auto v = integerAt(table->get(key), std::string("currents.") + key, 0, 7))
        return static_cast<int>(*v);
      return std::nullopt;
    };
    currents.agtat = scaleOf("agtat");
    currents.aleat = scaleOf("aleat");
    currents.v0 = scaleOf("v0");
    return currents;
  }

  const toml::table& table_;
  std::string prefix_;
  std::vector<ProfileIssue>& issues_;
  // Set by read() once steps_per_unit is known; limits() and rate() rely on it, so they must not
  // run earlier.
  bool scaleUsable_ = false;
};

// Names are unique across the file, and a motor has one name.
void checkAcrossAxes(const std::vector<AxisProfile>& axes, std::vector<ProfileIssue>& issues) {
  // The maps point into `axes`, so the vector must not grow or move while they are in use.
  std::map<std::string, const AxisProfile*> byName;
  std::map<std::pair<std::string, int>, const AxisProfile*> byMotor;
  for (std::size_t i = 0; i < axes.size(); ++i) {
    const AxisProfile& axis = axes[i];
    const std::string field = "axis[" + std::to_string(i) + "]";
    if (!axis.name.empty()) {
      const auto [at, fresh] = byName.emplace(axis.name, &axis);
      if (!fresh)
        issues.push_back({axis.line, field + ".name",
                          "'" + axis.name + "' names the axis of line " +
                              std::to_string(at->second->line) + " already"});
    }
    // Axes without a board are left out; they have their own fault already and would otherwise
    // seem to share one board. The key is board and motor together, so motor 0 may appear once on
    // each board.
    if (!axis.board.empty()) {
      const auto [at, fresh] = byMotor.emplace(std::make_pair(axis.board, axis.motor), &axis);
      if (!fresh)
        issues.push_back({axis.line, field + ".motor",
                          "motor " + std::to_string(axis.motor) + " of board " + axis.board +
                              " is the axis '" + at->second->name + "' already"});
    }
  }
}

}  // namespace

// The match is exact, including case. The pointer leads into `axes` and is good only while that
// vector is unchanged.
const AxisProfile* StageProfile::find(std::string_view name) const {
  for (const auto& axis : axes)
    if (axis.name == name) return &axis;
  return nullptr;
}

// Built once on first use and shared afterwards. The fault text in AxisReader::read spells the
// units out as well, so a new unit has to be added in both places.
const std::vector<std::string>& profileUnits() {
  static const std::vector<std::string> units = {"mm", "um", "deg", "rev", "steps"};
  return units;
}

StageProfile parseStageProfile(std::string_view text, const std::string& path) {
  StageProfile profile;
  profile.path = path;
  toml::table document;
  try {
    document = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    // After a syntax error there is no document to check, so this is the only issue such a profile
    // gets.
    profile.issues.push_back(
        {static_cast<int>(error.source().begin.line), "", std::string(error.description())});
    return profile;
  }
  for (auto&& [key, node] : document)
    if (key.str() != "axis")
      profile.issues.push_back({lineOf(node), std::string(key.str()),
                                "unknown key (a profile holds [[axis]] tables only)"});
  const toml::node* axes = document.get("axis");
  const toml::array* list = axes ? axes->as_array() : nullptr;
  // A table written [axis] with single brackets ends up here, because it is a table and not an
  // array. The check also lets the loop below dereference as_table() for every element.
  if (axes && (!list || !list->is_array_of_tables())) {
    profile.issues.push_back({lineOf(*axes), "axis", "wants [[axis]] tables"});
    return profile;
  }
  if (!list || list->empty()) {
    profile.issues.push_back({0, "", "names no axis: add an [[axis]] table"});
    return profile;
  }
  for (std::size_t i = 0; i < list->size(); ++i)
    profile.axes.push_back(AxisReader(*list->get(i)->as_table(), i, profile.issues).read());
  // Must wait until all axes are stored, since adding one could move the others and break the
  // pointers it keeps.
  checkAcrossAxes(profile.axes, profile.issues);
  std::stable_sort(profile.issues.begin(), profile.issues.end(),
                   [](const ProfileIssue& a, const ProfileIssue& b) { return a.line < b.line; });
  return profile;
}

StageProfile loadStageProfile(const std::string& path) {
  StageProfile profile;
  profile.path = path;
  std::error_code error;
  // The error_code overloads keep file system errors, such as a directory that may not be
  // searched, from being thrown.
  if (!std::filesystem::is_regular_file(path, error)) {
    profile.issues.push_back(
        {0, "", std::filesystem::exists(path, error) ? "is not a file" : "does not exist"});
    return profile;
  }
  std::ifstream file(path, std::ios::binary);
  // One byte more than the limit is asked for, so an oversized file shows itself without being
  // read whole.
  std::string text(kMaxProfileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets both the end and the fail flag, which is the normal case;
  // only a failure without end of file counts as a read error.
  if (file.bad() || (!file.eof() && !file)) {
    profile.issues.push_back({0, "", "cannot be read"});
    return profile;
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxProfileBytes) {
    profile.issues.push_back({0, "", "is larger than 1 MiB: not a stage profile"});
    return profile;
  }
  return parseStageProfile(text, path);
}

std::string describeIssue(const StageProfile& profile, const ProfileIssue& issue) {
  std::string where = profile.path;
  if (issue.line > 0) where += ":" + std::to_string(issue.line);
  return where + ": " + (issue.field.empty() ? "" : issue.field + ": ") + issue.message;
}

// A variable that is set but empty counts as unset. The path is only chosen here, not looked up,
// so a missing file at an earlier place does not lead on to the next.
std::string profilePath(const std::string& given) {
  if (!given.empty()) return given;
  if (const char* env = std::getenv("KAVRILO_PROFILE"); env && *env) return env;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/kavrilo/stages.toml";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/kavrilo/stages.toml";
  return {};
}

}  // namespace kavcli
