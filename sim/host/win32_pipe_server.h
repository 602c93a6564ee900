// The server side of a board's named pipe (\\.\pipe\<name>, message mode, one report per
// message), run on a thread of its own: the pipe host of kavrilo-sim.exe and of the Windows tests'
// simulated boards. It takes any number of connections ("sessions":
// the library's write handle, its read handle, the brief query opens of an enumeration), hands
// every message a client writes to a handler on its own thread, and sends every input report to
// every connected session, as a HID device queues each input report on every open handle.
//
//   kav::sim::PipeServer server({"kavrilo-sim-T1"}, [](kav::sim::PipeServer& s, std::uint64_t session,
//                                                     const std::uint8_t* report, std::size_t size) {
//     s.broadcast(std::vector<std::uint8_t>(report, report + size));    // echo
//   });
//   server.waitForSessions(2, 5000);
//   server.unplug();   // like a board pulled out: sessions dropped, new opens fail
//
// Sends to a session that never reads (the write handle) are bounded: beyond `maxQueuedSends`
// unfinished ones, further reports for it are dropped, as a full HID input queue drops them.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kav::sim {

struct PipeServerOptions {
  std::string pipe;                     // the name after \\.\pipe\ (the fake device's `pipe`)
  DWORD openMode = PIPE_ACCESS_DUPLEX;  // PIPE_ACCESS_INBOUND: clients cannot open it for reading
  std::size_t maxQueuedSends = 256;     // per session
  // Who may open the pipe (CreateNamedPipeA's security attributes); null: the default DACL.
  SECURITY_ATTRIBUTES* security = nullptr;
  // PIPE_REJECT_REMOTE_CLIENTS: only clients on this machine may open it.
  bool localClientsOnly = false;
  // The first instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE: the constructor throws if a
  // pipe of that name exists already (another server has it).
  bool mustBeFirst = false;
};

class PipeServer {
 public:
  // Runs on the server's thread for every message a session wrote.
  using Handler = std::function<void(PipeServer&, std::uint64_t session, const std::uint8_t* data,
                                     std::size_t size)>;
  // Runs on the server's thread once for every session that ends (closed, broken or unplugged).
  using SessionEnded = std::function<void(std::uint64_t session)>;

  // Starts listening before it returns: a client may open the pipe at once. Throws
  // std::runtime_error when the pipe cannot be made (with mustBeFirst: when it exists already).
  PipeServer(PipeServerOptions options, Handler handler, SessionEnded sessionEnded = nullptr);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Sends `message` to every session connected when it is due, `delayMs` from now. Any thread.
  void broadcast(std::vector<std::uint8_t> message, DWORD delayMs = 0);
  // Drops every session and refuses new opens (clients' I/O then fails with error 233).
  void unplug();
  // Accepts opens again after unplug().
  void plugIn();

  std::size_t sessionCount() const;
  std::uint64_t messagesReceived() const;
  // Wait (up to `timeoutMs`) until the counts reach the values; false on time-out.
  bool waitForSessions(std::size_t count, DWORD timeoutMs) const;
  bool waitForNoSessions(DWORD timeoutMs) const;
  bool waitForMessages(std::uint64_t count, DWORD timeoutMs) const;

  struct Session;
  struct Send;

 private:
  enum class Command { Stop, Unplug, PlugIn };
  struct Due {
    ULONGLONG at;
    std::vector<std::uint8_t> message;
  };

  // Instances waiting for an open. A HID collection may be opened by any number of handles at
  // once; a client's CreateFile on a pipe fails with ERROR_PIPE_BUSY while no instance waits
  // (the Win32 named-pipe client rule). So enough wait that an enumeration's opens in a row and
  // the library's write and read handles never find the pipe busy while the server's thread,
  // slow on a loaded machine, re-arms them.
  static constexpr std::size_t kListeners = 16;
  struct Listener {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE connected = nullptr;
    OVERLAPPED overlapped{};
  };

  void run();
  void listen();
  void stopListening();
  void accept(Listener& listener);
  void startRead(Session& session);
  void sendNow(const std::vector<std::uint8_t>& message);
  void dropSession(Session& session);
  void reap();
  void post(Command command);
  DWORD nextTimeout();
  void flushDue();
  void publishCounts();
  static void CALLBACK readDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped);
  static void CALLBACK sendDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped);

  PipeServerOptions options_;
  std::string path_;
  Handler handler_;
  SessionEnded sessionEnded_;
  HANDLE wake_;
  Listener listeners_[kListeners];
  bool accepting_ = true;
  std::list<std::unique_ptr<Session>> sessions_;  // touched on the server thread only
  std::uint64_t nextSessionId_ = 1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Command> commands_;
  std::deque<Due> due_;
  std::size_t sessionCount_ = 0;
  std::uint64_t messagesReceived_ = 0;
  bool ready_ = false;
  bool startFailed_ = false;
  // Server thread only (read by the constructor once startFailed_ is set):
  bool firstInstanceMade_ = false;
  DWORD firstInstanceError_ = 0;  // why the first instance could not be made
  std::thread thread_;
};

}  // namespace kav::sim
