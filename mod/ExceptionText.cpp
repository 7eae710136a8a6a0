/*
 * Describes the exception being handled: rethrowing it reaches what() of a std::exception, and any
 * other type is named by its type name, demangled where possible.
 */
#include "mod/ExceptionText.hpp"

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>

namespace mg::mod {

std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "an exception that is not a std::exception";
  int status = 0;
  // The demangled text is allocated with malloc and freed by the deleter; a nonzero status falls
  // back to the mangled name.
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                       &std::free);
  return std::string("an exception of type ") + (status == 0 && readable ? readable.get() : type->name()) +
         " (not a std::exception)";
}

}  // namespace mg::mod
