// Arbitrary input report sequences into the reply reassembly. Input: a byte giving the input
// report length (0..255, as a board's capabilities might claim), then reports, each a byte
// with the length actually read followed by that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/framing.h"
#include "transport/reassembly.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t inputReportLength = data[0];
  kav::transport::ReplyAssembler assembler;
  std::size_t i = 1;
  while (i < size) {
    const std::uint32_t bytesRead = data[i++];
    const std::size_t available = size - i < bytesRead ? size - i : bytesRead;
    // The report buffer is exactly as long as what was read, so any read beyond it is caught.
    std::vector<std::uint8_t> report(data + i, data + i + available);
    i += available;
    if (report.empty()) continue;
    const auto outcome =
        assembler.take(report.data(), static_cast<std::uint32_t>(report.size()), inputReportLength);
    if (assembler.data().size() > kav::transport::kMaxMessageLength) __builtin_trap();
    if (outcome == kav::transport::ChunkOutcome::Complete) {
      std::vector<std::uint8_t> reply;
      assembler.handOver(reply);
      if (reply.size() > kav::transport::kMaxMessageLength) __builtin_trap();
    }
  }
  return 0;
}
