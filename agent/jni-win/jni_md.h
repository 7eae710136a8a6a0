/* Machine-dependent JNI types for 64-bit Windows. A JDK for Linux ships only
 * its own variant, so the cross build uses this one with the JDK's jni.h. */
#ifndef MG_JNI_MD_WIN_H
#define MG_JNI_MD_WIN_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint; /* 32 bits on Windows (LLP64) */
typedef long long jlong;
typedef signed char jbyte;

#endif
