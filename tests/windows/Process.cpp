/*
 * Starts a program whose output goes to a file, waits a bounded time for it to end, and reports
 * how it ended and what it wrote. The child inherits a file handle that serves as both its
 * standard output and standard error. The parent reads the output back from that file by path only
 * after the child has ended or been killed.
 */
#include "tests/windows/Process.hpp"

#include <windows.h>

#include <stdexcept>

#include "tests/support/TempDir.hpp"

namespace mg::test {

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                         const std::filesystem::path& outputFile) {
  // The program path and each argument are wrapped in double quotes, so a path or argument with
  // spaces stays a single argument.
  std::wstring commandLine = L"\"" + program.native() + L"\"";
  for (const auto& arg : args) commandLine += L" \"" + arg + L"\"";

  // The handle must be inheritable, and CreateProcessW below passes TRUE for inheritance, so that
  // the child gets its own copy of it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create the output file");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The parent closes its copy as soon as the child exists. The child keeps its inherited copy,
  // and the file is later reopened by its path.
  CloseHandle(out);
  if (!started) throw std::runtime_error("cannot start the program");

  ProcessResult result;
  // 120000 ms is the two-minute bound.
  result.exited = WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0;
  if (!result.exited) {
    // After TerminateProcess, waiting again lets the process really end, so GetExitCodeProcess
    // reads the final code 99 and not a still-running status.
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.output = readFile(outputFile);
  return result;
}

}  // namespace mg::test
