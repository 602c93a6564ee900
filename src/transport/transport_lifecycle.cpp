#include "transport/transport_lifecycle.h"
#include "transport/app_registry.h"
#include "transport/connection.h"
#include "transport/device_list.h"

namespace kav::transport {

void onLibraryLoad() noexcept {
  deviceList().CurrentIndex = -1;
  appSlot() = -1;
  MapAppRegistry();  // a failure here is tried again by the first open
}

// The connection closes before the slot goes back: while it closes, its named events still
// carry the slot, and another process must not take the slot and open events of those names.
void onLibraryUnload() noexcept {
  CloseConnection(kCloseWaitMs);
  ReleaseAppSlot(appSlot());
  UnmapAppRegistry();
  releaseDeviceList();
}

}  // namespace kav::transport
