// Folders of images written by real peers (FITS by astropy, TIFF and PNG by ImageMagick) cut by
// vorlisk-cli: a disc drifting over a textured sky must come out centred in every frame, and the
// SER output must hold the source's samples exactly, at the source's depth and colours, with a
// mosaic's pattern as shown and FITS DATE-OBS as the frame times.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/SerReader.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

constexpr int kWidth = 200, kHeight = 160, kFrames = 6, kRadius = 14;

// The picture every writer draws, in shown coordinates (x right, y down): the disc's centre moves
// by (3, 2) a frame. 16-bit samples carry detail in their low bits too.
int Sample(int frame, int x, int y, int plane, bool deep) {
  const int cx = 80 + 3 * frame, cy = 70 + 2 * frame;
  const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
  const int base = disc ? 200 + (x * 3 + y * 5 + plane * 7) % 50 : 5 + (x + 2 * y + plane) % 20;
  return deep ? base * 250 + (x * 7 + y * 11 + plane) % 250 : base;
}

// Writes the cases named in pairs of kind and folder after W H N R: the same picture as Sample(),
// through the peer each kind names. One run of Python for all of them: astropy's import alone
// takes a second.
constexpr char kWriter[] = R"PY(
import os, subprocess, sys
import numpy as np
W, H, N, R = map(int, sys.argv[1:5])
convert = '/usr/bin/convert' if os.path.exists('/usr/bin/convert') else 'convert'
x, y = np.arange(W)[None, :], np.arange(H)[:, None]
def plane(f, p, deep):
    cx, cy = 80 + 3 * f, 70 + 2 * f
    disc = (x - cx) ** 2 + (y - cy) ** 2 <= R * R
    base = np.where(disc, 200 + (x * 3 + y * 5 + p * 7) % 50, 5 + (x + 2 * y + p) % 20)
    return base * 250 + (x * 7 + y * 11 + p) % 250 if deep else base
def write(kind, folder):
    os.makedirs(folder, exist_ok=True)
    deep = any(t in kind for t in ('16', '32', '64', 'bayer'))
    planes = 3 if 'rgb' in kind else 1
    for f in range(N):
        a = np.stack([plane(f, p, deep) for p in range(planes)])  # planes, rows, columns
        name = os.path.join(folder, 'frame%d' % (f + 1))
        if kind.startswith('fits'):
            from astropy.io import fits
            a = a if planes == 3 else a[0]
            topdown = 'topdown' in kind
            if not topdown:
                a = a[..., ::-1, :]  # FITS row 1 is the bottom row
            t = {'fits-u8': np.uint8, 'fits-i32': np.int32, 'fits-f32': np.float32,
                 'fits-f64': np.float64}.get(kind, np.uint16)
            a = (a / 65535.0).astype(t) if kind in ('fits-f32', 'fits-f64') else a.astype(t)
            h = fits.Header()
            h['DATE-OBS'] = '2024-03-01T22:10:%06.3f' % (f * 0.25)
            if 'bayer' in kind:
                h['BAYERPAT'] = 'RGGB'
            if topdown:
                h['ROWORDER'] = 'TOP-DOWN'
            fits.PrimaryHDU(a, header=h).writeto(name + '.fits')
            continue
        pnm = name + '.pnm'
        with open(pnm, 'wb') as out:
            magic = b'P6' if planes == 3 else b'P5'
            out.write(b'%s %d %d %d\n' % (magic, W, H, 65535 if deep else 255))
            out.write(np.moveaxis(a, 0, -1).astype('>u2' if deep else 'u1').tobytes())
        extra = ['-compress', 'zip'] if kind == 'tiff-grey16' else []
        if kind.startswith('png'):
            extra = ['-define', 'png:color-type=%d' % (2 if planes == 3 else 0),
                     '-define', 'png:bit-depth=%d' % (16 if deep else 8)]
        ext = '.tif' if kind.startswith('tiff') else '.png'
        subprocess.run([convert, pnm, '-depth', '16' if deep else '8', *extra, name + ext],
                       check=True)
        os.remove(pnm)
for kind, folder in zip(sys.argv[5::2], sys.argv[6::2]):
    write(kind, folder)
)PY";

struct TPeerCase {
  const char* Kind;
  int Planes;
  bool Deep;            // 16-bit samples out
  const char* Pattern;  // of the SER output; "" for none
  bool Times;           // DATE-OBS becomes the frame times
};

std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

bool HavePeers() {
  return RunProcess({Python(), "-c", "import astropy, numpy"}).ExitCode == 0 &&
         (std::filesystem::exists("/usr/bin/convert") ||
          RunProcess({"convert", "-version"}).ExitCode == 0);
}

// The report's rows: fate, left and top by frame.
struct TRow {
  std::string Fate;
  int Left = 0, Top = 0;
};

