// mg_win_exit_burst_host <log base> <count>: logs a burst through the DLL and
// returns from main at once. Windows then ends the DLL's log thread before the
// DLL's static destructors run; the records must reach the file all the same.
#include <windows.h>

#include <cwchar>

extern "C" __declspec(dllimport) int mgWinLogBurst(const wchar_t* base, int count);

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) return 2;
  return mgWinLogBurst(argv[1], static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
}
