#include "support/ImagePeers.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "support/Process.h"

namespace {

// Debian's python3 with its astropy; a python3 earlier in PATH may lack it.
const char* Python() {
  static const bool system =
      RunProcess({"/usr/bin/python3", "-c", "import astropy"}, 60).ExitCode == 0;
  return system ? "/usr/bin/python3" : "python3";
}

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
    if (!std::getline(lines, line)) {
      image.Problem = r.Stderr;
      continue;
    }
    const auto json = nlohmann::json::parse(line);
    const auto& shape = json["shape"];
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
  TPeerImage image;
  const ProcessResult form = RunProcess({"identify", "-format", "%w %h %z %[channels]", path});
  if (form.ExitCode != 0) {
    image.Problem = form.Stderr;
    return image;
  }
  std::istringstream words(form.Stdout);
  std::string channels;
  words >> image.Width >> image.Height >> image.Bits >> channels;
  image.Planes = channels.rfind("gray", 0) == 0 ? 1 : 3;
  const std::string raw = (image.Planes == 1 ? "gray:" : "rgb:") + std::string("-");
  const ProcessResult data =
      RunProcess({"convert", path, "-depth", std::to_string(image.Bits), "-endian", "LSB", raw});
  if (data.ExitCode != 0) {
    image.Problem = data.Stderr;
    return image;
  }
  const std::string& bytes = data.Stdout;
  const std::size_t size = image.Bits > 8 ? 2 : 1;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    const auto low = static_cast<unsigned char>(bytes[at]);
    image.Samples.push_back(size == 1 ? low
                                      : low | static_cast<unsigned char>(bytes[at + 1]) << 8u);
  }
  image.Read = true;
  return image;
}

TSirilRun RunSiril(const std::string& folder, const std::vector<std::string>& commands) {
  const std::string script = folder + "/run.ssf";
  {
    std::ofstream out(script);
    out << "requires 1.0.0\n";
    for (const std::string& command : commands) out << command << "\n";
  }
  const ProcessResult r = RunProcess({"siril-cli", "-d", folder, "-s", script}, 300);
  TSirilRun run;
  run.Output = r.Stdout + r.Stderr;
  run.Finished = r.ExitCode == 0 &&
                 run.Output.find("Script execution finished successfully") != std::string::npos;
  return run;
}
