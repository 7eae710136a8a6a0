# JNI and JVMTI headers of the installed JDK (the agent never links to libjvm:
# the JVM that loads it provides every function through its tables).
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
if(NOT DEFINED JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  file(REAL_PATH "${Java_JAVAC_EXECUTABLE}" _mg_javac)
  cmake_path(GET _mg_javac PARENT_PATH _mg_java_bin)
  cmake_path(GET _mg_java_bin PARENT_PATH JAVA_HOME)
endif()
find_package(JNI REQUIRED COMPONENTS JVM)
add_library(mg_jni_headers INTERFACE)
target_include_directories(mg_jni_headers SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})
