// Writes the fuzzing seeds into a folder: the valid and damaged test captures, small OpenDML,
// palette and SER captures, and a small file from each of our writers (the colour one with a
// skipped position).
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "calibration/MasterFits.h"
#include "formats/AviWriter.h"
#include "formats/tinyAviWriter.h"
#include "support/DamagedAvis.h"
#include "support/SerBuilder.h"

namespace {

void Save(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The inner loop counts bytes, three to a pixel, so the channels of one pixel differ: the first
// pixel of row 0 holds 0, 7 and 14. Sums past 255 wrap in the cast.
TBitmap Gradient(int width, int height) {
  TBitmap frame(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 3 * width; ++x)
      frame.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 3);
  return frame;
}

// Values climb by 13 and wrap at 256: byte 19 is 247, byte 20 is 4. Equal sizes give equal
// contents.
TBytes Ramp(std::size_t size) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  return bytes;
}

// File names are appended to the folder as it stands, so it must end with a slash.
void SaveSmallCaptures(const std::string& folder) {
  TAviFile palette;
  palette.Streams[0].Handler = "";
  palette.Streams[0].Compression = "";
  palette.Streams[0].Width = 6;
  palette.Streams[0].Height = 3;
  palette.Streams[0].ClrUsed = 16;
  palette.Streams[0].FormatExtra = PaletteBytes(16);
  // Rows of 6 one-byte pixels are padded to 8 bytes, and three rows make 24. The third byte is
  // already 26, an index beyond the 16 palette entries.
  palette.Frames = {Ramp(24), Ramp(24)};
  Save(folder + "palette-8-bit.avi", BuildAvi(palette).Bytes);

  const TIndexBase bases[] = {TIndexBase::MoviCode, TIndexBase::MoviList, TIndexBase::RiffSegment,
                              TIndexBase::FileStart};
  // Each pass takes another index base and varies the rest with it: files 1 and 3 put their
  // indexes at the end, and file 3 alone marks delta frames.
  for (int b = 0; b < 4; ++b) {
    TOpenDmlFile odml;
    odml.Stream.Width = 4;
    odml.Stream.Height = 2;
    odml.Frames = {Ramp(8), Ramp(8), Ramp(8), Ramp(8), Ramp(8)};
    // The segment sizes add up to the five frames above, so change both together.
    odml.SegmentFrames = {2, 3};
    odml.Base = bases[b];
    odml.IndexesAtEnd = b % 2 == 1;
    odml.MarkDeltaFrames = b == 3;
    Save(folder + "opendml-" + std::to_string(b) + ".avi", BuildOpenDml(odml).Bytes);
  }

  // BytesPerPixel must agree with the colour and depth beside it: 12-bit samples take two bytes,
  // and three 16-bit channels take six.
  struct {
    const char* Name;
    std::int32_t ColorId, Depth, LittleEndian;
    std::size_t BytesPerPixel;
    bool Trailer;
  } const sers[] = {{"mono-8", 0, 8, 0, 1, false},
                    {"mono-16", 0, 16, 1, 2, true},
                    {"bayer-12", 8, 12, 0, 2, false},
                    {"bgr-8", 101, 8, 0, 3, true},
                    {"rgb-16", 100, 16, 0, 6, false}};
  for (const auto& ser : sers) {
    TSerFile file;
    file.ColorId = ser.ColorId;
    file.Depth = ser.Depth;
    file.LittleEndianFlag = ser.LittleEndian;
    file.Width = 5;
    file.Height = 3;
    // 5 x 3 = 15 pixels a frame, so rgb-16 needs 90 bytes and mono-8 only 15.
    file.Frames = {Ramp(15 * ser.BytesPerPixel), Ramp(15 * ser.BytesPerPixel)};
    file.Trailer = ser.Trailer;
    Save(folder + "ser-" + ser.Name + ".ser", BuildSer(file));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  // The first failure ends the run with its message and exit code 1; seeds already written stay in
  // the folder.
  try {
    Save(folder + "valid-grey.avi", ValidGreyAvi().Bytes);
    Save(folder + "valid-colour.avi", ValidColourAvi().Bytes);
    SaveSmallCaptures(folder);
    for (const TDamagedAvi& avi : DamagedAvis())
      Save(folder + "damaged-" + avi.Name + ".avi", avi.Bytes);

    TTinyAviWriter grey;
    if (!grey.Open(folder + "writer-y800.avi")) throw std::runtime_error("cannot write Y800");
    grey.AddFrame(Gradient(13, 9));
    grey.AddFrame(Gradient(13, 9));
    // This writer is driven step by step: the frames, then the index, then the header, then Close.
    grey.WriteIndex();
    grey.WriteHeader();
    grey.Close();

    TAviWriter colour;
    // The name and size are set before OpenVideo, and the frames must be made to the same 10 x 10.
    colour.FileName = folder + "writer-colour.avi";
    colour.Width = colour.Height = 10;
    colour.OpenVideo();
    colour.AddFrame(Gradient(10, 10), 0);
    // Position 1 is left out: the second frame goes straight to position 2.
    colour.AddFrame(Gradient(10, 10), 2);
    colour.CloseVideo();

    // Masters as --save-masters writes them: a mono dark and a prepared mosaic flat.
    TMasterFrame dark;
    dark.Width = 7;
    dark.Height = 5;
    dark.Frames = 3;
    // 7 x 5 = 35 pixels, to match the width and height, with values cycling from 100 to 105.
    for (int p = 0; p < 35; ++p) dark.Pixels.push_back(100.0f + static_cast<float>(p % 6));
    WriteMasterFits(dark, "Master Dark", folder + "master-dark.fits");
    // The copy keeps the dark's size, frame count and pixels; only what makes it a flat is
    // changed.
    TMasterFrame flat = dark;
    flat.Pattern = TBayerPattern::RGGB;
    flat.PreparedFlat = true;
    // 102.5 is the middle of 100 to 105, so the pixels land around one, from about 0.976 to 1.024.
    for (float& v : flat.Pixels) v /= 102.5f;
    WriteMasterFits(flat, "Master Flat", folder + "master-flat.fits");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
