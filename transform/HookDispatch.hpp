#pragma once
// A hooked call reaching its mods' hooks: the bodies of the dispatch
// class's natives. A call takes no lock, writes nothing another thread
// writes and allocates nothing unless a hook changed a value; reasons are
// built only when something failed.
#include <vector>

#include <jni.h>

#include "marrowgate/Services.hpp"

namespace mg::transform {

// The call natives: the site's entry hooks or call redirects, in order.
// `wire` holds the values as the native got them: the longs, then the
// doubles, then the references. Answers kGoOn, kGoOnReplaced or kHandled
// (HookCode.hpp).
jint runCallSite(JNIEnv* env, jint site, jobject receiver, const HookValue* wire);
// The call natives, one per shape: shape = longs * 49 + doubles * 7 +
// references, each count at most kDirectPerKind.
std::vector<void*> callNatives();
jint JNICALL wideCallNative(JNIEnv* env, jclass, jint site, jobject receiver, jlongArray longs, jdoubleArray doubles,
                            jobjectArray objects);

// What the hooked code fetches after kGoOnReplaced or kHandled, on the same
// thread.
jlong JNICALL replacedLong(JNIEnv*, jclass, jint index);
jdouble JNICALL replacedDouble(JNIEnv*, jclass, jint index);
jobject JNICALL replacedObject(JNIEnv* env, jclass, jint index);
jlong JNICALL resultLong(JNIEnv*, jclass);
jdouble JNICALL resultDouble(JNIEnv*, jclass);
jobject JNICALL resultObject(JNIEnv* env, jclass);
jboolean JNICALL wasHandled(JNIEnv*, jclass);

// The exit natives: the site's exit hooks, each seeing the value the one
// before it left.
jlong JNICALL exitLong(JNIEnv* env, jclass, jlong value, jobject receiver, jint site);
jdouble JNICALL exitDouble(JNIEnv* env, jclass, jdouble value, jobject receiver, jint site);
jobject JNICALL exitObject(JNIEnv* env, jclass, jobject value, jobject receiver, jint site);
void JNICALL exitVoid(JNIEnv* env, jclass, jobject receiver, jint site);

}  // namespace mg::transform
