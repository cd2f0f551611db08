#pragma once
// The two error classes of the dBase engine: EDbfFileError for what a file holds
// or refuses (bad headers, values too long, failed reads and writes) and
// EDbfEngineError for what the engine refuses (an index on a missing column).
// EDbfMemoNotFound and EDbfMemoUnavailable tell a table component that the
// memo columns of a table cannot be read (see TDbfEngine::OpenMemoFile).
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

// No memo file beside an existing table, where the open mode requires one:
// "Open: Table file not found : " and the memo path.
class EDbfMemoNotFound : public Exception {
public:
    using Exception::Exception;
};

// The memo file of an existing table is missing (and is not created for it)
// or is in a form this engine does not read: the memo columns read as NULL
// and take no values; the message says which file and why.
class EDbfMemoUnavailable : public Exception {
public:
    using Exception::Exception;
};
