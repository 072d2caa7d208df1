/*
 * Has other programs read or process image files, so that tests can compare results with theirs.
 * Astropy and ImageMagick readers return one TPeerImage per path, in the order of the paths, with
 * either its samples or a Problem. Siril runs a script of commands and returns its output and
 * whether it finished. The Have functions probe for each tool by running it.
 */
#include "support/ImagePeers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/Process.h"

namespace {

// Debian's python3 with its astropy; a python3 earlier in PATH may lack it.
const char* Python() {
  // Static, so the probe starts a Python process only on the first call.
  static const bool system =
      RunProcess({"/usr/bin/python3", "-c", "import astropy"}, 60).ExitCode == 0;
  return system ? "/usr/bin/python3" : "python3";
}

// Prints one line of JSON per path, in order, which is how the reader below matches lines to
// images.
constexpr char kReadFits[] = R"(
import json, sys
import numpy as np
from astropy.io import fits
from astropy.time import Time
for path in sys.argv[1:]:
    with fits.open(path) as hdus:
        hdu = hdus[0]
        data = hdu.data
        keys = {k: str(hdu.header[k]) for k in ("BITPIX", "NAXIS", "BZERO", "DATE-OBS", "BAYERPAT", "ROWORDER") if k in hdu.header}
        if "DATE-OBS" in keys:
            parsed = Time(keys["DATE-OBS"], scale="utc", precision=6)
            keys["DATE-OBS parsed"] = parsed.isot
        print(json.dumps({"shape": list(data.shape), "dtype": str(data.dtype), "keys": keys,
                          "samples": np.asarray(data).reshape(-1).tolist()}))
)";

}  // namespace

bool HaveAstropy() {
  return RunProcess({Python(), "-c", "import astropy, numpy"}, 60).ExitCode == 0;
}

bool HaveImageMagick() {
  return RunProcess({"identify", "-version"}, 30).ExitCode == 0 &&
         RunProcess({"convert", "-version"}, 30).ExitCode == 0;
}

bool HaveSiril() {
  return RunProcess({"siril-cli", "--version"}, 60).ExitCode == 0;
}

std::vector<TPeerImage> ReadFitsWithAstropy(const std::vector<std::string>& paths) {
  std::vector<std::string> argv = {Python(), "-c", kReadFits};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const ProcessResult r = RunProcess(argv);
  std::vector<TPeerImage> images(paths.size());
  std::istringstream lines(r.Stdout);
  for (TPeerImage& image : images) {
    std::string line;
    // An exception ends the script at the file that raised it, so that image and those after it
    // find no line and get the error output.
    if (!std::getline(lines, line)) {
      image.Problem = r.Stderr;
      continue;
    }
    const auto json = nlohmann::json::parse(line);
    const auto& shape = json["shape"];
    // The shape has the slowest axis first: (3, 20, 30) is 3 planes of 20 rows and 30 columns,
    // (20, 30) a single plane. Height and width are therefore taken from the end.
    image.Planes = shape.size() == 3 ? shape[0].get<int>() : 1;
    image.Height = shape[shape.size() - 2].get<int>();
    image.Width = shape[shape.size() - 1].get<int>();
    for (const auto& [key, value] : json["keys"].items())
      image.Keys[key] = value.get<std::string>();
    image.Bits = std::stoi(image.Keys["BITPIX"]);
    image.Samples = json["samples"].get<std::vector<unsigned>>();
    image.Keys["dtype"] = json["dtype"].get<std::string>();
    image.Read = true;
  }
  return images;
}

TPeerImage ReadFitsWithAstropy(const std::string& path) {
  return ReadFitsWithAstropy(std::vector<std::string>{path}).front();
}

TPeerImage ReadWithImageMagick(const std::string& path) {
  return ReadWithImageMagick(std::vector<std::string>{path}).front();
}

std::vector<TPeerImage> ReadWithImageMagick(const std::vector<std::string>& paths) {
  std::vector<TPeerImage> images(paths.size());
  std::vector<std::string> identify = {"identify", "-format", "%w %h %z %[channels]\\n"};
  identify.insert(identify.end(), paths.begin(), paths.end());
  const ProcessResult form = RunProcess(identify);
  std::istringstream lines(form.Stdout);
  std::vector<std::string> forms(paths.size());
  for (std::string& line : forms) std::getline(lines, line);
  // An empty last form means fewer lines than files, and then no line can be trusted to belong to
  // its path, so the whole batch fails. Testing for no forms first keeps back() valid and returns
  // an empty result for no paths.
  if (form.ExitCode != 0 || forms.empty() || forms.back().empty()) {
    for (TPeerImage& image : images) image.Problem = form.Stderr;
    return images;
  }
  for (std::size_t k = 0; k < paths.size(); ++k) {
    std::istringstream words(forms[k]);
    std::string channels;
    words >> images[k].Width >> images[k].Height >> images[k].Bits >> channels;
    images[k].Planes = channels.rfind("gray", 0) == 0 ? 1 : 3;
  }
  // Files of one form come out of one convert, one after the other; others each on their own.
  const bool oneForm = std::all_of(forms.begin(), forms.end(),
                                   [&](const std::string& f) { return f == forms.front(); });
  if (!oneForm && paths.size() > 1) {
    // A single path never gets here again, so the recursion is one level deep.
    for (std::size_t k = 0; k < paths.size(); ++k) images[k] = ReadWithImageMagick(paths[k]);
    return images;
  }
  const TPeerImage& first = images.front();
  std::vector<std::string> convert = {"convert"};
  convert.insert(convert.end(), paths.begin(), paths.end());
  // Colour samples come interleaved, red, green, blue for each pixel, whereas the FITS reader
  // returns whole planes one after another.
  const std::string raw = first.Planes == 1 ? "gray:-" : "rgb:-";
  convert.insert(convert.end(), {"-depth", std::to_string(first.Bits), "-endian", "LSB", raw});
  const ProcessResult data = RunProcess(convert);
  const std::size_t size = first.Bits > 8 ? 2 : 1;
  const std::size_t each = static_cast<std::size_t>(first.Width) * first.Height * first.Planes;
  // The raw stream has no marks between images, so only the exact total shows that it can be
  // divided evenly.
  if (data.ExitCode != 0 || data.Stdout.size() != each * size * paths.size()) {
    for (TPeerImage& image : images) image.Problem = "convert: " + data.Stderr;
    return images;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.Stdout.data());
  for (TPeerImage& image : images) {
    // The pointer runs on from one image to the next. Two-byte samples are low byte first, as
    // asked of convert: 34 12 gives 0x1234.
    for (std::size_t k = 0; k < each; ++k, bytes += size)
      image.Samples.push_back(size == 1 ? bytes[0] : bytes[0] | bytes[1] << 8u);
    image.Read = true;
  }
  return images;
}

TSirilRun RunSiril(const std::string& folder, const std::vector<std::string>& commands) {
  const std::string script = folder + "/run.ssf";
  {
    // The inner block closes the stream, so the script is fully written before Siril opens it.
    std::ofstream out(script);
    out << "requires 1.0.0\n";
    for (const std::string& command : commands) out << command << "\n";
  }
  const ProcessResult r = RunProcess({"siril-cli", "-d", folder, "-s", script}, 300);
  TSirilRun run;
  run.Output = r.Stdout + r.Stderr;
  // Both signs are required: an exit code of 0 and the closing message, looked for in both output
  // streams.
  run.Finished = r.ExitCode == 0 &&
                 run.Output.find("Script execution finished successfully") != std::string::npos;
  return run;
}
