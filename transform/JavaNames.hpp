#pragma once
// Checks of the names a hook is asked for, in the class file's own forms, so
// that a name the JVM would never load under is refused when asked instead
// of waiting for a class that never comes.
#include <string>
#include <string_view>

namespace mg::transform {

// Why `name` is not an internal class name ("a/b/C"); empty when it is one.
std::string classNameProblem(std::string_view name);

// Why `name` is not a method name (<init> and <clinit> are); empty when it is one.
std::string methodNameProblem(std::string_view name);

// Why `descriptor` is not a method descriptor ("(ILa/b/C;)V"); empty when it is one.
std::string methodDescriptorProblem(std::string_view descriptor);

}  // namespace mg::transform
