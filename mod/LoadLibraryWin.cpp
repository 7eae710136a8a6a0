#include <windows.h>

#include <string>
#include <utility>

#include "mod/LoadLibrary.hpp"
#include "mod/PathText.hpp"

namespace mg::mod {

namespace {

// Longest path the wide loader calls take, terminator included.
constexpr unsigned long long kMaxPathUnits = 0x8000;
constexpr unsigned long long kMalformed = ~0ull;

// Why the last call failed on this thread: a refusal decided here, or the
// system's error code.
thread_local std::string t_refusal;
thread_local DWORD t_error = 0;

void clearError() {
  t_refusal.clear();
  t_error = 0;
}

bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", n);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  std::string result = utf8FromUtf16(message);
  if (result.empty()) result = "system error";
  return result + " (error " + std::to_string(code) + ")";
}

}  // namespace

unsigned long long wtf8_length_as_utf16(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  unsigned long long units = 0;
  for (;;) {
    const unsigned char lead = *p++;
    if (lead == 0) return units + 1;
    if (lead < 0x80) {
      ++units;
      continue;
    }
    int trailing;
    if (lead <= 0xC1) return kMalformed;  // a stray continuation or an overlong two-byte form
    if (lead <= 0xDF) {
      trailing = 1;
    } else if (lead <= 0xEF) {
      trailing = 2;
    } else if (lead <= 0xF4) {
      trailing = 3;
    } else {
      return kMalformed;
    }
    unsigned char c[3];
    for (int i = 0; i < trailing; ++i) {
      c[i] = *p++;
      // The terminator is no continuation byte either, so a cut-off sequence
      // stops here without reading past it.
      if (!isContinuation(c[i])) return kMalformed;
    }
    if (trailing == 3) {
      const unsigned long cp = (static_cast<unsigned long>(lead & 0x07) << 18) |
                               (static_cast<unsigned long>(c[0] & 0x3F) << 12) |
                               (static_cast<unsigned long>(c[1] & 0x3F) << 6) | (c[2] & 0x3F);
      if (cp > 0x10FFFF) return kMalformed;
      units += cp >= 0x10000 ? 2 : 1;
    } else {
      ++units;
    }
  }
}

void wtf8_to_utf16(const char* text, wchar_t* out, unsigned long long /*capacity*/) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    const unsigned char lead = *p++;
    if (lead < 0x80) {
      *out++ = lead;
      if (lead == 0) return;
    } else if (lead <= 0xDF) {
      *out++ = static_cast<wchar_t>(((lead & 0x1F) << 6) | (p[0] & 0x3F));
      p += 1;
    } else if (lead <= 0xEF) {
      *out++ = static_cast<wchar_t>(((lead & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else {
      const unsigned long cp = (static_cast<unsigned long>(lead & 0x07) << 18) |
                               (static_cast<unsigned long>(p[0] & 0x3F) << 12) |
                               (static_cast<unsigned long>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
      if (cp < 0x10000) {
        *out++ = static_cast<wchar_t>(cp);
      } else {
        *out++ = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        *out++ = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      }
    }
  }
}

void* LoadModLibrary(const std::string& path, bool /*global: every DLL's exports are visible anyway*/) {
  clearError();
  // A NUL would cut the path short and open some other file.
  if (path.find('\0') != std::string::npos) {
    t_refusal = "module path contains a NUL byte";
    return nullptr;
  }
  const unsigned long long units = wtf8_length_as_utf16(path.c_str());
  if (units == kMalformed) {
    t_refusal = "module path is not valid UTF-8";
    return nullptr;
  }
  if (units > kMaxPathUnits) {
    t_refusal = "module path is longer than 32767 UTF-16 units";
    return nullptr;
  }
  wchar_t wide[kMaxPathUnits];
  wtf8_to_utf16(path.c_str(), wide, units);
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
