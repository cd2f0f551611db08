#pragma once
// The two error classes of the dBase engine: EDbfFileError for what a file holds
// or refuses (bad headers, values too long, failed reads and writes) and
// EDbfEngineError for what the engine refuses (an index on a missing column).
// Plain values; any thread may throw them.

#include "platform/core/Exception.h"

class EDbfFileError : public Exception {
public:
    using Exception::Exception;
};

class EDbfEngineError : public Exception {
public:
    using Exception::Exception;
};
