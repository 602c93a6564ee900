/*
 * Routes the command layers' exchanges to the open connection or to a transfer installed in its
 * place. HidTransfer picks the target anew on each call, so useTransfer affects later calls, not
 * one already running.
 */
#include "transport/connection.h"
#include "transport/transfer.h"

namespace kav {
namespace {

// The exchange with the board that the connection holds open.
class ConnectionTransfer final : public Transfer {
 public:
  std::int32_t exchange(const std::uint8_t* request, std::uint32_t requestLength,
                        std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                        std::uint32_t& replyLength, std::uint32_t timeout) override {
    return transport::connectionTransfer(request, requestLength, accepted, reply, replyCapacity,
                                         replyLength, timeout);
  }
};

ConnectionTransfer connectionTransfer;
// Not owned: an installed transfer must outlive its last exchange here, and be replaced, or reset
// with nullptr, before it is destroyed.
Transfer* installed = nullptr;

}  // namespace

void useTransfer(Transfer* transfer) noexcept { installed = transfer; }

std::int32_t HidTransfer(const std::uint8_t* request, std::uint32_t requestLength,
                         std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                         std::uint32_t& replyLength, std::uint32_t timeout) {
  Transfer& t = installed ? *installed : connectionTransfer;
  return t.exchange(request, requestLength, accepted, reply, replyCapacity, replyLength, timeout);
}

}  // namespace kav
