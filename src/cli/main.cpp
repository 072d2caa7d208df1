#include <cstdio>

int main() {
  std::puts("vorlisk-cli: centres and crops planetary videos (the batch run is being built).");
  return 0;
}
