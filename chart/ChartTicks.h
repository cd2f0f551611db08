#pragma once
// Round ticks for a chart's value axes, in plain C++: the "nice numbers" a
// spreadsheet puts on its axes. A step is 1, 2, 2.5 or 5 times a power of ten,
// the smallest of them that puts at most the wanted number of ticks on the
// range; an axis of whole numbers (an integer column) takes whole steps only
// (1, 2, 5, 10, 20, 25, 50, ...), so it never shows a fraction. The labels
// need as many decimals as the step has: 0.25 two, 0.5 one, 25 none.
//
// Pure functions of their arguments; any thread.

#include <cmath>

struct TAxisTicks {
    double First = 0; // the lowest tick, a multiple of Step
    double Step = 1;
    int Count = 0; // ticks from First on, every Step; 0 when there is no range to mark
    int Decimals = 0;

    double Tick(int i) const { return First + i * Step; }
    double Last() const { return Tick(Count - 1); }
};

// The ticks that fall inside [low, high] (both ends included), at most
// `maxTicks` of them (2 at least are allowed). A range of one value gives
// that value as its one tick; a range that is empty, reversed or not finite,
// or too narrow for its size to count off in doubles, gives no ticks.
TAxisTicks NiceTicks(double low, double high, int maxTicks, bool integer);

// A range widened to round ends: the ticks of [low, high] as NiceTicks
// chooses their step, then `low` down and `high` up to the nearest multiple
// of that step (a value already on a tick stays), with the ticks of the
// widened range. An all-positive range so never reaches below zero, nor an
// all-negative one above it. A range of one value is widened by one step
// each way first. Nothing changes for a range NiceTicks gives no ticks.
struct TNiceRange {
    double Low = 0, High = 1;
    TAxisTicks Ticks;
};
TNiceRange NiceRange(double low, double high, int maxTicks, bool integer);
