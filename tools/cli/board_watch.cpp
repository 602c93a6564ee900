/*
 * Waits on the watch's descriptor, then reads events until none is left, so a burst counts as one
 * change.
 */
#include "board_watch.h"

#include "host.h"

namespace kavcli {

bool BoardWatch::waitForChange(std::chrono::milliseconds period) {
  if (watch_ == nullptr) {
    host::pause(period);
    return false;
  }
  if (!host::waitReadable(boardwatchfd(watch_), period)) return false;
  TBoardEvent event;
  bool changed = false;
  while (readboardwatch(watch_, &event) == 1) changed = true;
  return changed;
}

}  // namespace kavcli
