// A process that uses the slot registry for the cross-process tests.
//   registry_holder BLOCK MUTEX slots N   maps the block, takes N slots, prints the first
//                                         and last, and gives them back when stdin closes
//   registry_holder BLOCK MUTEX lock      takes the registry lock, prints "locked", and
//                                         releases it when stdin closes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transport/app_registry.h"

namespace {

void awaitStdinClosed() {
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kav::transport;
  if (argc < 4) return 2;
  useRegistryNames(argv[1], argv[2]);
  const std::int32_t mapped = MapAppRegistry();
  if (mapped != 0) {
    std::printf("map %d\n", mapped);
    return 1;
  }
  const std::string command = argv[3];
  if (command == "slots" && argc == 5) {
    std::vector<std::int16_t> slots(static_cast<std::size_t>(std::atoi(argv[4])), -1);
    std::int32_t code = 0;
    for (std::int16_t& slot : slots) {
      code = AllocateAppSlot(slot);
      if (code != 0) break;
    }
    std::printf("%d %d %d\n", code, slots.front(), slots.back());
    std::fflush(stdout);
    awaitStdinClosed();
    for (std::int16_t& slot : slots) ReleaseAppSlot(slot);
  } else if (command == "lock") {
    const std::int32_t code = LockAppRegistry();
    std::printf(code == 0 ? "locked\n" : "lock %d\n", code);
    std::fflush(stdout);
    awaitStdinClosed();
    UnlockAppRegistry();
  } else {
    return 2;
  }
  UnmapAppRegistry();
  return 0;
}
