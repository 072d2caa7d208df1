/*
 * Describes the command line to CLI11: the options with their help, their ranges and the fields of
 * TCliOptions they fill, and the layout of the help page around them. AddOptions only binds; the
 * fields are written later, while the parser runs, so the TCliOptions given to it must outlive the
 * parse. Rules on one value or between two options stand here as transforms, checks, excludes and
 * needs. Rules that depend on the files, or on either of two options being there, are left to the
 * caller once parsing is done.
 */
#include "cli/CliOptions.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "cli/NumberOption.h"

// More threads than cores only take turns.
int DefaultJobs() {
  // The affinity mask counts the cores this process may run on, not those of the machine: confined
  // to 2 cores of 16, it gives 2.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  // The call can fail where the kernel's mask is larger than the fixed cpu_set_t; the count below
  // then stands in.
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return CPU_COUNT(&cores);
  // hardware_concurrency may return 0 when the number is unknown; max turns that into one thread.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Used by the help and also by the message for a usage error, which adds its own sentence straight
// after it: the text has to end with a newline.
const char kCliUsage[] =
    "Usage: vorlisk-cli [OPTIONS] FILE...\n"
    "  or:  vorlisk-cli --preview OUT.bmp [--frame N] [OPTIONS] FILE\n"
    "  or:  vorlisk-cli --make-sample OUT.avi|OUT.ser [--frames N] [--width W] [--height H]\n"
    "                   [--colour | --bayer PATTERN] [--seeing] [--scene NAME]\n"
    "                   [--planet-radius R] [--truth FILE.json]\n";

// Ends without a newline, unlike the usage, because make_usage adds the line end and the blank
// line after it.
const char kCliDescription[] =
    "Finds the planet in every frame of planetary videos or folders of images, cuts a square\n"
    "around it and writes the squares as a new, smaller video beside each source:\n"
    "NAME_vorlisk.avi in colour, NAME_vorliskTiny.avi in 8-bit grey with --y800,\n"
    "NAME_vorlisk.ser at the input's depth with --ser, or a folder NAME_vorlisk/ of FITS, TIFF or\n"
    "PNG images at the input's depth with --fits, --tiff or --png. Frames without a usable centre\n"
    "are left out. Sources are read only; an output appears under its name only once it is\n"
    "complete.";

namespace {

// Printed after the option groups. It goes through no format function, so the braces of {name} and
// the per cent sign stand for themselves.
constexpr char kFooter[] =
    "Input: AVI files with 8-bit grey (Y800, Y8, GREY), 16-bit grey (Y16), 8-bit palette or\n"
    "uncompressed 24-bit video, also over 1 GiB (OpenDML) and from captures that crashed before\n"
    "writing their index; SER files (mono, Bayer, RGB, BGR; 8 to 16 bits, with frame times).\n"
    "The kind is told by content. Samples of 9 to 16 bits are viewed from the depth their data\n"
    "shows, whatever the header says.\n"
    "\n"
    "A folder is one capture of its FITS, TIFF or PNG images in natural name order (f2 before\n"
    "f10); other files in it are passed over, and its images must all be alike. FITS: 8 and\n"
    "16-bit, 32-bit and float samples (scaled to 16 bits once for the whole capture, floats of\n"
    "0 to 1 to 0 to 65535), BAYERPAT as a mosaic, DATE-OBS as the frame's time. TIFF and PNG: 8\n"
    "and 16-bit, grey or colour. Outputs are named after the folder.\n"
    "\n"
    "With --join all the FILEs are one capture in the order given (the parts of a split capture,\n"
    "all of one layout): one output, named after the first; frame times continue.\n"
    "\n"
    "Raw colour (Bayer): a SER file's mosaic, or a grey capture named with --bayer, is centred on\n"
    "its 2 x 2 cells and cut on even columns and rows, so every output frame keeps the pattern:\n"
    "--y800 holds the raw mosaic, --ser and --fits record the pattern, --tiff and --png hold the\n"
    "raw mosaic, colour output is debayered (Malvar-He-Cutler).\n"
    "\n"
    "Calibration: --dark, --flat and --hot-pixels work on the raw samples at their own depth,\n"
    "before centring and debayering, for every output and the preview: (light - dark) / flat,\n"
    "the flat less its dark (--flat-dark, else --bias, else --dark) and normalised to mean 1 per\n"
    "colour of the mosaic. A master is any capture Vorlisk reads, combined per pixel (a mean\n"
    "with outliers clipped), or a 32-bit float FITS image such as --save-masters writes. A dark\n"
    "keeps its own median level as a pedestal, so that the sky is not clipped at zero. A master\n"
    "of another size or mosaic than a capture fails that capture, naming both files.\n"
    "\n"
    "Outputs replace files of their name, but never a video that the run reads or an output it\n"
    "wrote before: such an output takes a numbered name (NAME-2_vorlisk.avi), and says so.\n"
    "\n"
    "Exit status: 0 when every file was done; 1 when a file was missing, failed or gave no\n"
    "usable frame (the others are still processed); 2 for a usage error.\n"
    "\n"
    "Examples:\n"
    "  vorlisk-cli --make-sample jupiter.avi\n"
    "  vorlisk-cli jupiter.avi\n"
    "  vorlisk-cli --y800 --radius 80 --threshold 40 capture1.avi capture2.avi\n"
    "  vorlisk-cli --ser jupiter.ser\n"
    "  vorlisk-cli --fits --keep-best 200 --sort-by-quality saturn.ser\n"
    "  vorlisk-cli --keep-best 25% --reject-partial --report '{name}.csv' --json *.ser\n"
    "  vorlisk-cli --bayer RGGB --ser raw8.avi\n"
    "  vorlisk-cli --ser --dark darks.ser --flat flats.ser --hot-pixels jupiter.ser\n"
    "  vorlisk-cli --preview crop.bmp --frame 10 jupiter.avi";

// Help in the shape help2man turns into a manual page: usage first, then the description, then
// each option with its value's name and a sentence that gives its range and default.
class THelpFormatter : public CLI::Formatter {
 public:
  // Ignores the app and the name it is given: the three forms of the command are written out by
  // hand, and the description follows them here.
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string(kCliUsage) + "\n" + kCliDescription + "\n\n";
  }
  // CLI11 prints the description ahead of the usage. make_usage has already placed it, so
  // returning text here would show it twice.
  std::string make_description(const CLI::App*) const override { return {}; }
  // One blank line between the groups, not two.
  std::string make_group(std::string group, bool positional,
                         std::vector<const CLI::Option*> options) const override {
    // The text from the base class starts with a newline, and substr(1) drops that one character.
    // It would throw on an empty string, but the group's heading is always in it.
    return CLI::Formatter::make_group(std::move(group), positional, std::move(options)).substr(1);
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    // Shows the value's name and nothing more. For an option without one, such as --fits, the base
    // class would list its type or the options it excludes and needs behind its name.
    return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
  }
};

}  // namespace

