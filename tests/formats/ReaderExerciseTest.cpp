// The fuzzing target's steps on the inputs that once broke the reader, and on the damaged
// captures, in every test build (the sanitizer build included).
#include <gtest/gtest.h>

#include <filesystem>

#include "support/DamagedAvis.h"
#include "support/ReaderExercise.h"
#include "support/TempDir.h"

TEST(ReaderExercise, InputsKeptFromFuzzingPass) {
  const std::filesystem::path folder = VORLISK_TEST_DATA_DIR "/fuzz-regressions";
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<std::uint8_t> bytes = ReadAllBytes(entry.path().string());
    EXPECT_EQ(ExerciseReader(bytes.data(), bytes.size()), "");
    ++inputs;
  }
  RecordProperty("inputs", inputs);
}

TEST(ReaderExercise, ValidAndDamagedCapturesPass) {
  for (const TBuiltAvi& valid : {ValidGreyAvi(), ValidColourAvi()})
    EXPECT_EQ(ExerciseReader(valid.Bytes.data(), valid.Bytes.size()), "");
  for (const TDamagedAvi& damaged : DamagedAvis()) {
    SCOPED_TRACE(damaged.Name);
    EXPECT_EQ(ExerciseReader(damaged.Bytes.data(), damaged.Bytes.size()), "");
  }
}
