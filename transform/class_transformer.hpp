#pragma once
#include <string>

#include <jni.h>
#include <jvmti.h>

// The ClassFileLoadHook callback: picks the game's entry classes by name and
// hands their bytes back to the JVM. Called on any class-loading thread.
class ClassTransformer {
 public:
  ClassTransformer() = delete;

  static void JNICALL classFileLoadHook(jvmtiEnv* jvmti_env, JNIEnv* jni_env, jclass class_being_redefined,
                                        jobject loader, const char* name, jobject protection_domain,
                                        jint class_data_len, const unsigned char* class_data, jint* new_class_data_len,
                                        unsigned char** new_class_data);

  // True for an exact (case-sensitive) internal name of a target class.
  static bool shouldTransform(const std::string& name);

  // Copies the class bytes into JVMTI memory and hands them to the JVM as the
  // replacement. On false the output parameters are untouched.
  static bool transformClass(jvmtiEnv* jvmti_env, const unsigned char* class_data, jint class_data_len,
                             unsigned char** new_class_data, jint* new_class_data_len);
};
