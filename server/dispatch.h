// The module's dispatcher: one request frame in, one reply frame out.
#pragma once

#include "server/server.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace server {

// Checks the request against its layout, takes its arguments, calls the server operation of the same
// name and builds the reply. An unknown code is answered with its own code and 35 (and a console line);
// a request that does not fit its layout or exceeds a bound is answered 2 without calling anything. With
// `opened`, a request whose client slot (0..31) it does not confirm is answered as one of a slot that is
// not connected (10), without calling anything: a connection acts only with the slots it connected.
std::vector<uint8_t> Dispatch(Server &server, const uint8_t *request, size_t length,
                              const std::function<bool(uint8_t slot)> &opened = {});

} // namespace server
