/*
 * Keeps a small per-user text file of the motors whose position is known, one tab-separated line
 * per board. referencedMotors picks the line that matches both the board's serial and its present
 * appearance; markReferenced does the same, changes one motor's mark and writes the whole text
 * back. marksIn and withMarks work on plain strings, so the format needs neither file nor board.
 * An unreadable file, a malformed line or another appearance all end as unmarked motors.
 */
#include "reference_marks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host.h"
#include "kavrilo.h"

namespace kavcli {

namespace {

constexpr std::size_t kMaxMarksBytes = 1 << 20;

// An empty variable counts as unset. With neither set the path is empty: referencedMotors then
// reports no marks and markReferenced writes nothing.
std::string marksPath() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return std::string(state) + "/kavrilo/referenced";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/state/kavrilo/referenced";
  return {};
}

std::string readMarks(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text(kMaxMarksBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Shrinks the buffer to what was read; a file that cannot be opened gives zero bytes, so empty
  // text.
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

struct MarksLine {
  std::string serial;
  std::string appearance;
  std::string motors;  // "101": motor 0 and 2 referenced
};

std::vector<MarksLine> linesOf(const std::string& text) {
  std::vector<MarksLine> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    std::istringstream fields(line);
    MarksLine parsed;
    // Insists on three mark characters, because marksIn indexes them 0 to 2 without a check of its
    // own.
    if (std::getline(fields, parsed.serial, '\t') &&
        std::getline(fields, parsed.appearance, '\t') && std::getline(fields, parsed.motors) &&
        parsed.motors.size() == 3)
      lines.push_back(parsed);
  }
  return lines;
}

}  // namespace

MotorMarks marksIn(const std::string& text, const std::string& serial,
                   const std::string& appearance) {
  MotorMarks marks{};
  if (appearance.empty()) return marks;
  for (const auto& line : linesOf(text))
    if (line.serial == serial && line.appearance == appearance)
      for (std::size_t m = 0; m < marks.size(); ++m) marks[m] = line.motors[m] == '1';
  return marks;
}

std::string withMarks(const std::string& text, const std::string& serial,
                      const std::string& appearance, const MotorMarks& marks) {
  std::string out;
  // Drops the serial's old lines whatever their appearance, so a board keeps a single line.
  for (const auto& line : linesOf(text))
    if (line.serial != serial)
      out += line.serial + "\t" + line.appearance + "\t" + line.motors + "\n";
  out += serial + "\t" + appearance + "\t";
  for (const bool mark : marks) out += mark ? '1' : '0';
  return out + "\n";
}

std::string boardAppearance(const BoardSession& board) {
  const char* where = nullptr;
  getboardsource(board.index(), &where);
  return where ? host::deviceAppearance(where) : std::string();
}

MotorMarks referencedMotors(const BoardSession& board) {
  const std::string path = marksPath();
  if (path.empty()) return {};
  return marksIn(readMarks(path), board.serial(), boardAppearance(board));
}

void markReferenced(const BoardSession& board, int motor, bool referenced) {
  const std::string path = marksPath();
  const std::string appearance = boardAppearance(board);
  if (path.empty() || appearance.empty() || board.serial().empty() || motor < 0 || motor > 2)
    return;
  const std::string text = readMarks(path);
  // Marks of an earlier appearance come back all false here: an old "110" followed by marking
  // motor 2 is stored as "001", not "111".
  MotorMarks marks = marksIn(text, board.serial(), appearance);
  marks[static_cast<std::size_t>(motor)] = referenced;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  // Replaced whole, so that a reader never sees half a file.
  const std::string temporary = path + ".tmp";
  {
    // The inner scope closes the stream, and so flushes it, before the rename.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << withMarks(text, board.serial(), appearance, marks);
    if (!file) return;
  }
  std::filesystem::rename(temporary, path, error);
}

}  // namespace kavcli
