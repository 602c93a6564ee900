#include "transport/transport_lifecycle.h"
#include "platform/platform.h"
#include "transport/device_notification.h"

namespace kav::notify {

// First of the unload steps: the detector goes before anything it could reach, and nothing is
// broadcast any more.
void onLibraryUnload() noexcept {
  setDeviceChangeMessage(0);
  platform::current().stopDetector();
}

}  // namespace kav::notify
