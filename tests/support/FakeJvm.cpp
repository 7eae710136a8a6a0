/*
 * Implements a fake JVM for tests. One FakeJvm owns a JNI function table, a JavaVM invoke table
 * and a JVMTI table. Each table is first filled with per-slot traps that abort, then partly
 * overwritten with the Slots functions. Every object reference handed out is the address of an
 * Object kept in objects_ and indexed in objectIndex_, so a fake can tell a stray, deleted or
 * wrongly typed reference and report it through ADD_FAILURE. Fakes and accessors lock mutex_.
 * Class-file-load and class-prepare callbacks run with it released, so they can call back into the
 * fake.
 */
#include "tests/support/FakeJvm.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace mg::test {
namespace {

// Selects the table a trap belongs to, and with it the wording and numbering of its message.
enum class Table { Jni, Invoke, Jvmti };

// One distinct trap per slot, so the report can say which slot was called.
// The numbers match the documentation of each table: the JNI function table
// counts from 0, jvmti.h numbers its functions from 1.
template <Table T, std::size_t Index>
void JNICALL trapSlot() {
  if constexpr (T == Table::Jni) {
    std::fprintf(stderr, "FakeJvm: JNIEnv function table slot %zu has no fake\n", Index);
  } else if constexpr (T == Table::Invoke) {
    std::fprintf(stderr, "FakeJvm: JavaVM function table slot %zu has no fake\n", Index);
  } else {
    // Index counts from 0 in the table, so slot 4 is reported as jvmti.h's function 5.
    std::fprintf(stderr, "FakeJvm: jvmtiEnv function %zu (as numbered in jvmti.h) has no fake\n", Index + 1);
  }
  // Flushes before abort, because abort does not flush stdio streams.
  std::fflush(stderr);
  std::abort();
}

// Builds an array of trapSlot<T, I> for every index and copies it over the whole table, so any
// slot not later replaced aborts with its own number.
template <Table T, typename FunctionTable, std::size_t... I>
void fillWithTraps(FunctionTable& table, std::index_sequence<I...>) {
  using Trap = void(JNICALL*)();
  // These checks tie the copy to the table's exact size: the table must consist only of
  // pointer-sized slots.
  static_assert(sizeof(Trap) == sizeof(void*));
  static_assert(sizeof(FunctionTable) == sizeof...(I) * sizeof(void*));
  const Trap traps[] = {&trapSlot<T, I>...};
  // memcpy rather than member assignment, since the slots have many different function types.
  std::memcpy(static_cast<void*>(&table), traps, sizeof traps);
}

template <Table T, typename FunctionTable>
void fillWithTraps(FunctionTable& table) {
  // The slot count is the table size over a pointer size: a 240-byte table on a 64-bit build gives
  // indices 0 to 29.
  fillWithTraps<T>(table, std::make_index_sequence<sizeof(FunctionTable) / sizeof(void*)>{});
}

// Tells a JVMTI request from a JNI one by the interface-type bits of the version GetEnv was asked
// for.
bool isJvmtiVersion(jint version) {
  return (version & JVMTI_VERSION_MASK_INTERFACE_TYPE) == JVMTI_VERSION_INTERFACE_JVMTI;
}

// Extracts the major version field, so JvmtiOffer::Jdk17 can refuse a request for a newer JVMTI.
jint majorVersion(jint version) { return (version & JVMTI_VERSION_MASK_MAJOR) >> JVMTI_VERSION_SHIFT_MAJOR; }

// A Java string's UTF-16 units from the test's text, read as UTF-8 that may
// hold surrogates in their 3-byte form (so a test can give a lone surrogate).
// Bytes that start no sequence become U+FFFD.
std::u16string unitsOf(const std::string& text) {
  std::u16string units;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A continuation byte or any other lead gives 0.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A lead with no length, or a sequence running past the end, yields one U+FFFD and advances by
    // a single byte, so the following bytes are still read.
    if (n == 0 || i + n > text.size()) {
      units += u'\uFFFD';
      ++i;
      continue;
    }
    // The lead contributes its low 5, 4 or 3 bits. Continuation bytes are not checked; only their
    // low 6 bits are used.
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // Above the BMP the code point is split into a pair: U+1F600 gives 0xDC00-range partner after
    // 0xD83D, that is 0xD83D then 0xDE00.
    if (c >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
    i += n;
  }
  return units;
}

// What a real JVM's GetStringUTFChars gives: every unit on its own (a
// surrogate pair as two 3-byte sequences), NUL as two bytes.
std::string modifiedUtf8Of(const std::u16string& units) {
  std::string out;
  for (char16_t u : units) {
    // NUL is excluded here so it falls to the two-byte branch, giving C0 80, and a Java NUL never
    // ends the C string early.
    if (u != 0 && u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace

// One record per reference. A second reference to the same thing is its own Object, so it can be
// deleted and checked on its own; identity links it back to the first.
struct FakeJvm::Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  // Cleared by a Delete*Ref fake. The Object stays in objects_, so a later use is reported instead
  // of reading freed memory.
  bool live = true;
  bool fromCode = false;                             // a local reference the code under test obtained
  Ref ref = Ref::Local;                              // a reference the test made counts as local
  const Object* identity = nullptr;                  // what it refers to, when another reference made it; else itself
  std::vector<std::optional<std::string>> elements;  // Array
  // String: characters as given; Class: name; Module: name, empty when
  // unnamed; Throwable: class name
  std::string text;
  std::string message;             // Throwable
  std::u16string units;            // String: its UTF-16 units
  jsize index = -1;                // String: element it was read from
  const Object* loader = nullptr;  // Class, unnamed Module: the loader's identity, null for the boot loader

  // The Object this reference stands for. IsSameObject, class identity and loader comparisons go
  // through it.
  const Object* self() const { return identity != nullptr ? identity : this; }
};

namespace {

// The one method the fake's objects have.
struct FakeMethod {
  // Only the address of g_toString matters: GetMethodID returns it as the jmethodID, and
  // CallObjectMethod compares against it.
  const char* name;
} g_toString{"toString"};

// The package is everything before the last slash, so java/lang/String gives java/lang. A name
// with no slash gives the empty string.
std::string packageOf(const std::string& className) {
  const auto slash = className.rfind('/');
  return slash == std::string::npos ? std::string() : className.substr(0, slash);
}

}  // namespace

// The fake functions. Each finds its FakeJvm through the environment pointer.
struct FakeJvm::Slots {
  // The env pointers handed out are the env members of the holders, so casting back reaches the
  // holder and its owner.
  static FakeJvm& of(JNIEnv* env) { return *reinterpret_cast<JniHolder*>(env)->owner; }
  static FakeJvm& of(JavaVM* vm) { return *reinterpret_cast<VmHolder*>(vm)->owner; }
  static FakeJvm& of(jvmtiEnv* env) { return *reinterpret_cast<JvmtiHolder*>(env)->owner; }

  // ---- JNIEnv ----

  static jsize JNICALL getArrayLength(JNIEnv* env, jarray array) {
    FakeJvm& f = of(env);
    // Most JNI fakes follow this order: find the FakeJvm, lock, report a call made with an
    // exception pending, then check that the reference is live and of the right kind.
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetArrayLength");
    Object* a = f.findLive_(array, Kind::Array, "GetArrayLength");
    // A bad reference has already been reported; returning 0 lets the caller continue.
    return a == nullptr ? 0 : static_cast<jsize>(a->elements.size());
  }

  static jobject JNICALL getObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetObjectArrayElement");
    Object* a = f.findLive_(array, Kind::Array, "GetObjectArrayElement");
    if (a == nullptr) return nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= a->elements.size()) {
      ADD_FAILURE() << "GetObjectArrayElement: index " << index << " outside an array of length " << a->elements.size();
      // Leaves an exception pending without a Thrown record, so ExceptionCheck sees it and
      // ExceptionOccurred reports a plain Throwable.
      f.pending_ = true;  // ArrayIndexOutOfBoundsException
      return nullptr;
    }
    const auto& element = a->elements[static_cast<std::size_t>(index)];
    // A null element gives a null jstring, as a null Java array element would.
    if (!element) return nullptr;
    // Each read makes a fresh String and local reference, so reading one element twice leaves two
    // references to delete.
    auto s = std::make_unique<Object>(Kind::String);
    s->text = *element;
    s->units = unitsOf(*element);
    // Remembers the source element, so failUtfCharsAt can target strings read from it.
    s->index = index;
    return f.newLocalRef_(std::move(s));
  }

  static const char* JNICALL getStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetStringUTFChars");
    Object* s = f.findLive_(string, Kind::String, "GetStringUTFChars");
    if (s == nullptr) return nullptr;
    // For a test-chosen element the read fails: null is returned with an exception pending.
    if (f.failUtfAt_.contains(s->index)) {
      f.pending_ = true;  // OutOfMemoryError
      return nullptr;
    }
    const std::string text = modifiedUtf8Of(s->units);
    // Text plus terminator, kept in utfChars_ under its address until released; heldUtfChars shows
    // buffers the code never released.
    auto chars = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(chars.get(), text.c_str(), text.size() + 1);
    const char* result = chars.get();
    f.utfChars_.emplace(result, std::make_pair(string, std::move(chars)));
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    return result;
  }

