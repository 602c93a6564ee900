/*
 * Turns a motion sample into progress text, either a bar or a line per tenth, both based on the
 * clamped fraction from moveFraction.
 */
#include "progress_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavcli {

double moveFraction(std::int32_t start, std::int32_t target, std::int32_t position) {
  // Also keeps the division below from having a zero divisor.
  if (start == target) return 1.0;
  // Subtracting in double avoids overflow for 32-bit positions far apart. Downward moves work
  // because both differences are negative: 1000 to 0 at 750 gives -250 / -1000 = 0.25.
  const double covered = static_cast<double>(position) - start;
  const double way = static_cast<double>(target) - start;
  return std::clamp(covered / way, 0.0, 1.0);
}

std::string progressBar(int motor, std::int32_t start, std::int32_t target,
                        const MotionSample& sample, int barWidth) {
  const double fraction = moveFraction(start, target, sample.position);
  const int width = std::clamp(barWidth, 1, 60);
  // Rounding down keeps the last cell empty until the target is reached: 0.99 of 20 cells fills
  // 19.
  const int filled = static_cast<int>(std::floor(fraction * width));
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '-');
  char line[200];
  std::snprintf(line, sizeof line, "motor %d [%s] %3d%%  x %d of %d  v %d Hz", motor, bar.c_str(),
                static_cast<int>(std::floor(fraction * 100.0)), sample.position, target,
                sample.velocity);
  return line;
}

std::optional<std::string> progressLine(int motor, std::int32_t start, std::int32_t target,
                                        const MotionSample& sample, int& lastTenth) {
  const int tenth =
      static_cast<int>(std::floor(moveFraction(start, target, sample.position) * 10.0));
  // A jump from 18% to 43% yields one line, for 40%, and moving back yields none.
  if (tenth <= lastTenth) return std::nullopt;
  lastTenth = tenth;
  char line[128];
  std::snprintf(line, sizeof line, "motor %d: %3d%%  x %d of %d  v %d Hz", motor, tenth * 10,
                sample.position, target, sample.velocity);
  return std::string(line);
}

}  // namespace kavcli
