#include <cstdio>

int main() {
  std::puts("vorlisk: the window is being built; see README.md.");
  return 0;
}