  static void JNICALL releaseStringUTFChars(JNIEnv* env, jstring string, const char* chars) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Lookup by address catches both a double release and a pointer the fake never gave. Releasing
    // does not check for a pending exception.
    auto it = f.utfChars_.find(chars);
    if (it == f.utfChars_.end()) {
      ADD_FAILURE() << "ReleaseStringUTFChars: characters not held (never obtained or already released)";
      return;
    }
    // A mismatched string is reported, but the buffer is still released.
    if (it->second.first != string) {
      ADD_FAILURE() << "ReleaseStringUTFChars: characters released against another string";
    }
    f.utfChars_.erase(it);
  }

  static jsize JNICALL getStringLength(JNIEnv* env, jstring string) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetStringLength");
    Object* s = f.findLive_(string, Kind::String, "GetStringLength");
    // Counted in UTF-16 units, so a character outside the BMP counts 2.
    return s == nullptr ? 0 : static_cast<jsize>(s->units.size());
  }

  static const jchar* JNICALL getStringChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetStringChars");
    Object* s = f.findLive_(string, Kind::String, "GetStringChars");
    if (s == nullptr) return nullptr;
    if (f.failUtfAt_.contains(s->index)) {
      f.pending_ = true;  // OutOfMemoryError
      return nullptr;
    }
    // Not terminated, as the JVM does not promise it.
    auto chars = std::make_unique<jchar[]>(std::max<std::size_t>(s->units.size(), 1));
    std::copy(s->units.begin(), s->units.end(), chars.get());
    const jchar* result = chars.get();
    f.stringChars_.emplace(result, std::make_pair(string, std::move(chars)));
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    return result;
  }

  static void JNICALL releaseStringChars(JNIEnv* env, jstring string, const jchar* chars) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    auto it = f.stringChars_.find(chars);
    if (it == f.stringChars_.end()) {
      ADD_FAILURE() << "ReleaseStringChars: characters not held (never obtained or already released)";
      return;
    }
    if (it->second.first != string) {
      ADD_FAILURE() << "ReleaseStringChars: characters released against another string";
    }
    f.stringChars_.erase(it);
  }

  static void JNICALL deleteLocalRef(JNIEnv* env, jobject ref) { deleteRef(env, ref, Ref::Local, "DeleteLocalRef"); }

  static jint JNICALL getJavaVM(JNIEnv* env, JavaVM** vm) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetJavaVM");
    // Otherwise the configured result decides: anything but JNI_OK nulls the out-parameter and
    // returns that code.
    if (vm == nullptr) return JNI_ERR;
    *vm = f.getJavaVmResult_ == JNI_OK ? &f.vm_.vm : nullptr;
    return f.getJavaVmResult_;
  }

  static jboolean JNICALL exceptionCheck(JNIEnv* env) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // No pending-exception report here, since this is the call code uses to check for one.
    return f.pending_ ? JNI_TRUE : JNI_FALSE;
  }

  static void JNICALL exceptionClear(JNIEnv* env) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Clears the current throwable as well, so a later ExceptionOccurred gives null; thrown_ keeps
    // its history.
    f.pending_ = false;
    f.pendingThrown_.reset();
  }

  // Every name is found, as a class of the boot loader (the fake knows no
  // caller whose loader it would use).
  static jclass JNICALL findClass(JNIEnv* env, const char* name) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("FindClass");
    // A null name is taken as the empty name rather than reported.
    return f.classRef_(name == nullptr ? "" : name, nullptr);
  }

  static jint JNICALL throwNew(JNIEnv* env, jclass cls, const char* message) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    Object* c = f.findLive_(cls, Kind::Class, "ThrowNew");
    if (c == nullptr) return JNI_ERR;
    // ThrowNew itself skips the pending-exception report. ExceptionOccurred and thrown() read back
    // what is recorded here.
    f.throwPending_(c->text, message == nullptr ? "" : message);
    return JNI_OK;
  }

  static jthrowable JNICALL exceptionOccurred(JNIEnv* env) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    if (!f.pending_) return nullptr;
    auto t = std::make_unique<Object>(Kind::Throwable);
    // When pending_ was set without a throwable (the index and out-of-memory paths), the exception
    // reads as java/lang/Throwable with an empty message.
    t->text = f.pendingThrown_ ? f.pendingThrown_->className : "java/lang/Throwable";
    t->message = f.pendingThrown_ ? f.pendingThrown_->message : "";
    return static_cast<jthrowable>(f.newLocalRef_(std::move(t)));
  }

  // Bytes are held as given: the fake checks the name and the loader, not
  // the class file.
  static jclass JNICALL defineClass(JNIEnv* env, const char* name, jobject loader, const jbyte* buf, jsize len) {
    // The lock is held only in the inner scope, since the hook that runs after it may call fake
    // functions that lock mutex_ themselves.
    FakeJvm& f = of(env);
    const Object* definingLoader = nullptr;
    std::vector<unsigned char> bytes;
    {
      std::lock_guard lock(f.mutex_);
      f.expectNoPendingException_("DefineClass");
      if (name == nullptr || buf == nullptr || len < 0) {
        ADD_FAILURE() << "DefineClass: no name or no bytes";
        return nullptr;
      }
      if (loader != nullptr) {
        const Object* l = f.findLive_(loader, Kind::Loader, "DefineClass");
        if (l == nullptr) return nullptr;
        // Loaders are compared by identity, so two references to one loader count as the same
        // loader.
        definingLoader = l->self();
      }
      // Defining a name twice in one loader throws LinkageError with a JVM-style message; the same
      // name in another loader is accepted.
      for (const Definition& d : f.defined_) {
        if (d.name == name && d.loader == definingLoader) {
          f.throwPending_("java/lang/LinkageError",
                          std::string("loader attempted duplicate class definition for ") + name + ".");
          return nullptr;
        }
      }
      const auto* data = reinterpret_cast<const unsigned char*>(buf);
      bytes.assign(data, data + len);
    }
    // The hook may rewrite the bytes, and the definition keeps the rewritten ones.
    f.runClassFileLoadHook_(name, nullptr, definingLoader, bytes);
    std::lock_guard lock(f.mutex_);
    f.defined_.push_back({name, definingLoader, std::move(bytes)});
    // Gives a fresh local reference to the class keyed by name and loader, so it compares equal to
    // other handles for it.
    return f.classRef_(name, definingLoader);
  }

  static jobject JNICALL newGlobalRef(JNIEnv* env, jobject ref) {
    // A null reference gives null without a failure.
    if (ref == nullptr) return nullptr;
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("NewGlobalRef");
    const Object* o = f.findAny_(ref, "NewGlobalRef");
    // The new reference is a copy with its own liveness, so deleting it leaves the original
    // usable.
    return o == nullptr ? nullptr : f.newRefTo_(*o, Ref::Global);
  }

  static jobject JNICALL newLocalRef(JNIEnv* env, jobject ref) {
    if (ref == nullptr) return nullptr;
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    const Object* o = f.findAny_(ref, "NewLocalRef");
    return o == nullptr ? nullptr : f.newRefTo_(*o, Ref::Local);
  }

  static jweak JNICALL newWeakGlobalRef(JNIEnv* env, jobject ref) {
    if (ref == nullptr) return nullptr;
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("NewWeakGlobalRef");
    const Object* o = f.findAny_(ref, "NewWeakGlobalRef");
    return o == nullptr ? nullptr : f.newRefTo_(*o, Ref::Weak);
  }

  // Shared by the three Delete*Ref fakes. The kind must match how the reference was made:
  // DeleteLocalRef on a global is reported and leaves it live.
  static void deleteRef(JNIEnv* env, jobject ref, Ref kind, const char* function) {
    if (ref == nullptr) return;
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Looks up objectIndex_ directly instead of through findAny_, to give delete-specific
    // messages.
    auto it = f.objectIndex_.find(ref);
    if (it == f.objectIndex_.end()) {
      ADD_FAILURE() << function << ": not a reference this JVM handed out";
      return;
    }
    Object* o = it->second;
    if (!o->live) {
      ADD_FAILURE() << function << ": reference already deleted";
      return;
    }
    if (o->ref != kind) {
      ADD_FAILURE() << function << ": reference of another kind (local, global or weak)";
      return;
    }
    // The reference is marked dead rather than erased, so a later use reports which delete
    // preceded it.
    o->live = false;
    if (kind == Ref::Global) --f.liveGlobalRefs_;
    if (kind == Ref::Weak) --f.liveWeakRefs_;
    // Only local references made by fake functions are counted. Ones the test made through
    // newStringArray or newClassLoader fall outside the count.
    if (kind == Ref::Local && o->fromCode) --f.liveLocalRefs_;
  }

  static void JNICALL deleteGlobalRef(JNIEnv* env, jobject ref) { deleteRef(env, ref, Ref::Global, "DeleteGlobalRef"); }
  static void JNICALL deleteWeakGlobalRef(JNIEnv* env, jweak ref) {
    deleteRef(env, ref, Ref::Weak, "DeleteWeakGlobalRef");
  }

  // Weak references are never cleared: the fake collects nothing.
  static jboolean JNICALL isSameObject(JNIEnv* env, jobject a, jobject b) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    const Object* x = a == nullptr ? nullptr : f.findAny_(a, "IsSameObject");
    const Object* y = b == nullptr ? nullptr : f.findAny_(b, "IsSameObject");
    // Null equals null; two live references are equal when both lead to the same self(), for
    // example a global made from a local.
    return (x == nullptr ? nullptr : x->self()) == (y == nullptr ? nullptr : y->self()) ? JNI_TRUE : JNI_FALSE;
  }

  static jmethodID JNICALL getMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetMethodID");
    if (f.findLive_(cls, Kind::Class, "GetMethodID") == nullptr) return nullptr;
    // Only toString()Ljava/lang/String; exists. Any other lookup is reported and leaves
    // NoSuchMethodError pending.
    if (std::string_view(name) == "toString" && std::string_view(signature) == "()Ljava/lang/String;") {
      return reinterpret_cast<jmethodID>(&g_toString);
    }
    ADD_FAILURE() << "GetMethodID: the fake has no method " << name << signature;
    f.throwPending_("java/lang/NoSuchMethodError", name);
    return nullptr;
  }

  // toString, as Throwable's gives it; the only method the fake calls. C++
  // callers of CallObjectMethod reach the va_list form.
  static jobject JNICALL callObjectMethod(JNIEnv* env, jobject obj, jmethodID method, ...) {
    return callToString(env, obj, method);
  }
  static jobject JNICALL callObjectMethodV(JNIEnv* env, jobject obj, jmethodID method, va_list) {
    return callToString(env, obj, method);
  }
  static jobject callToString(JNIEnv* env, jobject obj, jmethodID method) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("CallObjectMethod");
    const Object* o = f.findAny_(obj, "CallObjectMethod");
    if (o == nullptr) return nullptr;
    // The method ID is checked by address against g_toString.
    if (method != reinterpret_cast<jmethodID>(&g_toString)) {
      ADD_FAILURE() << "CallObjectMethod: not a method the fake gave";
      return nullptr;
    }
    std::string text = o->text;
    // Internal names become dotted names, with a throwable's message appended. ThrowNew of
    // java/lang/IllegalStateException with message x gives java.lang.IllegalStateException: x.
    std::replace(text.begin(), text.end(), '/', '.');
    if (o->kind == Kind::Throwable && !o->message.empty()) text += ": " + o->message;
    auto s = std::make_unique<Object>(Kind::String);
    s->text = text;
    s->units = unitsOf(text);
    return f.newLocalRef_(std::move(s));
  }

  static jobject JNICALL getModule(JNIEnv* env, jclass cls) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("GetModule");
    const Object* c = f.findLive_(cls, Kind::Class, "GetModule");
    if (c == nullptr) return nullptr;
    auto m = std::make_unique<Object>(Kind::Module);
    // A class in a package registered with addNamedModule gets that module. Any other class gets
    // the unnamed module of its defining loader, with empty text.
    auto named = f.namedModules_.find(packageOf(c->text));
    if (named != f.namedModules_.end()) {
      m->text = named->second;
    } else {
      m->loader = c->self()->loader;
    }
    return f.newLocalRef_(std::move(m));
  }

  // ---- JavaVM ----

  static jint JNICALL getEnv(JavaVM* vm, void** penv, jint version) {
    FakeJvm& f = of(vm);
    std::lock_guard lock(f.mutex_);
    // Every requested version is recorded, failed requests included, for getEnvVersions.
    f.getEnvVersions_.push_back(version);
    if (penv == nullptr) return JNI_ERR;
    *penv = nullptr;
    // Any non-JVMTI version gets the JNIEnv; the JNI version number itself is not checked.
    if (!isJvmtiVersion(version)) {
      *penv = &f.jni_.env;
      return JNI_OK;
    }
    // The JVMTI answer follows the test's offer. Version21 gives the env for any version. Jdk17
    // refuses majors above 17 with JNI_EVERSION. NullEnv reports success but leaves *penv null.
    switch (f.offer_) {
      case JvmtiOffer::Version21: *penv = &f.jvmti_.env; return JNI_OK;
      case JvmtiOffer::Jdk17:
        if (majorVersion(version) > 17) return JNI_EVERSION;
        *penv = &f.jvmti_.env;
        return JNI_OK;
      case JvmtiOffer::NullEnv: return JNI_OK;
    }
    return JNI_ERR;
  }

  // ---- jvmtiEnv ----

  static jvmtiError JNICALL setEventCallbacks(jvmtiEnv* env, const jvmtiEventCallbacks* callbacks, jint size) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Kept as raw bytes of the given size, since code may pass a struct shorter or longer than
    // jvmtiEventCallbacks. Every call appends, and the last table is the one in force.
    CallbackTable table;
    table.size = size;
    if (callbacks != nullptr && size > 0) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(callbacks);
      table.bytes.assign(bytes, bytes + size);
    }
    f.callbackTables_.push_back(std::move(table));
    return f.setCallbacksResult_;
  }

  static jvmtiError JNICALL setEventNotificationMode(jvmtiEnv* env, jvmtiEventMode mode, jvmtiEvent event,
                                                     jthread thread, ...) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Each call is appended; eventEnabled_ replays them, so the last call for an event decides.
    f.notificationModes_.push_back({mode, event, thread});
    return f.notificationResult_;
  }

  static jvmtiError JNICALL allocate(jvmtiEnv* env, jlong size, unsigned char** memory) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // The request is logged before any check, so failed requests appear too.
    f.allocateRequests_.push_back(size);
    if (memory == nullptr) return JVMTI_ERROR_NULL_POINTER;
    if (size < 0) return JVMTI_ERROR_ILLEGAL_ARGUMENT;
    if (f.allocateResult_ != JVMTI_ERROR_NONE) return f.allocateResult_;
    // Zero bytes, or the allocateGivesNull setting, gives success with a null block.
    if (f.allocateGivesNull_ || size == 0) {
      *memory = nullptr;
      return JVMTI_ERROR_NONE;
    }
    // A pattern rather than zeros, so an omitted copy shows.
    auto block = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
    std::memset(block.get(), 0xA5, static_cast<std::size_t>(size));
    unsigned char* address = block.get();
    // Kept with its size until Deallocate; liveAllocations shows blocks the code never freed.
    f.allocations_.emplace(address, std::make_pair(size, std::move(block)));
    *memory = address;
    return JVMTI_ERROR_NONE;
  }

  // The JVM's java.version, as a JDK 17 gives it; other properties are unknown.
  static jvmtiError JNICALL getSystemProperty(jvmtiEnv* env, const char* property, char** value) {
    if (std::string_view(property) != "java.version") return JVMTI_ERROR_NOT_AVAILABLE;
    constexpr std::string_view kJavaVersion = "17.0.15";
    unsigned char* memory = nullptr;
    // Goes through allocate, so the test's allocate settings apply and the caller must Deallocate
    // the value.
    if (const jvmtiError e = allocate(env, kJavaVersion.size() + 1, &memory); e != JVMTI_ERROR_NONE) return e;
    std::memcpy(memory, kJavaVersion.data(), kJavaVersion.size());
    memory[kJavaVersion.size()] = 0;
    *value = reinterpret_cast<char*>(memory);
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL deallocate(jvmtiEnv* env, unsigned char* memory) {
    if (memory == nullptr) return JVMTI_ERROR_NONE;
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Erasing nothing means the block never came from the fake or was already freed.
    if (f.allocations_.erase(memory) == 0) {
      ADD_FAILURE() << "Deallocate: memory not from Allocate, or already deallocated";
      return JVMTI_ERROR_ILLEGAL_ARGUMENT;
    }
    return JVMTI_ERROR_NONE;
  }

  static jint JNICALL registerNatives(JNIEnv* env, jclass cls, const JNINativeMethod* methods, jint count) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    f.expectNoPendingException_("RegisterNatives");
    Object* c = f.findLive_(cls, Kind::Class, "RegisterNatives");
    if (c == nullptr) return JNI_ERR;
    for (jint i = 0; i < count; ++i) {
      // Records each method with its class name and the class's loader handle; nothing is bound
      // for real.
      f.boundNatives_.push_back(
          {c->text, methods[i].name, methods[i].signature, methods[i].fnPtr, f.loaderHandle_(c->self()->loader)});
    }
    return JNI_OK;
  }

  static jvmtiError JNICALL getLoadedClasses(jvmtiEnv* env, jint* count, jclass** classes) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    if (count == nullptr || classes == nullptr) return JVMTI_ERROR_NULL_POINTER;
    // The array comes from allocateBlock_, so it stays a live allocation until Deallocated. Each
    // entry is a fresh local reference under its recorded loader.
    auto* array = reinterpret_cast<jclass*>(f.allocateBlock_(f.classes_.size() * sizeof(jclass)));
    jint n = 0;
    for (const auto& entry : f.classes_) array[n++] = f.classRef_(entry.first, entry.second.loader);
    *count = n;
    *classes = array;
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL getClassSignature(jvmtiEnv* env, jclass klass, char** signature, char** generic) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    Object* c = f.findLive_(klass, Kind::Class, "GetClassSignature");
    if (c == nullptr) return JVMTI_ERROR_INVALID_CLASS;
    if (signature != nullptr) {
      // Class a/B gives La/B;. The generic signature is always reported as null.
      const std::string text = "L" + c->text + ";";
      *signature = reinterpret_cast<char*>(f.allocateBlock_(text.size() + 1));
      std::memcpy(*signature, text.c_str(), text.size() + 1);
    }
    if (generic != nullptr) *generic = nullptr;
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL isModifiableClass(jvmtiEnv* env, jclass klass, jboolean* modifiable) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    Object* c = f.findLive_(klass, Kind::Class, "IsModifiableClass");
    if (c == nullptr) return JVMTI_ERROR_INVALID_CLASS;
    // Looked up by name only. A name never added through addLoadedClass or loadClass is reported
    // unmodifiable.
    auto held = f.classes_.find(c->text);
    *modifiable = held != f.classes_.end() && held->second.modifiable ? JNI_TRUE : JNI_FALSE;
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL retransformClasses(jvmtiEnv* env, jint count, const jclass* classes) {
    FakeJvm& f = of(env);
    std::vector<std::pair<std::string, jclass>> names;
    {
      std::lock_guard lock(f.mutex_);
      // Counted before the configured failure is returned, so retransformCalls includes failed
      // calls.
      ++f.retransformCalls_;
      if (f.retransformResult_ != JVMTI_ERROR_NONE) return f.retransformResult_;
      for (jint i = 0; i < count; ++i) {
        Object* c = f.findLive_(classes[i], Kind::Class, "RetransformClasses");
        // One unknown class fails the whole call before any hook runs.
        if (c == nullptr || !f.classes_.contains(c->text)) return JVMTI_ERROR_INVALID_CLASS;
        names.emplace_back(c->text, classes[i]);
      }
    }
    // The hook runs per class with the lock released. Only a hook that hands back new bytes
    // replaces the held ones.
    for (const auto& [name, klass] : names) {
      std::vector<unsigned char> bytes;
      const Object* loader = nullptr;
      {
        std::lock_guard lock(f.mutex_);
        bytes = f.classes_[name].bytes;
        loader = f.classes_[name].loader;
      }
      if (!f.runClassFileLoadHook_(name, klass, loader, bytes)) continue;
      std::lock_guard lock(f.mutex_);
      f.classes_[name].bytes = std::move(bytes);
    }
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL getErrorName(jvmtiEnv* env, jvmtiError error, char** name) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Gives the numeric code rather than the JVMTI constant's name: error 99 gives JVMTI_ERROR_99.
    const std::string text = "JVMTI_ERROR_" + std::to_string(static_cast<int>(error));
    *name = reinterpret_cast<char*>(f.allocateBlock_(text.size() + 1));
    std::memcpy(*name, text.c_str(), text.size() + 1);
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL getClassStatus(jvmtiEnv* env, jclass klass, jint* status) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    if (status == nullptr) return JVMTI_ERROR_NULL_POINTER;
    Object* c = f.findLive_(klass, Kind::Class, "GetClassStatus");
    if (c == nullptr) return JVMTI_ERROR_INVALID_CLASS;
    auto held = f.classes_.find(c->text);
    // Every held class reads as verified and prepared; initialized is added once
    // setClassInitialised was called for its name.
    if (held == f.classes_.end()) return JVMTI_ERROR_INVALID_CLASS;
    *status = JVMTI_CLASS_STATUS_VERIFIED | JVMTI_CLASS_STATUS_PREPARED;
    if (held->second.initialised) *status |= JVMTI_CLASS_STATUS_INITIALIZED;
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL getNamedModule(jvmtiEnv* env, jobject loader, const char* package, jobject* module) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    if (package == nullptr || module == nullptr) return JVMTI_ERROR_NULL_POINTER;
    // A loader, when given, must be a live loader reference; it takes no further part in the
    // lookup.
    if (loader != nullptr && f.findLive_(loader, Kind::Loader, "GetNamedModule") == nullptr) {
      return JVMTI_ERROR_ILLEGAL_ARGUMENT;
    }
    *module = nullptr;
    auto named = f.namedModules_.find(package);
    if (named == f.namedModules_.end()) return JVMTI_ERROR_NONE;
    auto m = std::make_unique<Object>(Kind::Module);
    m->text = named->second;
    *module = f.newLocalRef_(std::move(m));
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL addModuleReads(jvmtiEnv* env, jobject module, jobject to) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    const Object* from = f.findLive_(module, Kind::Module, "AddModuleReads");
    const Object* target = f.findLive_(to, Kind::Module, "AddModuleReads");
    if (from == nullptr || target == nullptr) return JVMTI_ERROR_INVALID_MODULE;
    // Both modules are checked before the configured failure is returned. A read by an unnamed
    // module is not recorded, and an unnamed target is recorded as "unnamed".
    if (f.addModuleReadsResult_ != JVMTI_ERROR_NONE) return f.addModuleReadsResult_;
    // An unnamed module reads every module already.
    if (!from->text.empty()) f.moduleReads_.push_back({from->text, target->text.empty() ? "unnamed" : target->text});
    return JVMTI_ERROR_NONE;
  }

  static jvmtiError JNICALL addCapabilities(jvmtiEnv* env, const jvmtiCapabilities*) {
    FakeJvm& f = of(env);
    std::lock_guard lock(f.mutex_);
    // Only counted; every capability set is accepted.
    ++f.addCapabilitiesCalls_;
    return JVMTI_ERROR_NONE;
  }
};