// Call it once for an app, since CLI11 throws when a name is added twice. The order of the calls
// matters in two ways: options appear in the help in this order within their group, and an
// excludes or needs takes the pointer of an option that was added before it.
void AddOptions(CLI::App& app, TCliOptions& o) {
  app.formatter(std::make_shared<THelpFormatter>());
  // Set after the formatter is replaced, as the width belongs to the formatter object and would be
  // lost with the old one.
  app.get_formatter()->column_width(26);
  app.footer(kFooter);

  // The empty group keeps FILE out of the option lists, as the usage lines already show it. It is
  // not marked as required: --make-sample works without an input, so the caller judges the number
  // of files after parsing.
  app.add_option("FILE", o.Files,
                 "AVI or SER videos or folders of images to process, in this order")
      ->group("");

  const std::string processing = "Processing";
  // The caller divides the radius by 4 to get the slider's position: 80 becomes 20, and 82 would
  // end at 20 as well, so values between the steps are not accepted.
  app.add_option("--radius", o.Radius,
                 "Half the side of the square, in pixels: a multiple of 4 from 8 up (at most the "
                 "frame's longer side is of use). Without --radius and --threshold both are "
                 "measured on each capture; with one of them, the other is 100 or 30")
      ->transform(NumberIn({8, TBitmap::MaxSide / 2, true, 4}))  // the slider's steps of 4
      ->option_text("N")
      ->group(processing);
  // The caller counts whether --radius or --threshold was given and does not look at the values.
  // Naming 30, the default, therefore still turns the measuring off.
  app.add_option("--threshold", o.Threshold,
                 "Brightness a pixel's 8-bit view must exceed to count for the centre, 0 to 255. "
                 "Measured (with --radius left out too), the threshold lies in the capture's own "
                 "units, above its sky's level and noise")
      ->transform(NumberIn({0, 255}))
      ->option_text("N")
      ->group(processing);
  // The caller turns the factor into hundredths by rounding, so 1.25 becomes position 125.
  // Rounding matters: 0.29 * 100 is a little under 29 in floating point and would be cut to 28.
  app.add_option("--levels", o.Levels,
                 "Factor for every colour value, 0 to 5 in steps of 0.01 (default 1)")
      ->transform(NumberIn({0, 5, false, 1, 100}))
      ->option_text("F")
      ->group(processing);
  // The five kinds of output shut each other out. An excludes works in both directions in CLI11,
  // so each flag names just the ones added before it: 1 + 2 + 3 + 4 = 10 exclusions cover the ten
  // pairs. The pointers are kept for that.
  auto* y800 =
      app.add_flag("--y800", o.Y800, "Write 8-bit greyscale (Y800) videos instead of colour")
          ->group(processing);
  auto* ser = app.add_flag("--ser", o.Ser,
                           "Write SER videos instead: the input's samples at full depth (levels "
                           "applied at full depth; none lost at 1), its colours or mosaic, and a "
                           "SER input's texts and frame times")
                  ->excludes(y800)
                  ->group(processing);
  // The image outputs: one file per frame kept, the samples the SER output keeps.
  auto* fits = app.add_flag("--fits", o.Fits,
                            "Write a folder NAME_vorlisk/ of FITS images instead, one per frame "
                            "kept (NAME_00001.fits, ... in the order written): 8-bit, or 16-bit "
                            "for deeper input; a mosaic with its BAYERPAT, colour as three planes, "
                            "the frame's DATE-OBS (UTC) where the capture has times")
                   ->excludes(y800, ser)
                   ->group(processing);
  auto* tiff = app.add_flag("--tiff", o.Tiff,
                            "Write a folder NAME_vorlisk/ of TIFF images instead (grey or RGB, 8 "
                            "or 16-bit, as --fits)")
                   ->excludes(y800, ser, fits)
                   ->group(processing);
  // Last of the five, so its pointer is not kept. A further kind of output would have to exclude
  // this one too, or the caller, which tests the flags in a fixed order, would silently pick one
  // of them.
  app.add_flag("--png", o.Png,
               "Write a folder NAME_vorlisk/ of PNG images instead (grey or RGB, 8 or 16-bit, as "
               "--fits)")
      ->excludes(y800, ser, fits, tiff)
      ->group(processing);
  // A function takes the text because one word settles two fields. It runs during the parse, and
  // the ValidationError it throws is a ParseError, so a bad pattern ends as a usage error like a
  // number out of range.
  app.add_option_function<std::string>(
         "--bayer",
         [&o](const std::string& text) {
           // These two spellings are the ones taken as mono; another one, such as Mono, is
           // accepted only if ParseBayerPattern knows it.
           o.MosaicAsMono = text == "mono" || text == "MONO";
           o.Bayer = ParseBayerPattern(text);
           // An empty Bayer alone is no error, as mono needs no pattern; the text is refused when
           // neither field recognised it.
           if (!o.Bayer && !o.MosaicAsMono)
             throw CLI::ValidationError(
                 "--bayer",
                 "the pattern must be RGGB, GRBG, GBRG or BGGR (or mono: a mosaic read as "
                 "plain grey)");
         },
         "Take grey captures (8 or 16-bit) as a raw colour mosaic whose top-left cell is "
         "PATTERN: RGGB, GRBG, GBRG or BGGR; a usage error for colour input. 'mono' reads a "
         "mosaic (a Bayer SER) as plain grey instead. With --make-sample: the sample's mosaic")
      ->option_text("PATTERN")
      ->group(processing);
  app.add_option_function<std::string>(
         "--byte-order",
         [&o](const std::string& text) {
           // The comparison is exact, so Big is refused. It also makes the single test below
           // enough: what is not big can only be little.
           if (text != "little" && text != "big")
             throw CLI::ValidationError("--byte-order", "the byte order must be little or big");
           o.Samples.ByteOrder =
               text == "big" ? TSampleChoice::TOrder::Big : TSampleChoice::TOrder::Little;
         },
         "Read 9 to 16-bit samples in this byte order, little or big (default: as the data "
         "shows, over frames spread through the capture)")
      ->option_text("ORDER")
      ->group(processing);
  // Shares one TSampleChoice with --byte-order, which the caller hands to the session's video
  // before a run or a preview starts. Each can be given without the other.
  app.add_option("--depth", o.Samples.Depth,
                 "Read 9 to 16-bit samples as this many bits, 9 to 16 (default: as the data "
                 "shows); samples beyond it are clipped, and counted")
      ->transform(NumberIn({9, 16}))
      ->option_text("N")
      ->group(processing);
  // Also loosens two rules that the caller tests later: --preview then accepts several FILEs, and
  // --report no longer needs {name} for them.
  app.add_flag("--join", o.Join,
               "Read all the FILEs as one capture, in the order given (the parts of a split "
               "capture): one output, named after the first")
      ->group(processing);
  app.add_flag("--three-pixel", o.ThreePixel,
               "Average every sample with its two neighbours when finding the centre. The frames "
               "keep the square's size; colour videos only declare 640 x 480 in their stream "
               "header")
      ->group(processing);
  // The directory must exist when the options are parsed; a missing one is a usage error, not
  // created. The pointer is kept because --make-sample, which names its output in full, excludes
  // this option.
  auto* outputDir = app.add_option("--output-dir", o.OutputDir,
                                   "Write the videos into DIR, not beside the sources")
                        ->check(CLI::ExistingDirectory)
                        ->option_text("DIR")
                        ->group(processing);
  app.add_option("-j,--jobs", o.Jobs,
                 "Threads that cut the frames of a file, 1 to 256 (default: the number of "
                 "cores it may use); the outputs are the same for any N")
      ->transform(NumberIn({1, 256}))
      ->option_text("N")
      ->group(processing);
  app.add_flag("-q,--quiet", o.Quiet, "Print only problems, and no progress line")
      ->group(processing);

  const std::string selection = "Frame selection";
  // Kept as text, since 200 and 25% are different kinds of amount. The transform refuses bad text
  // during the parse, and the caller splits the string into a number of frames or a percentage
  // later. An empty string means that no selection was asked for.
  app.add_option("--keep-best", o.KeepBest,
                 "Write only the sharpest frames: the best N, or the best P per cent (25%) of "
                 "the frames with a usable centre, by their quality score; in their order in "
                 "the capture (a colour video keeps empty places for the others)")
      ->transform(FramesOrPercent())
      ->option_text("N|P%")
      ->group(selection);
  app.add_flag("--sort-by-quality", o.SortByQuality,
               "Write the kept frames best first instead of in time order (a colour video then "
               "keeps no empty places: there is no timing left to keep)")
      ->group(selection);
  app.add_flag("--reject-partial", o.RejectPartial,
               "Leave out frames in which the planet runs over the edge of the frame")
      ->group(selection);
  // Whether {name} is needed depends on the number of FILEs, so it cannot be tested here. Two
  // videos with --report q.csv are refused by the caller; one video, or two with --join, are
  // accepted.
  app.add_option("--report", o.ReportFile,
                 "Write a CSV file per video with a row per frame: kept or why not, the centre, "
                 "the square's top-left corner in the source, the quality score and rank. {name} "
                 "in FILE stands for the video's name without extension (needed with several "
                 "videos)")
      ->option_text("FILE.csv")
      ->group(selection);
  app.add_flag("--json", o.Json,
               "Print one line of JSON per video on standard output (frames, kept, dropped by "
               "reason, output, report, seconds, problem, notes on what could not be trusted, "
               "samples clipped); the log goes to standard error")
      ->group(selection);

  const std::string calibration = "Calibration";
  // Gives the four masters the same rules. ExistingPath and not ExistingFile, because a master may
  // be a folder of images; whether it can be read as a capture or FITS image is tested after the
  // parse. CLI11 keeps the reference to path, so it must be a field of the options and not a local
  // string.
  const auto master = [&](const char* name, std::string& path, const std::string& text) {
    return app.add_option(name, path, text)
        ->check(CLI::ExistingPath)
        ->option_text("PATH")
        ->group(calibration);
  };
  master("--dark", o.Calibration.Dark,
         "Take away the master of this capture of darks (or FITS master), taken at the lights' "
         "exposure and gain");
  // The pointer is kept for --flat-dark and --bias, which act on the flat alone and would change
  // nothing without one.
  auto* flat = master("--flat", o.Calibration.Flat,
                      "Divide by the master of this capture of flats (or FITS master), "
                      "normalised to mean 1 per colour");
  // The need runs one way: --flat is valid by itself, but --flat-dark without --flat is a usage
  // error.
  master("--flat-dark", o.Calibration.FlatDark,
         "The darks taken at the flats' exposure, taken away from the flat")
      ->needs(flat);
  // Does not exclude --flat-dark: both may be given, and the flat dark then takes precedence.
  master("--bias", o.Calibration.Bias,
         "Bias frames, taken away from the flat when it has no --flat-dark")
      ->needs(flat);
  app.add_flag("--hot-pixels", o.Calibration.HotPixels,
               "Replace hot pixels by the median of their same-colour neighbours: those the dark "
               "shows, or without --dark those that stand out in most frames of the capture")
      ->group(calibration);
  // It is of use with --dark or with --flat, but needs() would demand every option it is given.
  // The caller therefore tests this either-or after the parse.
  app.add_option("--save-masters", o.Calibration.SaveMastersDir,
                 "Write the masters made as 32-bit float FITS files into DIR (master-dark.fits, "
                 "master-flat.fits, ...), to give back as PATH another time")
      ->check(CLI::ExistingDirectory)
      ->option_text("DIR")
      ->group(calibration);

  const std::string preview = "Preview";
  // Without a value the option still counts as given and PreviewFile stays empty. In "--preview
  // --frame 10 out.bmp v.avi" both names become FILEs, and the caller then moves the first,
  // out.bmp, into PreviewFile.
  auto* previewOption =
      app.add_option("--preview", o.PreviewFile,
                     "Save the square of one frame of FILE as a 24-bit bitmap, and nothing else")
          ->expected(0, 1)  // so that it never takes the next option for its file
          ->option_text("OUT.bmp")
          ->group(preview);
  // Leaving it out differs from giving 0: the caller asks whether Frame holds a value, and without
  // one lets the session choose the frame. The upper limit is that of int, because the length of
  // the capture is not known during the parse.
  app.add_option("--frame", o.Frame,
                 "The frame to preview, counted from 0 (default: the frame the window shows "
                 "first)")
      ->transform(NumberIn({0, std::numeric_limits<int>::max()}))
      ->needs(previewOption)
      ->option_text("N")
      ->group(preview);

  const std::string sample = "Sample video";
  // May stand without a value, as --preview may; the caller then takes the name from FILE,
  // provided there is exactly one. The ending of the name decides between AVI and SER, also after
  // the parse. The mosaic comes from --bayer, which is why that option does not need this one.
  auto* sampleOption =
      app.add_option("--make-sample", o.SampleFile,
                     "Write a synthetic planetary video to try Vorlisk on: an AVI of 8-bit grey "
                     "(24-bit with --colour, a RAW8 mosaic with --bayer), or for a name ending "
                     "in .ser a 12-bit camera's SER capture (mono, RAW16 with --bayer) with "
                     "frame times and hot pixels")
          ->excludes(previewOption)
          ->excludes(outputDir)
          ->expected(0, 1)
          ->option_text("OUT.avi")
          ->group(sample);
  // The default in the help is read from o at this moment, before anything is parsed, so o must
  // still hold its initial values when AddOptions is called.
  app.add_option("--frames", o.Sample.Frames,
                 "Number of frames, 1 to " + std::to_string(TSampleVideoOptions::MaxFrames) +
                     " (default " + std::to_string(o.Sample.Frames) + ")")
      ->transform(NumberIn({1, TSampleVideoOptions::MaxFrames}))
      ->needs(sampleOption)
      ->option_text("N")
      ->group(sample);
  // One range for both sides. The check and the help text are built from the same constants, so a
  // changed limit shows up in both.
  const auto side = NumberIn({TSampleVideoOptions::MinSide, TSampleVideoOptions::MaxSide});
  const std::string sideRange = std::to_string(TSampleVideoOptions::MinSide) + " to " +
                                std::to_string(TSampleVideoOptions::MaxSide);
  // A scene other than planet brings its own size, but a side given here wins over it: with
  // --scene saturn, whose frame is 800 x 600, --width 1000 gives 1000 x 600.
  app.add_option("--width", o.Sample.Width,
                 "Frame width, " + sideRange + " (default " + std::to_string(o.Sample.Width) + ")")
      ->transform(side)
      ->needs(sampleOption)
      ->option_text("W")
      ->group(sample);
  app.add_option(
         "--height", o.Sample.Height,
         "Frame height, " + sideRange + " (default " + std::to_string(o.Sample.Height) + ")")
      ->transform(side)
      ->needs(sampleOption)
      ->option_text("H")
      ->group(sample);
  // Two spellings of one option, so either sets the same field.
  app.add_flag("--colour,--color", o.Sample.Colour, "Write 24-bit colour frames")
      ->needs(sampleOption)
      ->group(sample);
  app.add_flag("--seeing", o.Sample.Seeing,
               "Make it as bad as a real capture: each frame blurred by its own seeing, hot "
               "pixels, a thin cloud that dims a stretch of frames, and a drift partly out of the "
               "field")
      ->needs(sampleOption)
      ->group(sample);
  // Sets the scene alone. The frame size that goes with it is filled in after the parse, since
  // --width or --height may follow --scene on the command line.
  app.add_option_function<std::string>(
         "--scene",
         [&o](const std::string& text) {
           // ParseScene does both jobs: it stores the scene it recognises and returns false for a
           // name it does not know.
           if (!sample_detail::ParseScene(text, o.Sample.Scene))
             throw CLI::ValidationError("--scene",
                                        "the scene must be planet, dim, jupiter, moon or saturn");
         },
         "Another scene, with seeing, at the capture's full depth (16 bits in SER): 'dim' a "
         "40-pixel dim planet over a sky with a pedestal and a gradient, with a hot column and "
         "faint moons (640 x 480); 'jupiter' a 640-pixel Jupiter (1280 x 960; with --bayer a raw "
         "colour mosaic); 'moon' a full Moon of 1,700 pixels (3840 x 2160); 'saturn' a bright "
         "Saturn whose rings reach near saturation (800 x 600). --width and --height change the "
         "frame")
      ->needs(sampleOption)
      ->option_text("NAME")
      ->group(sample);
  // Limited by the largest side a frame may have and not by this sample's frame, whose size is not
  // settled until the options have been read.
  app.add_option("--planet-radius", o.Sample.PlanetRadius,
                 "The scene's equatorial radius in pixels instead of its own")
      ->transform(NumberIn({1, TSampleVideoOptions::MaxSide, false}))
      ->needs(sampleOption)
      ->option_text("R")
      ->group(sample);
  // The caller refuses a name equal to the sample's, but only after the parse, when the sample's
  // own name may still have to be taken from FILE.
  app.add_option("--truth", o.TruthFile,
                 "Also write what was drawn, as JSON: per frame its index, the true centre x and "
                 "y, the radius, the blur (the seeing's Gaussian sigma in pixels, null without "
                 "--seeing), the brightness (1 under a clear sky), and whether the planet is "
                 "whole in the frame and lost")
      ->needs(sampleOption)
      ->option_text("FILE.json")
      ->group(sample);

  const std::string general = "General";
  // Replaces the help flag that CLI11 adds by itself, so that it appears under General. Asking for
  // help ends the parse with an exception, which the caller turns into the help text and exit
  // status 0.
  app.set_help_flag("-h,--help", "Print this help and exit")->group(general);
  // Ends the parse in the same way; the exception carries this text, and the caller prints it.
  app.set_version_flag("--version", std::string("vorlisk-cli ") + VORLISK_VERSION,
                       "Print the version and exit")
      ->group(general);
}
