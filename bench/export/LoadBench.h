#pragma once
// The benchmark of a large "Load from file": a generated CSV of about 200 MB
// (the demo's measurements table: ids, sensors, date-times, dates, floats, a
// letter, large integers, labels, Booleans) loaded into an empty SQLite
// table opened as the Data page opens it, read on the load's worker while the
// event loop runs, then ApplyUpdates. It prints the file's size, the peak
// resident memory (VmHWM) after the load and after the apply beside the goal
// "within about 2x the file's size", and rows per second.
//
//   querbit_export_bench --big-load [MB]          the run (default 200 MB)
//   querbit_export_bench --big-load-child DB CSV  one load in a process of its own
//
// User-interface thread; a TApplication must exist.

// Runs the mode argv[1] names ("--big-load" or "--big-load-child"); returns
// the exit code for main().
int RunBigLoadBench(int argc, char** argv);
