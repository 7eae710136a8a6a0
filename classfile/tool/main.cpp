/*
 * Runs the command-line tool: the first argument picks a command, and the remaining arguments go
 * to that command's run function only when their count fits it. Any other input prints the usage
 * text to stderr and returns kExitUsage. An exception thrown by a command is reported on stderr
 * and returns kExitFailed.
 */
#include "Commands.hpp"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {
constexpr const char* kUsage =
    "usage: marrowgate-classfile roundtrip PATH...\n"
    "       marrowgate-classfile entry-call IN OUT OWNER.NAME:DESC   (DESC is ()V or (Ljava/lang/Object;)V)\n"
    "       marrowgate-classfile exit-call IN OUT OWNER.NAME         (every return value through a static method)\n"
    "       marrowgate-classfile entry-guard IN OUT OWNER.FIELD      (if the static boolean is set, return zero)\n"
    "       marrowgate-classfile dump CLASS\n"
    "PATH and IN: class files, jars or folders; class names are internal (a/b/C).\n";
}  // namespace

int main(int argc, char** argv) {
  using namespace mg::classfile::tool;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string_view command = argv[1];
  // The arguments after the command; empty when only the command was given.
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "roundtrip" && !args.empty()) return runRoundtrip(args);
    if (command == "entry-call" && args.size() == 3) return runEntryCall(args);
    if (command == "exit-call" && args.size() == 3) return runExitCall(args);
    if (command == "entry-guard" && args.size() == 3) return runEntryGuard(args);
    if (command == "dump" && args.size() == 1) return runDump(args);
    // Help is accepted whatever follows it and goes to stdout.
    if (command == "--help" || command == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "marrowgate-classfile: %s\n", e.what());
    return kExitFailed;
  }
  // Reached for an unknown command or a known one with the wrong number of arguments.
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
