// mg_check_mod <module> <mod name>...
// Opens a built mod module and checks that its "mgmods" section is visible
// through its own bound symbols and that its records create exactly the named
// mods. Used on modules built outside the Marrowgate tree.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tests/sdk/ModRecords.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: mg_check_mod <module> <mod name>...\n";
    return 2;
  }
  std::vector<std::string> expected(argv + 2, argv + argc);
  std::sort(expected.begin(), expected.end());
  try {
    mg::sdktest::OpenedModule module(argv[1]);
    auto found = module.modNames(mg::mod::Context{});
    if (found != expected) {
      std::cerr << argv[1] << ": records create";
      for (const auto& n : found) std::cerr << " '" << n << "'";
      std::cerr << ", expected";
      for (const auto& n : expected) std::cerr << " '" << n << "'";
      std::cerr << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cout << argv[1] << ": " << expected.size() << " record(s) OK\n";
  return 0;
}