std::vector<TRow> ReadReport(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the heading
  std::vector<TRow> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    TRow row;
    row.Fate = cells.at(1);
    if (row.Fate == "kept") {
      row.Left = std::stoi(cells.at(4));
      row.Top = std::stoi(cells.at(5));
    }
    rows.push_back(row);
  }
  return rows;
}

// 100 ns ticks since 0001-01-01 of 2024-03-01T22:10:00 UTC.
constexpr std::int64_t kMarchFirst = 638449278000000000;

TEST(ImageFolderPeers, EveryKindIsCutCentredAndSampleExact) {
  if (!HavePeers()) GTEST_SKIP() << "astropy or ImageMagick is missing";
  const TPeerCase cases[] = {
      {"fits-u8", 1, false, "", true},
      {"fits-u16", 1, true, "", true},
      {"fits-i32", 1, true, "", true},
      {"fits-f32", 1, true, "", true},
      {"fits-f64", 1, true, "", true},
      {"fits-rgb16", 3, true, "", true},
      // RGGB from FITS row 1: an even number of rows shown bottom up starts on the other row.
      {"fits-bayer", 1, true, "GBRG", true},
      {"fits-bayer-topdown", 1, true, "RGGB", true},
      {"tiff-grey8", 1, false, "", false},
      {"tiff-grey16", 1, true, "", false},
      {"tiff-rgb8", 3, false, "", false},
      {"tiff-rgb16", 3, true, "", false},
      {"png-grey8", 1, false, "", false},
      {"png-grey16", 1, true, "", false},
      {"png-rgb8", 3, false, "", false},
      {"png-rgb16", 3, true, "", false},
  };
  TempDir dir;
  std::vector<std::string> write = {Python(),
                                    "-c",
                                    kWriter,
                                    std::to_string(kWidth),
                                    std::to_string(kHeight),
                                    std::to_string(kFrames),
                                    std::to_string(kRadius)};
  for (const TPeerCase& c : cases) write.insert(write.end(), {c.Kind, dir.File(c.Kind)});
  const ProcessResult made = RunProcess(write);
  ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
  for (const TPeerCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    const std::string folder = dir.File(c.Kind);
    const std::string report = dir.File(std::string(c.Kind) + ".csv");
    const ProcessResult run =
        RunProcess({VORLISK_CLI_PATH, "--ser", "--radius", "40", "--report", report, "-q", folder});
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

    TSerReader ser;
    ASSERT_TRUE(ser.Open(folder + "_vorlisk.ser")) << ser.LastError();
    const TVideoLayout& out = ser.Layout();
    EXPECT_EQ(out.Samples.Planes(), c.Planes);
    EXPECT_EQ(out.Samples.SampleBytes, c.Deep ? 2 : 1);
    EXPECT_STREQ(BayerPatternName(out.Samples.Pattern), *c.Pattern ? c.Pattern : "none");
    const std::vector<TRow> rows = ReadReport(report);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(ser.FrameCount(), static_cast<std::uint32_t>(kFrames));
    std::vector<std::uint8_t> frame(out.BytesNeeded);
    for (int f = 0; f < kFrames; ++f) {
      ASSERT_EQ(rows[f].Fate, "kept") << "frame " << f;
      // Centred: the square's middle within a pixel of the disc's (a mosaic's cells within two).
      EXPECT_NEAR(rows[f].Left + 40, 80 + 3 * f, *c.Pattern ? 2 : 1) << "frame " << f;
      EXPECT_NEAR(rows[f].Top + 40, 70 + 2 * f, *c.Pattern ? 2 : 1) << "frame " << f;
      ASSERT_TRUE(ser.ReadFrameBytes(f, 0, frame.size(), frame.data()));
      int wrong = 0;
      for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x)
          for (int p = 0; p < c.Planes; ++p) {
            const std::size_t at = y * out.RowStride + (x * c.Planes + p) * (c.Deep ? 2 : 1);
            const int got = c.Deep ? (out.Samples.BigEndian ? frame[at] << 8 | frame[at + 1]
                                                            : frame[at + 1] << 8 | frame[at])
                                   : frame[at];
            wrong += got != Sample(f, rows[f].Left + x, rows[f].Top + y, p, c.Deep);
          }
      EXPECT_EQ(wrong, 0) << "frame " << f;
    }
    if (c.Times) {
      ASSERT_EQ(ser.Times().size(), static_cast<std::size_t>(kFrames));
      for (int f = 0; f < kFrames; ++f)
        EXPECT_EQ(ser.Times()[f], kMarchFirst + f * 2'500'000) << "frame " << f;
    } else {
      EXPECT_TRUE(ser.Times().empty());
    }
  }
}

}  // namespace
