// A board that a test scripts: it announces itself in a private run-time directory like a
// running simulator, accepts sessions on its SOCK_SEQPACKET socket, reassembles each request
// and sends every session the reports that the test's script returns for it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_directory.h"
#include "transport/framing.h"

namespace kav::test {

using Bytes = std::vector<std::uint8_t>;
using Reports = std::vector<Bytes>;

// The reports of `message` in the board-to-host framing, each `reportLength` bytes long.
Reports replyReports(const Bytes& message, std::size_t reportLength = transport::kReportLength);

struct BoardFacts {
  std::string serial = "SB-0001";
  std::string vendorId = "0x1209";
  std::string productId = "0x0001";
  std::string release = "0x0102";
  std::string manufacturer = "Scripted Boards";
  std::string product = "Stepper Controller";
  std::string languageIds = "0x0409";
  std::string inputReportLength = "65";
};

// Announces a board with `facts` in `dir`, as a running simulator does: <serial>.info.
void writeBoardInfo(const TemporaryRunDirectory& dir, const BoardFacts& facts);

class ScriptedBoard {
 public:
  using Script = std::function<Reports(const Bytes& request)>;

  // Answers every request with `script`; the default echoes the request.
  ScriptedBoard(const TemporaryRunDirectory& dir, BoardFacts facts = {}, Script script = {});
  ~ScriptedBoard();

  void setScript(Script script);
  // Sends reports to every session now, outside any request.
  void send(const Reports& reports);
  // Closes every session and the listening socket: the board is gone.
  void vanish();
  // Waits until `count` requests have come in; false after 5 s.
  bool awaitRequests(std::size_t count);
  // Waits until `count` reports have been sent in all (each once, whatever the sessions); false
  // after 5 s.
  bool awaitReportsSent(std::size_t count);
  std::vector<Bytes> requests();
  // The raw output reports received, in order.
  std::vector<Bytes> outputReports();
  std::string devicePath() const { return socketPath_; }

 private:
  void serve();
  void broadcast(const Reports& reports);

  std::string socketPath_;
  std::string infoPath_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex lock_;
  std::condition_variable changed_;
  Script script_;
  std::vector<int> sessions_;
  std::vector<Bytes> requests_;
  std::vector<Bytes> outputReports_;
  std::size_t reportsSent_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kav::test
