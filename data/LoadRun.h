#pragma once
// "Load from file" while the window keeps answering: the file is read and
// parsed on a worker thread of the load's own (TFileLoad::Read, LoadFile.h)
// while the user-interface thread waits in WaitAnswering (AnsweringWait.h):
// repaints, timers and queued calls go on, clicks and keys wait. The wait
// names the caller's TAnsweringScope ("Loading cust.csv..."); after 300 ms the
// status bar's busy indicator shows it with Stop, and Esc stops at any time.
// A stop ends the reading at its next row and adds nothing. At the start and
// every LoadProgressMilliseconds `progress` hears how many rows have been read
// so far.
// Once every row is read the rows are added on the user-interface thread, all
// or nothing, as LoadFileIntoTable adds them.
//
// The target must stay open on the same fields meanwhile (the wait lets no
// user input through); should it not, nothing is added and the load says so.
//
// User-interface thread only; the worker is joined before the call returns,
// also when it raises.

#include "data/LoadFile.h"

#include <cstddef>
#include <functional>
#include <string>

inline constexpr int LoadProgressMilliseconds = 200;

// Raises the load's errors; a stopped load returns with Stopped set.
TLoadResult LoadFileAnswering(TDataSet& target, const std::string& fileName, const TLoadOptions& options,
                              const std::function<void(std::size_t rowsRead)>& progress = {});
