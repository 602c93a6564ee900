// The Windows tests serve their fake devices' pipes with the simulator's own pipe host.
#pragma once

#include "host/win32_pipe_server.h"

namespace kav::test {

using PipeServer = kav::sim::PipeServer;
using PipeServerOptions = kav::sim::PipeServerOptions;

}  // namespace kav::test
