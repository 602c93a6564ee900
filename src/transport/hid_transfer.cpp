// One request/reply exchange over the open connection: the request goes out in 65-byte reports,
// then the reader's reply for this exchange is awaited and copied out.
#include <algorithm>
#include <cstring>

#include "kavrilo.h"
#include "transport/connection.h"
#include "transport/device_error.h"
#include "transport/framing.h"

namespace kav::transport {
namespace {

std::int32_t writeFailureCode(platform::WriteResult result) noexcept {
  switch (result) {
    case platform::WriteResult::DeviceNotConnected: return ERR_DEVICE_NOT_CONNECTED;
    case platform::WriteResult::TimedOut: return ERR_USB_WRITE_TIMEOUT;
    case platform::WriteResult::ResultFailed: return ERR_USB_WRITE_RESULT;
    case platform::WriteResult::StartFailed:
    case platform::WriteResult::Written: break;
  }
  return ERR_USB_WRITE;
}

// Writes every report of the request; 0 or the code of the first report that failed.
std::int32_t writeRequest(Connection& c, ReplyHandOver& handOver, std::uint64_t exchange,
                          const std::uint8_t* request, std::uint32_t requestLength,
                          std::uint32_t& accepted, std::uint32_t timeout) noexcept {
  platform::Platform& os = *c.WriteHandle.owner();
  const std::uint32_t reports = reportCount(requestLength);
  Report report;
  for (std::uint32_t k = 0; k < reports; ++k) {
    buildReport(request, requestLength, k, report);
    if (k + 1 == reports) {  // from here on the board may answer
      handOver.expectReplies(exchange);
      handOver.requestGoesOut();
    }
    const platform::WriteOutcome written =
        os.writeReport(c.WriteHandle.get(), c.WrEvent.get(), report.data(), kReportLength, timeout);
    if (written.result != platform::WriteResult::Written) return writeFailureCode(written.result);
    if (written.bytesWritten == kReportLength) accepted += report[kPayloadLengthByte];
  }
  return SUCCESS;
}

// Waits up to `timeout` for this exchange's reply and stores it: a device error reply becomes
// its code, any other reply is copied up to the capacity. No reply in time is a read timeout; no
// reply because the device has gone meanwhile is that.
std::int32_t awaitReply(ReplyHandOver& handOver, std::uint64_t exchange, std::uint8_t* reply,
                        std::uint32_t replyCapacity, std::uint32_t& replyLength,
                        std::uint32_t timeout) noexcept {
  std::int32_t code = SUCCESS;
  const bool taken =
      handOver.awaitReply(exchange, timeout, [&](const std::uint8_t* data, std::uint32_t n) {
        if (n > 0 && data[0] == kDeviceErrorMarker) {
          code = deviceErrorCode(data, n);
        } else if (n > 0) {
          const std::uint32_t count = std::min(n, replyCapacity);
          if (count > 0) std::memcpy(reply, data, count);  // a buffer of capacity 0 may be null
          replyLength = count;
        }
      });
  if (taken) return code;
  return handOver.isInputGone() ? ERR_DEVICE_NOT_CONNECTED : ERR_USB_READ_TIMEOUT;
}

}  // namespace

std::int32_t connectionTransfer(const std::uint8_t* request, std::uint32_t requestLength,
                                std::uint32_t& accepted, std::uint8_t* reply,
                                std::uint32_t replyCapacity, std::uint32_t& replyLength,
                                std::uint32_t timeout) noexcept {
  Connection& c = connection();
  if (c.ReaderThreadId != platform::kNoThreadId &&
      c.ReaderThread.owner()->currentThreadId() == c.ReaderThreadId)
    return ERR_USB_IO_CALLBACK;
  const std::int32_t checked = CheckConnection();
  if (checked != SUCCESS) return checked;
  if (!isFrameable(requestLength)) return ERR_USB_WRITE;  // its offsets would not fit 16 bits

  accepted = 0;
  replyLength = 0;
  ReplyHandOver& handOver = c.ThreadParam->HandOver;
  const std::uint64_t exchange = handOver.beginExchange();
  std::int32_t code =
      writeRequest(c, handOver, exchange, request, requestLength, accepted, timeout);
  if (code == SUCCESS)
    code = awaitReply(handOver, exchange, reply, replyCapacity, replyLength, timeout);
  handOver.endExchange();
  return code;
}

}  // namespace kav::transport
