#pragma once
// The information messages the engine gives while it opens a table ("Invalid
// Record Count," and "Invalid Record Size,"). The engine shows nothing itself:
// it hands the text to the handler the program installs (the main program shows
// a box and waits, the command-line tool prints to standard error) and goes on
// once the handler returns. Without a handler the message is dropped.
//
// The handler is process-wide; it may be called from any thread that opens a
// table, so it must be safe to call from each of them.

#include <functional>
#include <string>

using TDbfInformationHandler = std::function<void(const std::string& message)>;

void SetDbfInformationHandler(TDbfInformationHandler handler);
void ShowDbfInformation(const std::string& message);