FakeJvm::FakeJvm() {
  // Traps first, then the fakes on top, so any slot not assigned below aborts with its number when
  // called.
  fillWithTraps<Table::Jni>(jniTable_);
  fillWithTraps<Table::Invoke>(invokeTable_);
  fillWithTraps<Table::Jvmti>(jvmtiTable_);

  jniTable_.GetArrayLength = &Slots::getArrayLength;
  jniTable_.GetObjectArrayElement = &Slots::getObjectArrayElement;
  jniTable_.GetStringUTFChars = &Slots::getStringUTFChars;
  jniTable_.ReleaseStringUTFChars = &Slots::releaseStringUTFChars;
  jniTable_.GetStringLength = &Slots::getStringLength;
  jniTable_.GetStringChars = &Slots::getStringChars;
  jniTable_.ReleaseStringChars = &Slots::releaseStringChars;
  jniTable_.DeleteLocalRef = &Slots::deleteLocalRef;
  jniTable_.GetJavaVM = &Slots::getJavaVM;
  jniTable_.ExceptionCheck = &Slots::exceptionCheck;
  jniTable_.ExceptionClear = &Slots::exceptionClear;
  jniTable_.FindClass = &Slots::findClass;
  jniTable_.ThrowNew = &Slots::throwNew;
  jniTable_.RegisterNatives = &Slots::registerNatives;
  jniTable_.ExceptionOccurred = &Slots::exceptionOccurred;
  jniTable_.DefineClass = &Slots::defineClass;
  jniTable_.NewGlobalRef = &Slots::newGlobalRef;
  jniTable_.DeleteGlobalRef = &Slots::deleteGlobalRef;
  jniTable_.NewLocalRef = &Slots::newLocalRef;
  jniTable_.NewWeakGlobalRef = &Slots::newWeakGlobalRef;
  jniTable_.DeleteWeakGlobalRef = &Slots::deleteWeakGlobalRef;
  jniTable_.IsSameObject = &Slots::isSameObject;
  jniTable_.GetMethodID = &Slots::getMethodID;
  jniTable_.CallObjectMethod = &Slots::callObjectMethod;
  jniTable_.CallObjectMethodV = &Slots::callObjectMethodV;
  jniTable_.GetModule = &Slots::getModule;

  invokeTable_.GetEnv = &Slots::getEnv;

  jvmtiTable_.SetEventCallbacks = &Slots::setEventCallbacks;
  jvmtiTable_.SetEventNotificationMode = &Slots::setEventNotificationMode;
  jvmtiTable_.Allocate = &Slots::allocate;
  jvmtiTable_.Deallocate = &Slots::deallocate;
  jvmtiTable_.GetSystemProperty = &Slots::getSystemProperty;
  jvmtiTable_.AddCapabilities = &Slots::addCapabilities;
  jvmtiTable_.GetLoadedClasses = &Slots::getLoadedClasses;
  jvmtiTable_.GetClassSignature = &Slots::getClassSignature;
  jvmtiTable_.IsModifiableClass = &Slots::isModifiableClass;
  jvmtiTable_.RetransformClasses = &Slots::retransformClasses;
  jvmtiTable_.GetErrorName = &Slots::getErrorName;
  jvmtiTable_.GetClassStatus = &Slots::getClassStatus;
  jvmtiTable_.GetNamedModule = &Slots::getNamedModule;
  jvmtiTable_.AddModuleReads = &Slots::addModuleReads;

  // Each holder ties its env to this FakeJvm for Slots::of. The pointers handed out point into
  // this object and are valid only while it lives.
  jni_.env.functions = &jniTable_;
  jni_.owner = this;
  vm_.vm.functions = &invokeTable_;
  vm_.owner = this;
  jvmti_.env.functions = &jvmtiTable_;
  jvmti_.owner = this;
}

