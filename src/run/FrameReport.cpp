/*
 * Gathers CSV text in memory, the notes and headings first and then a row per verdict, and passes
 * it on in blocks of about 64 KiB. Finish has to come last: it writes the remainder and closes the
 * data file before the commit, so that the final name stands for the full text.
 */
#include "run/FrameReport.h"

#include <fmt/format.h>

#include <cmath>

namespace {

constexpr char kHeader[] = "frame,fate,centre_x,centre_y,left,top,quality,rank\n";
constexpr std::size_t kWriteBytes = 64 * 1024;

// The shortest text that reads back as the same double; empty for NaN.
void AppendNumber(std::string& out, double value) {
  if (!std::isnan(value)) fmt::format_to(std::back_inserter(out), "{}", value);
}

bool SquareCut(TFrameFate fate) {
  return fate == TFrameFate::Kept || fate == TFrameFate::Partial || fate == TFrameFate::BelowCut;
}

}  // namespace

TFrameReport::TFrameReport(const std::string& fileName, const std::vector<std::string>& notes)
    : FOutput(fileName) {
  FData.Create(FOutput.TempName());
  for (const std::string& note : notes) FBuffer += "# " + note + "\n";
  FBuffer += kHeader;
}

std::string TFrameReport::Row(const TFrameVerdict& v) {
  std::string row = fmt::format("{},{},", v.Index, FrameFateName(v.Fate));
  AppendNumber(row, v.CentreX);
  row += ',';
  AppendNumber(row, v.CentreY);
  row += ',';
  // Both branches add one comma, so a row has eight fields whatever is empty: no centre, square or
  // rank gives "2,no-centre,,,,,,".
  if (SquareCut(v.Fate))
    fmt::format_to(std::back_inserter(row), "{},{}", v.Left, v.Top);
  else
    row += ',';
  row += ',';
  if (SquareCut(v.Fate)) AppendNumber(row, v.Quality);
  row += ',';
  if (v.Rank > 0) row += std::to_string(v.Rank);
  row += '\n';
  return row;
}

void TFrameReport::Add(const TFrameVerdict& verdict) {
  FBuffer += Row(verdict);
  // Tested after a whole row is added, so blocks end at row ends.
  if (FBuffer.size() >= kWriteBytes) {
    FData.Write(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
  }
}

void TFrameReport::Finish() {
  FData.Write(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
  FData.Close();
  FOutput.Commit();
}
