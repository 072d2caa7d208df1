/*
 * Runs source paths and output folders through OutputFileName and compares the whole returned
 * path. The table drives the calls that choose between the two AVI names by a flag; the two checks
 * after the loop ask for the Ser kind, once beside the source and once in an output folder.
 */
#include "run/OutputNames.h"

#include <gtest/gtest.h>

TEST(OutputNames, StemIsCutAtTheExtensionOfTheFileNameOnly) {
  struct Case {
    const char* source;
    const char* outputDir;
    bool y800;
    const char* expected;
  };
  const Case cases[] = {
      {"/v/jup.avi", "", true, "/v/jup_vorliskTiny.avi"},
      {"/v/jup.avi", "", false, "/v/jup_vorlisk.avi"},
      {"/v/jup.mpeg", "", false, "/v/jup_vorlisk.avi"},
      {"/v/jup.AVI", "", false, "/v/jup_vorlisk.avi"},
      {"/v/jup", "", false, "/v/jup_vorlisk.avi"},                  // no extension: keep all
      {"/v.d/jup", "", true, "/v.d/jup_vorliskTiny.avi"},           // a dot in the folder
      {"/v/mars.2024.avi", "", false, "/v/mars.2024_vorlisk.avi"},  // only the last dot
      {"/v/.hidden", "", false, "/v/.hidden_vorlisk.avi"},          // a hidden file's dot
      {"/v/a.", "", false, "/v/a_vorlisk.avi"},
      {"jup.avi", "", false, "jup_vorlisk.avi"},                  // relative, no folder
      {"/v/jup.avi", "/out/", true, "/out/jup_vorliskTiny.avi"},  // the output folder
      {"/v/jup.avi", "/out", false, "/out/jup_vorlisk.avi"},      // without its final "/"
      {"jup.avi", "/out/", false, "/out/jup_vorlisk.avi"},
  };
  for (const Case& c : cases) {
    // A mismatch does not end the loop, so the trace tells which row it belongs to.
    SCOPED_TRACE(std::string(c.source) + " into '" + c.outputDir + "'");
    EXPECT_EQ(OutputFileName(c.source, c.outputDir, c.y800), c.expected);
  }
  EXPECT_EQ(OutputFileName("/v/jup.ser", "", TOutputKind::Ser), "/v/jup_vorlisk.ser");
  // The folder lacks its final slash, so this kind needs one added too.
  EXPECT_EQ(OutputFileName("/v/jup.avi", "/out", TOutputKind::Ser), "/out/jup_vorlisk.ser");
}
