/*
 * Loads each built DLL into the test process and reads its export names and imported DLL names
 * straight from the mapped image. The tests then check that the agent exports exactly five entry
 * points, that the API library exports only its services table, and that the listed DLLs import
 * nothing beyond the two system DLLs, with the mods exporting nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include "platform/PathText.hpp"

namespace {

using ::testing::ElementsAre;

// Sets keep names sorted, so ElementsAre compares against names listed in sorted order.
struct Surface {
  std::set<std::string> exports;
  std::set<std::string> imports;  // DLL names, lower case
};

// The export and import tables of a DLL, read from its mapped image.
Surface surfaceOf(const char* path) {
  HMODULE module = LoadLibraryExW(mg::pathFromText(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_NE(module, nullptr) << path;
  Surface s;
  // A failed load yields an empty surface; the EXPECT above has already recorded the failure.
  if (module == nullptr) return s;
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  // e_lfanew is the offset of the NT headers from the image base.
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& dirs = nt->OptionalHeader.DataDirectory;
  if (dirs[IMAGE_DIRECTORY_ENTRY_EXPORT].Size != 0) {
    const auto* exp =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dirs[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
    // Each entry is an address relative to the loaded base; only exports with names are collected.
    for (DWORD i = 0; i < exp->NumberOfNames; ++i) s.exports.insert(reinterpret_cast<const char*>(base + names[i]));
  }
  if (dirs[IMAGE_DIRECTORY_ENTRY_IMPORT].Size != 0) {
    // The descriptor array ends with an entry whose Name is zero.
    for (const auto* imp =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dirs[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
         imp->Name != 0; ++imp) {
      std::string name = reinterpret_cast<const char*>(base + imp->Name);
      // Lower-cased so the case-sensitive set comparison below matches however the table spells
      // the name.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      s.imports.insert(name);
    }
  }
  return s;
}

TEST(DllSurface, AgentExportsItsFiveEntryPointsOnly) {
  EXPECT_THAT(
      surfaceOf(MG_AGENT_DLL).exports,
      ElementsAre("Java_kestrune_MarrowgateAgent_nativeAgentInit", "Java_kestrune_MarrowgateAgent_nativeAgentStart",
                  "Java_kestrune_MarrowgateAgent_nativeCleanup", "Java_nativeAgentInit", "Java_nativeAgentStart"));
}

TEST(DllSurface, ApiLibraryExportsTheServicesTableOnly) {
  EXPECT_THAT(surfaceOf(MG_API_DLL).exports, ElementsAre("mg_services"));
}

TEST(DllSurface, ShippedDllsNeedOnlySystemDllsAndModsExportNothing) {
  const std::set<std::string> system{"kernel32.dll", "msvcrt.dll"};
  for (const char* path : {MG_AGENT_DLL, MG_API_DLL, MG_HELLO_MOD, MG_LOGGING_MOD, MG_GAME_HOOKS_MOD}) {
    SCOPED_TRACE(path);
    const Surface s = surfaceOf(path);
    // Passes when the imports are a subset of the system set, including when there are none.
    EXPECT_TRUE(std::includes(system.begin(), system.end(), s.imports.begin(), s.imports.end()))
        << ::testing::PrintToString(s.imports);
    if (std::string_view(path) != MG_AGENT_DLL && std::string_view(path) != MG_API_DLL) {
      EXPECT_THAT(s.exports, ::testing::IsEmpty());
    }
  }
}

}  // namespace
