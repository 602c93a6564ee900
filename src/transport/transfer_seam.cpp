#include "kavrilo.h"
#include "transport/transfer.h"

namespace kav {
namespace {

// Until the connection's HidTransfer is built in, every command finds no board open.
class NoConnection final : public Transfer {
 public:
  std::int32_t exchange(const std::uint8_t*, std::uint32_t, std::uint32_t&, std::uint8_t*,
                        std::uint32_t, std::uint32_t&, std::uint32_t) override {
    return ERR_INVALID_WR_HANDLE;
  }
};

NoConnection noConnection;
Transfer* installed = nullptr;

}  // namespace

void useTransfer(Transfer* transfer) noexcept { installed = transfer; }

std::int32_t HidTransfer(const std::uint8_t* request, std::uint32_t requestLength,
                         std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                         std::uint32_t& replyLength, std::uint32_t timeout) {
  Transfer& t = installed ? *installed : noConnection;
  return t.exchange(request, requestLength, accepted, reply, replyCapacity, replyLength, timeout);
}

}  // namespace kav