// Objects, buffers and allocations are owned by containers and go with the fake; no leaks are
// reported here.
FakeJvm::~FakeJvm() = default;

JNIEnv* FakeJvm::env() { return &jni_.env; }
JavaVM* FakeJvm::vm() { return &vm_.vm; }
jvmtiEnv* FakeJvm::jvmti() { return &jvmti_.env; }

// Checks a reference of any kind. Null, unknown and deleted references are each reported with the
// calling function's name and give null, which callers turn into their own failure value.
FakeJvm::Object* FakeJvm::findAny_(const void* handle, const char* function) {
  if (handle == nullptr) {
    ADD_FAILURE() << function << ": null reference";
    return nullptr;
  }
  auto it = objectIndex_.find(handle);
  if (it == objectIndex_.end()) {
    ADD_FAILURE() << function << ": not a reference this JVM handed out";
    return nullptr;
  }
  Object* o = it->second;
  if (!o->live) {
    // Names the delete that matches the reference's kind.
    ADD_FAILURE() << function << ": reference used after "
                  << (o->ref == Ref::Global ? "DeleteGlobalRef"
                      : o->ref == Ref::Weak ? "DeleteWeakGlobalRef"
                                            : "DeleteLocalRef");
    return nullptr;
  }
  return o;
}

// Adds a kind check to findAny_: a String passed to GetArrayLength is reported as the wrong kind.
FakeJvm::Object* FakeJvm::findLive_(const void* handle, Kind kind, const char* function) {
  Object* o = findAny_(handle, function);
  if (o != nullptr && o->kind != kind) {
    ADD_FAILURE() << function << ": reference of the wrong kind";
    return nullptr;
  }
  return o;
}

