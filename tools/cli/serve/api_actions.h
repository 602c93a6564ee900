// The dashboard's JSON API: each action by its path, run on the board with the checks of the
// command-line tool, answering the object its `--json` form prints. Errors are the tool's JSON
// error object, with the HTTP status that fits.
#pragma once
#include <string>

#include "board_link.h"
#include "failure.h"
#include "output.h"

namespace kavcli::serve {

struct ApiReply {
  int status = 200;
  Value body;
};

// The HTTP status of a failure: 400 bad input, 409 refused by the board in its present state
// (a homing run, joystick mode, a motor that moves), 503 the board gone or not answering.
int httpStatusOf(const Failure& failure);

// The tool's JSON error object for `failure`, as `--json` prints it.
Value errorValue(const Failure& failure);

// Whether `path` is one of the API's paths, for any method.
bool apiPathKnown(const std::string& path);

// Runs the action `method` ("GET", "POST") `path` ("/api/move") with the request's JSON `body`
// text ("" for none): 405 for a method the path does not take. A POST and its outcome are
// published as an `action` event for every viewer.
ApiReply runApi(BoardLink& link, EventHub& hub, const std::string& method, const std::string& path,
                const std::string& body);

}  // namespace kavcli::serve
