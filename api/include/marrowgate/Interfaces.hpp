#pragma once
// Interfaces between mods: one mod publishes a table of C function pointers
// under a name and a version, another looks it up by name and the lowest
// version it can use, and calls through it.
//
//   // doorlib's header, shared with the mods that use it:
//   struct DoorsV1 {
//     int32_t (*open)(const char* where);
//   };
//   // in doorlib, from a mod's constructor:
//   static const DoorsV1 kDoors{&openDoor};
//   mg::publishInterface("doorlib/doors", 1, &kDoors);
//   // in a mod that needs doorlib, from its constructor or start():
//   mg::Result<const DoorsV1*> doors = mg::findInterface<DoorsV1>("doorlib/doors", 1);
//
// Rules (docs/dependencies.md says more):
// - A name is 1 to 128 lowercase letters, digits, '-', '_', '.' and '/'; it
//   begins with the publishing mod's declared id and a '/'. The first publish
//   of a name holds it for the whole process; a second is refused, naming the
//   module that holds it.
// - A version is a plain integer. A table only grows at its end, and each
//   growth raises the version, so a finder asking for version N reads the
//   fields of version N and no further; a change that is not an addition is a
//   new name. A lookup finds the table when its version is at least the one
//   asked for.
// - The table lies in the publishing module's static storage: modules stay
//   open until the process ends, mods do not (they are deleted at exit, in
//   the order they were made). Its functions use what the module holds, not
//   a mod object.
// - Only C types cross: each Windows DLL has its own C++ runtime, so no
//   exception, std:: type or ownership passes through a table.
// - Publish from a mod's constructor; look up from a constructor or start().
//   Every constructor runs before any start(), and a module that declares a
//   need on the publisher is made after it.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "marrowgate/Result.hpp"

namespace mg {

namespace detail {
Status publishInterfaceTable(std::string_view name, std::uint32_t version, const void* table);
Result<const void*> findInterfaceTable(std::string_view name, std::uint32_t minVersion);
}  // namespace detail

// Refused with the reason when the name is taken or not a valid name, when
// `table` does not lie in a module's static storage, and when the game's
// loader is too old to have interfaces.
template <class T>
Status publishInterface(std::string_view name, std::uint32_t version, const T* table) {
  static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>,
                "an interface is a plain C struct (of function pointers): only C types cross between mods");
  return detail::publishInterfaceTable(name, version, table);
}

// The table published as `name`, when its version is `minVersion` or later;
// otherwise why not (not published, too old, or a loader too old to have
// interfaces).
template <class T>
Result<const T*> findInterface(std::string_view name, std::uint32_t minVersion) {
  static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>,
                "an interface is a plain C struct (of function pointers): only C types cross between mods");
  Result<const void*> found = detail::findInterfaceTable(name, minVersion);
  if (!found) return Result<const T*>::fail(found.error());
  return Result<const T*>::ok(static_cast<const T*>(*found));
}

}  // namespace mg