// The first Class made for a (loader, name) pair becomes that class's identity, and later ones
// point to it. Two FindClass calls therefore give handles IsSameObject treats as one. The caller
// must keep the result.
std::unique_ptr<FakeJvm::Object> FakeJvm::classObject_(const std::string& name, const Object* loader) {
  auto c = std::make_unique<Object>(Kind::Class);
  c->text = name;
  c->loader = loader;
  auto [known, added] = classIdentities_.try_emplace({loader, name}, c.get());
  if (!added) c->identity = known->second;
  return c;
}

jclass FakeJvm::classRef_(const std::string& name, const Object* loader) {
  return static_cast<jclass>(newLocalRef_(classObject_(name, loader)));
}

// Copies every field so the new reference answers like the old one. Its identity is the original's
// self(), so chains stay one step deep.
jobject FakeJvm::newRefTo_(const Object& of, Ref kind) {
  auto copy = std::make_unique<Object>(of.kind);
  copy->identity = of.self();
  copy->elements = of.elements;
  copy->text = of.text;
  copy->message = of.message;
  copy->units = of.units;
  copy->index = of.index;
  copy->loader = of.loader;
  copy->ref = kind;
  // Local references go through newLocalRef_ to be counted. Globals and weaks raise their own
  // counters.
  if (kind == Ref::Local) return newLocalRef_(std::move(copy));
  ++(kind == Ref::Global ? liveGlobalRefs_ : liveWeakRefs_);
  keep_(std::move(copy));
  return reinterpret_cast<jobject>(objects_.back().get());
}

