/*
 * Builds a gnuplot script in one string: chart settings, a title, the samples as an inline data
 * block, then the plot command.
 */
#include "profile_plot.h"

#include <cstdio>

namespace kavcli {

std::string profilePlotScript(const std::vector<MotionSample>& samples, int motor,
                              std::int32_t start, std::int32_t target) {
  std::string script =
      "set terminal pngcairo size 1000,600 font 'sans,11'\n"
      "set output\n"
      "set grid\n"
      "set key top left box opaque\n"
      "set xlabel 'time (s)'\n"
      "set ylabel 'position (microsteps)'\n"
      "set y2label 'velocity (Hz)'\n"
      "set ytics nomirror\n"
      "set y2tics\n"
      "set xrange [0:*]\n";
  char line[160];
  std::snprintf(line, sizeof line, "set title 'Motion profile of motor %d: %d to %d'\n", motor,
                start, target);
  script += line;
  // A named block lets both curves of the plot command read the same rows. The EOD line below ends
  // it.
  script += "$profile << EOD\n";
  for (const auto& sample : samples) {
    // Time, position and velocity become columns 1, 2 and 3, which the plot command picks by
    // number.
    std::snprintf(line, sizeof line, "%.4f %d %d\n", sample.seconds, sample.position,
                  sample.velocity);
    script += line;
  }
  script +=
      "EOD\n"
      "plot $profile using 1:2 axes x1y1 with lines linewidth 2 title 'position', \\\n"
      "     $profile using 1:3 axes x1y2 with lines linewidth 2 title 'velocity'\n"
      "unset output\n";
  return script;
}

}  // namespace kavcli
