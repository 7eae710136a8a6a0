#include <windows.h>

#include <string>
#include <utility>

#include "mod/LoadLibrary.hpp"
#include "platform/WideText.hpp"
#include "platform/Wtf8.hpp"

namespace mg::mod {

namespace {

// Longest path the wide loader calls take, terminator included.
constexpr unsigned long long kMaxPathUnits = 0x8000;

// Why the last call failed on this thread: a refusal decided here, or the
// system's error code.
thread_local std::string t_refusal;
thread_local DWORD t_error = 0;

void clearError() {
  t_refusal.clear();
  t_error = 0;
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", n);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  std::string result = platform::wtf8FromWide(message);
  if (result.empty()) result = "system error";
  return result + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* LoadModLibrary(const std::string& path, bool /*global: every DLL's exports are visible anyway*/) {
  clearError();
  // A NUL would cut the path short and open some other file.
  if (path.find('\0') != std::string::npos) {
    t_refusal = "module path contains a NUL byte";
    return nullptr;
  }
  const unsigned long long units = platform::wtf8LengthAsUtf16(path.c_str());
  if (units == platform::kMalformedWtf8) {
    t_refusal = "module path is not valid UTF-8";
    return nullptr;
  }
  if (units > kMaxPathUnits) {
    t_refusal = "module path is longer than 32767 UTF-16 units";
    return nullptr;
  }
  wchar_t wide[kMaxPathUnits];
  platform::wtf8ToUtf16(path.c_str(), reinterpret_cast<char16_t*>(wide));
  // Dependencies of a module given by full path are looked for beside it first.
  HMODULE module = LoadLibraryExW(wide, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) t_error = GetLastError();
  return reinterpret_cast<void*>(module);
}

void* LoadModSymbol(void* handle, const std::string& name) {
  clearError();
  if (handle == nullptr) {
    t_refusal = "no module handle";
    return nullptr;
  }
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name.c_str());
  if (address == nullptr) {
    t_error = GetLastError();
    t_refusal = name;  // the system's text does not say which symbol
  }
  return reinterpret_cast<void*>(address);
}

bool CloseModLibrary(void* handle) {
  clearError();
  if (handle == nullptr) {
    t_refusal = "no module handle";
    return false;
  }
  if (FreeLibrary(static_cast<HMODULE>(handle)) != 0) return true;
  t_error = GetLastError();
  return false;
}

std::string LastModLibraryError() {
  std::string refusal = std::exchange(t_refusal, {});
  const DWORD code = std::exchange(t_error, 0);
  if (code == 0) return refusal;
  std::string message = systemMessage(code);
  return refusal.empty() ? message : refusal + ": " + message;
}

}  // namespace mg::mod