// A loader's handle is the address of its identity Object; the boot loader stays null.
jobject FakeJvm::loaderHandle_(const Object* loader) const {
  return reinterpret_cast<jobject>(const_cast<Object*>(loader));
}

// thrown_ keeps every exception raised, for thrown(); pendingThrown_ holds only the current one.
void FakeJvm::throwPending_(const std::string& className, const std::string& message) {
  thrown_.push_back({className, message});
  pendingThrown_ = thrown_.back();
  pending_ = true;
}

// Indexed by address, so a handle finds its Object. objects_ owns it for the fake's whole life,
// whether it is deleted or not.
void FakeJvm::keep_(std::unique_ptr<Object> object) {
  objectIndex_.emplace(object.get(), object.get());
  objects_.push_back(std::move(object));
}

// For memory the fake itself returns through JVMTI. It skips allocate's settings and request log,
// but goes into allocations_ so Deallocate accepts it.
unsigned char* FakeJvm::allocateBlock_(std::size_t size) {
  auto block = std::make_unique<unsigned char[]>(std::max<std::size_t>(size, 1));
  unsigned char* address = block.get();
  allocations_.emplace(address, std::make_pair(static_cast<jlong>(size), std::move(block)));
  return address;
}

// A configured failure of SetEventNotificationMode leaves every event disabled.
bool FakeJvm::eventEnabled_(jvmtiEvent event) const {
  bool enabled = false;
  for (const auto& m : notificationModes_) {
    if (m.event == event) enabled = m.mode == JVMTI_ENABLE;
  }
  return enabled && notificationResult_ == JVMTI_ERROR_NONE;
}

