// Arbitrary output reports into the simulated board: its side of the framing (the per-session
// request reassembly) and every command its firmware model decodes. Input: packets, each a byte
// whose low 7 bits give the length actually sent and whose high bit picks one of two sessions,
// followed by that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/board_service.h"
#include "board/report_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kav::sim::BoardService::Options options;
  options.manualClock = true;
  kav::sim::BoardService service(options);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t head = data[i++];
    const std::uint64_t session = head >> 7;
    const std::size_t wanted = head & 0x7F;
    const std::size_t available = size - i < wanted ? size - i : wanted;
    // The packet buffer is exactly as long as what was sent, so any read beyond it is caught.
    const std::vector<std::uint8_t> packet(data + i, data + i + available);
    i += available;
    for (const kav::sim::Delivery& delivery : service.takePacket(session, packet.data(), packet.size())) {
      if (delivery.packet.size() != kav::sim::kReportSize) __builtin_trap();  // no faults planned
    }
    service.advance(std::chrono::milliseconds(1));
  }
  service.endSession(0);
  service.endSession(1);
  return 0;
}
