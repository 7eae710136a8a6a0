// Round trip and entry-call throughput over a folder of classes, first pass
// (cold) and the best of later passes (warm), plus the model's memory per
// class. scripts/bench-classfile runs it beside the ASM harness.
// Usage: mg_classfile_bench FOLDER [PASSES]

#include <marrowgate/classfile/Edits.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace mg::classfile;
namespace fs = std::filesystem;

namespace {
std::vector<std::vector<std::uint8_t>> loadClasses(const fs::path& root) {
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ".class") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<std::uint8_t>> classes;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    classes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return classes;
}

template <typename Pass>
double seconds(Pass pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mg_classfile_bench FOLDER [PASSES]\n");
    return 2;
  }
  const auto classes = loadClasses(argv[1]);
  const int passes = argc > 2 ? std::stoi(argv[2]) : 10;
  std::size_t sink = 0;
  const auto roundtrip = [&] {
    std::vector<std::uint8_t> out;
    for (const auto& bytes : classes) {
      const auto cls = ClassFile::read(bytes);
      out.clear();
      cls.writeTo(out);
      sink += out.size();
    }
  };
  const EntryCall call{"mgprobe/Probe", "hit", "(Ljava/lang/Object;)V"};
  const auto entryCall = [&] {
    std::vector<std::uint8_t> out;
    for (const auto& bytes : classes) {
      auto cls = ClassFile::read(bytes);
      for (std::size_t m = 0; m < cls.methods().size(); ++m) {
        if (cls.methods()[m].access & (access::kAbstract | access::kNative)) continue;
        (void)insertEntryCall(cls, m, call);
      }
      out.clear();
      cls.writeTo(out);
      sink += out.size();
    }
  };
  const double n = static_cast<double>(classes.size());
  const double coldRoundtrip = seconds(roundtrip);
  double warmRoundtrip = 1e9;
  for (int i = 0; i < passes; ++i) warmRoundtrip = std::min(warmRoundtrip, seconds(roundtrip));
  const double coldEntry = seconds(entryCall);
  double warmEntry = 1e9;
  for (int i = 0; i < passes; ++i) warmEntry = std::min(warmEntry, seconds(entryCall));

  std::size_t input = 0, overhead = 0;
  double worst = 0;
  for (const auto& bytes : classes) {
    const auto cls = ClassFile::read(bytes);
    input += bytes.size();
    overhead += cls.overheadBytes();
    worst =
        std::max(worst, static_cast<double>(bytes.size() + cls.overheadBytes()) / static_cast<double>(bytes.size()));
  }
  std::printf("ours classes total %zu\n", classes.size());
  std::printf("ours roundtrip cold %.0f\n", n / coldRoundtrip);
  std::printf("ours roundtrip warm %.0f\n", n / warmRoundtrip);
  std::printf("ours entrycall cold %.0f\n", n / coldEntry);
  std::printf("ours entrycall warm %.0f\n", n / warmEntry);
  std::printf("ours memory total %.2f\n", static_cast<double>(input + overhead) / static_cast<double>(input));
  std::printf("ours memory worst %.2f\n", worst);
  return sink == 0 ? 1 : 0;
}
