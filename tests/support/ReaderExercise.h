// Drives the AVI reader over bytes in memory the way the program uses it: open, count the
// frames, decode a handful (first, last and some between) and run the centring and the crop on
// each decoded frame. The fuzzing target runs it on every input, the tests on the inputs that
// once broke it. Memory errors are left to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Which rule of the reader's contract the bytes broke; empty when none. The bytes are opened
// twice: in a new reader, and in one that held a valid capture before (a reader keeps some of an
// earlier file's values where the new file's headers do not set them).
std::string ExerciseReader(const std::uint8_t* data, std::size_t size);
