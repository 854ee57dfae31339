// The module's dispatcher: one request frame in, one reply frame out.
#pragma once

#include "server/server.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace server {

// Checks the request against its layout, takes its arguments, calls the server operation of the same
// name and builds the reply. An unknown code is answered with its own code and 35 (and a console line);
// a request that does not fit its layout or exceeds a bound is answered 2 without calling anything.
std::vector<uint8_t> Dispatch(Server &server, const uint8_t *request, size_t length);

} // namespace server
