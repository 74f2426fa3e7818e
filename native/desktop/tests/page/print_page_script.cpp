// Prints the script the host adds to its page, for the page-side tests in Node.
#include <iostream>

#include "lib/bridge.hpp"

int main() {
  std::cout << ombrix::page_script();
  return 0;
}
