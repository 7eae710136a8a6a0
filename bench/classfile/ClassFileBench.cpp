// Throughput over a folder of classes of the round trip and of each code edit
// (entry call, exit call, entry guard) applied to every method: the first pass
// (cold) and the best of later passes (warm); then the model's memory per
// class, as read and after each edit. scripts/bench-classfile runs it beside
// the ASM harness, one kind per process so that each first pass is cold.
// Usage: mg_classfile_bench FOLDER [PASSES [roundtrip|entrycall|exitcall|entryguard|memory]]

#include <marrowgate/classfile/Edits.hpp>
#include <marrowgate/classfile/ExitCallAndGuard.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace mg::classfile;
namespace fs = std::filesystem;

namespace {
using Classes = std::vector<std::vector<std::uint8_t>>;
using Edit = std::function<void(ClassFile&, std::size_t)>;

Classes loadClasses(const fs::path& root) {
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ".class") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  Classes classes;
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

// Reads each class, applies `edit` to every method with code (none for the
// round trip) and writes the class.
std::size_t pass(const Classes& classes, const Edit& edit) {
  std::size_t sink = 0;
  std::vector<std::uint8_t> out;
  for (const auto& bytes : classes) {
    auto cls = ClassFile::read(bytes);
    if (edit) {
      for (std::size_t m = 0; m < cls.methods().size(); ++m) {
        if (cls.methods()[m].access & (access::kAbstract | access::kNative)) continue;
        edit(cls, m);
      }
    }
    out.clear();
    cls.writeTo(out);
    sink += out.size();
  }
  return sink;
}

// The model's bytes over the class's own, over all classes and at worst.
struct Memory {
  double total = 0, worst = 0;
};

Memory memory(const Classes& classes, const Edit& edit) {
  std::size_t input = 0, model = 0;
  Memory m;
  for (const auto& bytes : classes) {
    auto cls = ClassFile::read(bytes);
    if (edit) {
      for (std::size_t i = 0; i < cls.methods().size(); ++i) edit(cls, i);
    }
    input += bytes.size();
    model += bytes.size() + cls.overheadBytes();
    m.worst =
        std::max(m.worst, static_cast<double>(bytes.size() + cls.overheadBytes()) / static_cast<double>(bytes.size()));
  }
  m.total = static_cast<double>(model) / static_cast<double>(input);
  return m;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mg_classfile_bench FOLDER [PASSES [KIND]]\n");
    return 2;
  }
  const auto classes = loadClasses(argv[1]);
  const int passes = argc > 2 ? std::stoi(argv[2]) : 10;
  const std::string only = argc > 3 ? argv[3] : "";
  const EntryCall call{"mgprobe/Probe", "hit", "(Ljava/lang/Object;)V"};
  const struct {
    const char* kind;
    Edit edit;
  } kinds[] = {
      {"roundtrip", {}},
      {"entrycall", [&](ClassFile& cls, std::size_t m) { (void)insertEntryCall(cls, m, call); }},
      {"exitcall", [](ClassFile& cls, std::size_t m) { (void)insertExitCall(cls, m, "mgprobe/Probe", "exit"); }},
      {"entryguard", [](ClassFile& cls, std::size_t m) { (void)insertEntryGuard(cls, m, "mgprobe/Probe", "off"); }},
  };
  std::size_t sink = 0;
  const double n = static_cast<double>(classes.size());
  if (only.empty() || only == "memory") std::printf("ours classes total %zu\n", classes.size());
  for (const auto& k : kinds) {
    if (!only.empty() && only != k.kind) continue;
    const double cold = seconds([&] { sink += pass(classes, k.edit); });
    double warm = 1e9;
    for (int i = 0; i < passes; ++i) warm = std::min(warm, seconds([&] { sink += pass(classes, k.edit); }));
    std::printf("ours %s cold %.0f\n", k.kind, n / cold);
    std::printf("ours %s warm %.0f\n", k.kind, n / warm);
  }
  for (const auto& k : kinds) {
    if (!only.empty() && only != "memory") break;
    const auto m = memory(classes, k.edit);
    std::printf("ours memory-%s total %.2f\n", k.kind, m.total);
    std::printf("ours memory-%s worst %.2f\n", k.kind, m.worst);
  }
  return sink == 0 && only != "memory" ? 1 : 0;
}
