/*
 * Makes a uniquely named folder under the system's temporary directory and deletes its whole tree
 * on destruction. The two free functions read and write whole files, throwing when a file cannot
 * be opened.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlisk-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string holds the real name only after this call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TempDir::~TempDir() {
  // Collects errors without throwing, as an exception leaving a destructor would end the program.
  std::error_code ignored;
  // Tests may have removed write permission from inner folders; give it back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(FPath, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Must come before the increment, which is what opens this folder to descend into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(FPath, ignored);
}

std::vector<std::uint8_t> ReadAllBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}
