// Checks for the numeric options of vorlisk-cli that say what is wrong with a value: not a
// number at all, a decimal comma, not a whole number, out of range.
#pragma once

#include <CLI/CLI.hpp>

struct TNumberRange {
  double Min = 0;
  double Max = 0;
  bool Whole = true;  // only whole numbers
  int Step = 1;       // whole numbers only: the value must be a multiple of this
  int Parts = 0;      // other numbers: when above 0, a whole number of 1 / Parts (100: 0.01)
};

// A transforming validator: it refuses a bad value with a message that names the problem, and
// hands a good one on in plain decimal form, so that the parser's own conversion reads exactly
// the number that was checked (never "010" as octal 8, never "nan").
CLI::Validator NumberIn(const TNumberRange& range);

// For --keep-best: a whole number of frames from 1, or a percentage above 0 up to 100 ("25%",
// "12.5%"), handed on in plain decimal form.
CLI::Validator FramesOrPercent();

// What FramesOrPercent let through: frames (above 0) or a percentage.
struct TFramesOrPercent {
  std::int64_t Frames = 0;
  double Percent = 100;
};
TFramesOrPercent ParseFramesOrPercent(const std::string& checked);