// Calls the ClassFileLoadHook from the latest callback table, when that event is enabled, with
// mutex_ released. It returns true only when the hook hands back new bytes. Those bytes replace
// the given ones, and their buffer is freed through the fake's own Deallocate, so the hook must
// have allocated it through the fake's Allocate.
bool FakeJvm::runClassFileLoadHook_(const std::string& name, jclass redefined, const Object* loader,
                                    std::vector<unsigned char>& bytes) {
  jvmtiEventClassFileLoadHook hook = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (callbackTables_.empty() || !eventEnabled_(JVMTI_EVENT_CLASS_FILE_LOAD_HOOK)) return false;
    hook = callbackTables_.back().header().ClassFileLoadHook;
  }
  if (hook == nullptr) return false;
  jint newLength = 0;
  unsigned char* newData = nullptr;
  // The class argument is null for a load and the class for a retransform; the protection domain
  // is always null.
  hook(&jvmti_.env, &jni_.env, redefined, loaderHandle_(loader), name.c_str(), nullptr, static_cast<jint>(bytes.size()),
       bytes.data(), &newLength, &newData);
  if (newData == nullptr) return false;
  bytes.assign(newData, newData + newLength);
  jvmti_.env.Deallocate(newData);
  return true;
}

// Every local reference a fake function makes passes here and is counted. Three made and one
// deleted gives live 2, peak 3.
jobject FakeJvm::newLocalRef_(std::unique_ptr<Object> object) {
  object->fromCode = true;
  keep_(std::move(object));
  peakLocalRefs_ = std::max(peakLocalRefs_, ++liveLocalRefs_);
  return reinterpret_cast<jobject>(objects_.back().get());
}

// The call is reported but still carried out.
void FakeJvm::expectNoPendingException_(const char* function) {
  if (pending_) ADD_FAILURE() << function << " called with a Java exception pending";
}

// The array is kept without counting as a local reference, so the test need not delete it. Its
// elements become String objects only when read.
jobjectArray FakeJvm::newStringArray(std::vector<std::optional<std::string>> elements) {
  std::lock_guard lock(mutex_);
  auto a = std::make_unique<Object>(Kind::Array);
  a->elements = std::move(elements);
  keep_(std::move(a));
  return reinterpret_cast<jobjectArray>(objects_.back().get());
}

// Makes both GetStringUTFChars and GetStringChars fail for strings read from that element.
void FakeJvm::failUtfCharsAt(jsize index) {
  std::lock_guard lock(mutex_);
  failUtfAt_.insert(index);
}

std::size_t FakeJvm::liveLocalRefs() const {
  std::lock_guard lock(mutex_);
  return liveLocalRefs_;
}

std::size_t FakeJvm::peakLocalRefs() const {
  std::lock_guard lock(mutex_);
  return peakLocalRefs_;
}

std::size_t FakeJvm::heldUtfChars() const {
  std::lock_guard lock(mutex_);
  return utfChars_.size();
}

std::size_t FakeJvm::heldStringChars() const {
  std::lock_guard lock(mutex_);
  return stringChars_.size();
}

std::vector<FakeJvm::Thrown> FakeJvm::thrown() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock; the other accessors below do the same.
  return thrown_;
}

bool FakeJvm::exceptionPending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void FakeJvm::setGetJavaVmResult(jint result) {
  std::lock_guard lock(mutex_);
  getJavaVmResult_ = result;
}

void FakeJvm::setJvmtiOffer(JvmtiOffer offer) {
  std::lock_guard lock(mutex_);
  offer_ = offer;
}

std::vector<jint> FakeJvm::getEnvVersions() const {
  std::lock_guard lock(mutex_);
  return getEnvVersions_;
}

// Copies at most sizeof(jvmtiEventCallbacks) bytes into a zeroed struct. A shorter table leaves
// later callbacks null, and a longer one is cut.
jvmtiEventCallbacks FakeJvm::CallbackTable::header() const {
  jvmtiEventCallbacks callbacks{};
  if (!bytes.empty()) std::memcpy(&callbacks, bytes.data(), std::min(bytes.size(), sizeof callbacks));
  return callbacks;
}

