# JNI and JVMTI headers of the installed JDK (the agent never links to libjvm:
# the JVM that loads it provides every function through its tables).
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
if(NOT DEFINED JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  file(REAL_PATH "${Java_JAVAC_EXECUTABLE}" _mg_javac)
  cmake_path(GET _mg_javac PARENT_PATH _mg_java_bin)
  cmake_path(GET _mg_java_bin PARENT_PATH JAVA_HOME)
endif()
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The build machine's JDK provides jni.h and jvmti.h; the Windows types come
  # from our own jni_md.h (a Linux JDK has only the Linux one).
  if(NOT JAVA_HOME)
    set(JAVA_HOME "$ENV{JAVA_HOME}")
  endif()
  find_path(MG_JDK_INCLUDE_DIR jvmti.h PATHS "${JAVA_HOME}/include" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(JNI_INCLUDE_DIRS "${MG_JDK_INCLUDE_DIR}" "${PROJECT_SOURCE_DIR}/agent/jni-win")
else()
  find_package(JNI REQUIRED COMPONENTS JVM)
endif()
add_library(mg_jni_headers INTERFACE)
target_include_directories(mg_jni_headers SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})

# JVMTI_VERSION_21 is an enumerator (not a macro) that only JDK 21+ headers
# declare, so the preprocessor cannot see it; probe it once here.
include(CheckCXXSourceCompiles)
if(NOT "${JNI_INCLUDE_DIRS}" STREQUAL "${MG_JVMTI_PROBED_INCLUDES}")
  unset(MG_JVMTI_HEADER_HAS_VERSION_21 CACHE)
  set(MG_JVMTI_PROBED_INCLUDES "${JNI_INCLUDE_DIRS}" CACHE INTERNAL "")
endif()
set(CMAKE_REQUIRED_INCLUDES ${JNI_INCLUDE_DIRS})
check_cxx_source_compiles([[
#include <jvmti.h>
static_assert(JVMTI_VERSION_21 != 0);
int main() { return 0; }
]] MG_JVMTI_HEADER_HAS_VERSION_21)
unset(CMAKE_REQUIRED_INCLUDES)
if(MG_JVMTI_HEADER_HAS_VERSION_21)
  target_compile_definitions(mg_jni_headers INTERFACE MG_JVMTI_HEADER_HAS_VERSION_21=1)
endif()
