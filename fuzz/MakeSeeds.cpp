// Writes the fuzzing seeds into a folder: the valid and damaged test captures, and a small file
// from each of our writers (the colour one with a skipped position).
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "avi/AviWriter.h"
#include "avi/tinyAviWriter.h"
#include "support/DamagedAvis.h"

namespace {

void Save(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TBitmap Gradient(int width, int height) {
  TBitmap frame(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 3 * width; ++x)
      frame.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 3);
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  try {
    Save(folder + "valid-grey.avi", ValidGreyAvi().Bytes);
    Save(folder + "valid-colour.avi", ValidColourAvi().Bytes);
    for (const TDamagedAvi& avi : DamagedAvis())
      Save(folder + "damaged-" + avi.Name + ".avi", avi.Bytes);

    TTinyAviWriter grey;
    if (!grey.Open(folder + "writer-y800.avi")) throw std::runtime_error("cannot write Y800");
    grey.AddFrame(Gradient(13, 9));
    grey.AddFrame(Gradient(13, 9));
    grey.WriteIndex();
    grey.WriteHeader();
    grey.Close();

    TAviWriter colour;
    colour.FileName = folder + "writer-colour.avi";
    colour.Width = colour.Height = 10;
    colour.OpenVideo();
    colour.AddFrame(Gradient(10, 10), 0);
    colour.AddFrame(Gradient(10, 10), 2);
    colour.CloseVideo();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