bool FakeJvm::CallbackTable::slotIsNull(std::size_t index) const {
  const std::size_t offset = index * sizeof(void*);
  // A slot past the given size counts as null: index 3 of a 16-byte table on a 64-bit build needs
  // bytes 24 to 32.
  if (offset + sizeof(void*) > bytes.size()) return true;
  void* slot = nullptr;
  std::memcpy(&slot, bytes.data() + offset, sizeof slot);
  return slot == nullptr;
}

void FakeJvm::setSetEventCallbacksResult(jvmtiError result) {
  std::lock_guard lock(mutex_);
  setCallbacksResult_ = result;
}

std::vector<FakeJvm::CallbackTable> FakeJvm::callbackTables() const {
  std::lock_guard lock(mutex_);
  return callbackTables_;
}

void FakeJvm::setSetEventNotificationModeResult(jvmtiError result) {
  std::lock_guard lock(mutex_);
  notificationResult_ = result;
}

std::vector<FakeJvm::NotificationMode> FakeJvm::notificationModes() const {
  std::lock_guard lock(mutex_);
  return notificationModes_;
}

void FakeJvm::setAllocateResult(jvmtiError result) {
  std::lock_guard lock(mutex_);
  allocateResult_ = result;
}

void FakeJvm::setAllocateGivesNull(bool givesNull) {
  std::lock_guard lock(mutex_);
  allocateGivesNull_ = givesNull;
}

std::vector<jlong> FakeJvm::allocateRequests() const {
  std::lock_guard lock(mutex_);
  return allocateRequests_;
}

std::optional<jlong> FakeJvm::allocationSize(const unsigned char* block) const {
  std::lock_guard lock(mutex_);
  auto it = allocations_.find(block);
  if (it == allocations_.end()) return std::nullopt;
  return it->second.first;
}

std::size_t FakeJvm::liveAllocations() const {
  std::lock_guard lock(mutex_);
  return allocations_.size();
}

int FakeJvm::addCapabilitiesCalls() const {
  std::lock_guard lock(mutex_);
  return addCapabilitiesCalls_;
}

void FakeJvm::addLoadedClass(const std::string& name, std::vector<unsigned char> bytes, bool modifiable) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier entry under that name. classes_ is keyed by name alone, so one class per
  // name is held across loaders.
  classes_[name] = HeldClass{std::move(bytes), modifiable};
}

jobject FakeJvm::newClassLoader() {
  std::lock_guard lock(mutex_);
  // A loader reference made by the test, outside the local-reference count.
  keep_(std::make_unique<Object>(Kind::Loader));
  return reinterpret_cast<jobject>(objects_.back().get());
}

// Acts out a class load: runs the ClassFileLoadHook, stores the result as a modifiable,
// uninitialised class under its loader, then calls ClassPrepare with a class handle when that
// event is enabled. Returns the bytes as the hook left them.
std::vector<unsigned char> FakeJvm::loadClass(const std::string& name, std::vector<unsigned char> bytes,
                                              jobject loader) {
  const Object* definingLoader = nullptr;
  if (loader != nullptr) {
    std::lock_guard lock(mutex_);
    const Object* l = findLive_(loader, Kind::Loader, "loadClass");
    // A bad loader is reported, and nothing is loaded.
    if (l == nullptr) return {};
    definingLoader = l->self();
  }
  runClassFileLoadHook_(name, nullptr, definingLoader, bytes);
  // A JVM takes a while to define the class after its hook ran.
  for (int i = 0; i < 20; ++i) std::this_thread::yield();
  jvmtiEventClassPrepare prepare = nullptr;
  jclass klass = nullptr;
  {
    std::lock_guard lock(mutex_);
    classes_[name] = HeldClass{bytes, true, false, definingLoader};
    if (!callbackTables_.empty() && eventEnabled_(JVMTI_EVENT_CLASS_PREPARE)) {
      prepare = callbackTables_.back().header().ClassPrepare;
    }
    if (prepare != nullptr) {
      // The handle given to ClassPrepare is kept outside the local-reference count.
      keep_(classObject_(name, definingLoader));
      klass = reinterpret_cast<jclass>(objects_.back().get());
    }
  }
  // Called with the lock released; the thread argument is null.
  if (prepare != nullptr) prepare(&jvmti_.env, &jni_.env, nullptr, klass);
  return bytes;
}

std::vector<unsigned char> FakeJvm::classBytes(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = classes_.find(name);
  // An unknown name gives an empty vector.
  return it == classes_.end() ? std::vector<unsigned char>{} : it->second.bytes;
}

void FakeJvm::setClassInitialised(const std::string& name) {
  std::lock_guard lock(mutex_);
  // operator[] adds an entry for a name not yet held.
  classes_[name].initialised = true;
}

std::vector<FakeJvm::DefinedClass> FakeJvm::definedClasses() const {
  std::lock_guard lock(mutex_);
  std::vector<DefinedClass> out;
  // Loaders are given as handles, null for the boot loader.
  for (const Definition& d : defined_) out.push_back({d.name, loaderHandle_(d.loader), d.bytes});
  return out;
}

void FakeJvm::addNamedModule(const std::string& package, const std::string& module) {
  std::lock_guard lock(mutex_);
  // A later registration of a package replaces the earlier one.
  namedModules_[package] = module;
}

void FakeJvm::setAddModuleReadsResult(jvmtiError result) {
  std::lock_guard lock(mutex_);
  addModuleReadsResult_ = result;
}

std::vector<FakeJvm::ModuleRead> FakeJvm::moduleReads() const {
  std::lock_guard lock(mutex_);
  return moduleReads_;
}

std::size_t FakeJvm::liveGlobalRefs() const {
  std::lock_guard lock(mutex_);
  return liveGlobalRefs_;
}

std::size_t FakeJvm::liveWeakRefs() const {
  std::lock_guard lock(mutex_);
  return liveWeakRefs_;
}

void FakeJvm::setRetransformResult(jvmtiError result) {
  std::lock_guard lock(mutex_);
  retransformResult_ = result;
}

int FakeJvm::retransformCalls() const {
  std::lock_guard lock(mutex_);
  return retransformCalls_;
}

std::vector<FakeJvm::BoundNative> FakeJvm::boundNatives() const {
  std::lock_guard lock(mutex_);
  return boundNatives_;
}

}  // namespace mg::test
