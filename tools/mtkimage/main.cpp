// mtkimage: writes a logger memory image built from a script.
//   mtkimage [--pad] SCRIPT|- OUTPUT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "mtkimage/mtkimage.h"

int main(int argc, char** argv) {
  bool pad = false;
  int i = 1;
  // The option counts just as the first argument; further on it is taken as a file name.
  if (i < argc && std::strcmp(argv[i], "--pad") == 0) {
    pad = true;
    ++i;
  }
  // Exactly two arguments must remain after the option: with --pad, argc is 4 and i is 2.
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: mtkimage [--pad] SCRIPT|- OUTPUT\n");
    return 2;
  }
  std::string script;
  if (std::strcmp(argv[i], "-") == 0) {
    // Standard input is read to its end before anything is built.
    script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "mtkimage: cannot read %s\n", argv[i]);
      return 1;
    }
    script.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::vector<uint8_t> image;
  std::string error;
  // The output is opened after the whole script has built, so a bad script leaves an existing file
  // untouched.
  if (!mtkimage::BuildFromScript(script, &image, &error, pad)) {
    std::fprintf(stderr, "mtkimage: %s\n", error.c_str());
    return 1;
  }
  if (!mtkimage::SaveImage(argv[i + 1], image)) {
    std::fprintf(stderr, "mtkimage: cannot write %s\n", argv[i + 1]);
    return 1;
  }
  return 0;
}
