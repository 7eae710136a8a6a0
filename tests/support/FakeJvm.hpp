#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <jni.h>
#include <jvmti.h>

namespace mg::test {

// A stand-in for the JVM behind a JNIEnv, a JavaVM and a jvmtiEnv, so native
// code can be driven without starting a JVM.
//
// Only the functions the agent uses are implemented; every other slot of the
// three function tables prints which slot was called and aborts the test
// process. Misuse of an implemented function (a dead or foreign reference,
// reading past the end of an array, a double release, a JNI call with an
// exception pending) is reported as a GoogleTest failure.
//
// Thread-safe; the object must outlive every pointer it hands out.
class FakeJvm {
 public:
  FakeJvm();
  ~FakeJvm();
  FakeJvm(const FakeJvm&) = delete;
  FakeJvm& operator=(const FakeJvm&) = delete;

  JNIEnv* env();
  JavaVM* vm();
  jvmtiEnv* jvmti();

  // ---- JNIEnv ----

  // A String[] for the code to read; nullopt elements are null references.
  // Texts are UTF-8; a surrogate in its 3-byte form stands for itself, so a
  // lone one can be given. GetStringUTFChars answers in the JVM's modified
  // UTF-8, GetStringChars in UTF-16 (not terminated).
  jobjectArray newStringArray(std::vector<std::optional<std::string>> elements);

  // GetStringUTFChars and GetStringChars fail (null, OutOfMemoryError
  // pending) for a string that was read from element `index` of an array.
  void failUtfCharsAt(jsize index);

  // Local references the code obtained (array elements, classes) and has not
  // deleted yet, and the most that were alive at once.
  std::size_t liveLocalRefs() const;
  std::size_t peakLocalRefs() const;

  // GetStringUTFChars results not yet released.
  std::size_t heldUtfChars() const;
  // GetStringChars results not yet released.
  std::size_t heldStringChars() const;

  struct Thrown {
    std::string className;
    std::string message;
  };
  // Exceptions raised through ThrowNew, in order.
  std::vector<Thrown> thrown() const;
  bool exceptionPending() const;

  // Result of GetJavaVM; on a non-zero result it also stores a null JavaVM.
  void setGetJavaVmResult(jint result);

  // ---- JavaVM ----

  enum class JvmtiOffer {
    Version21,  // any JVMTI version is granted (a JDK 21+ VM)
    Jdk17,      // versions above 17 are refused with JNI_EVERSION
    NullEnv,    // GetEnv succeeds but stores a null environment
  };
  void setJvmtiOffer(JvmtiOffer offer);
  // Versions passed to GetEnv, in order.
  std::vector<jint> getEnvVersions() const;

  // ---- jvmtiEnv ----

  struct CallbackTable {
    std::vector<unsigned char> bytes;  // the `size` bytes passed, empty for null
    jint size = 0;
    // The header's slots as given; slots beyond `size` read as null.
    jvmtiEventCallbacks header() const;
    // Whether pointer slot `index` (0-based, may lie past the header's table) is null.
    bool slotIsNull(std::size_t index) const;
  };
  void setSetEventCallbacksResult(jvmtiError result);
  std::vector<CallbackTable> callbackTables() const;

  struct NotificationMode {
    jvmtiEventMode mode;
    jvmtiEvent event;
    jthread thread;
  };
  void setSetEventNotificationModeResult(jvmtiError result);
  std::vector<NotificationMode> notificationModes() const;

  // Allocate returns this error (and stores nothing) when not JVMTI_ERROR_NONE.
  void setAllocateResult(jvmtiError result);
  // Allocate succeeds but stores a null pointer.
  void setAllocateGivesNull(bool givesNull);
  // Sizes passed to Allocate, in order (refused ones included).
  std::vector<jlong> allocateRequests() const;
  // Size of a block from Allocate that is still allocated; nullopt otherwise.
  std::optional<jlong> allocationSize(const unsigned char* block) const;
  std::size_t liveAllocations() const;

  // The agent never asks for capabilities; tests check this stays 0.
  int addCapabilitiesCalls() const;

  // ---- classes (the mods' hooks) ----

  // A class loader object for loadClass and DefineClass; null stands for the
  // boot loader.
  jobject newClassLoader();

  // A class the JVM holds, as if loaded before the code under test looked:
  // GetLoadedClasses lists it and a retransformation hands `bytes` to the
  // ClassFileLoadHook. IsModifiableClass answers `modifiable`. Held classes
  // are known by name alone: one per name, whatever its loader.
  void addLoadedClass(const std::string& name, std::vector<unsigned char> bytes = {}, bool modifiable = true);
  // A class load in `loader`: the bytes go through the ClassFileLoadHook of
  // the last callback table (when that event is enabled), the class is then
  // held and ClassPrepare is posted (when enabled). Returns the bytes the
  // class was defined with. Callbacks run without the fake's lock, so loads
  // may run on several threads and the hooks may call back into the fake.
  std::vector<unsigned char> loadClass(const std::string& name, std::vector<unsigned char> bytes,
                                       jobject loader = nullptr);
  // The bytes a held class has now; empty for a class not held.
  std::vector<unsigned char> classBytes(const std::string& name) const;
  // GetClassStatus reports a held class as initialised (its static
  // initialiser has run).
  void setClassInitialised(const std::string& name);

  // What JNI DefineClass defined, in order. Its bytes pass the
  // ClassFileLoadHook as a load's do; a name defined again in one loader is
  // refused with a LinkageError pending, as the JVM does.
  struct DefinedClass {
    std::string name;
    jobject loader;  // as the test made it; null for the boot loader
    std::vector<unsigned char> bytes;
  };
  std::vector<DefinedClass> definedClasses() const;

  // Classes of `package` ("a/b") are in the named module `module`, in every
  // loader; the fake has no named modules otherwise (GetNamedModule answers
  // null and GetModule an unnamed module).
  void addNamedModule(const std::string& package, const std::string& module);
  // AddModuleReads returns this error (and records nothing) when not JVMTI_ERROR_NONE.
  void setAddModuleReadsResult(jvmtiError result);
  struct ModuleRead {
    std::string from;  // a named module's name
    std::string to;    // a named module's name, "unnamed" for an unnamed one
  };
  // What AddModuleReads added, in order.
  std::vector<ModuleRead> moduleReads() const;

  // Global and weak global references made and not deleted yet.
  std::size_t liveGlobalRefs() const;
  std::size_t liveWeakRefs() const;
  // RetransformClasses returns this error (and changes nothing) when not JVMTI_ERROR_NONE.
  void setRetransformResult(jvmtiError result);
  int retransformCalls() const;

  struct BoundNative {
    std::string className;
    std::string name;
    std::string signature;
    void* function;
    jobject loader;  // the class's, as the test made it; null for the boot loader
  };
  // What RegisterNatives bound, in order.
  std::vector<BoundNative> boundNatives() const;

 private:
  enum class Kind { Array, String, Class, Loader, Module, Throwable };
  enum class Ref { Local, Global, Weak };
  struct Object;
  struct Slots;

  struct HeldClass {
    std::vector<unsigned char> bytes;
    bool modifiable = true;
    bool initialised = false;
    const Object* loader = nullptr;
  };

  // A live reference of any kind, or null after a GoogleTest failure.
  Object* findAny_(const void* handle, const char* function);
  Object* findLive_(const void* handle, Kind kind, const char* function);
  // The class `name` of `loader` (null: boot), and a new local reference to it.
  std::unique_ptr<Object> classObject_(const std::string& name, const Object* loader);
  jclass classRef_(const std::string& name, const Object* loader);
  // A new reference of `kind` to what `of` refers to.
  jobject newRefTo_(const Object& of, Ref kind);
  jobject loaderHandle_(const Object* loader) const;
  void throwPending_(const std::string& className, const std::string& message);
  void keep_(std::unique_ptr<Object> object);
  unsigned char* allocateBlock_(std::size_t size);
  bool eventEnabled_(jvmtiEvent event) const;
  // Runs the ClassFileLoadHook on `bytes`; true when it replaced them.
  bool runClassFileLoadHook_(const std::string& name, jclass redefined, const Object* loader,
                             std::vector<unsigned char>& bytes);
  jobject newLocalRef_(std::unique_ptr<Object> object);
  void expectNoPendingException_(const char* function);

  mutable std::mutex mutex_;

  // The tables and the environments that point at them; each environment is
  // followed by a pointer back to this object.
  JNINativeInterface_ jniTable_{};
  JNIInvokeInterface_ invokeTable_{};
  jvmtiInterface_1_ jvmtiTable_{};
  struct JniHolder {
    JNIEnv env;
    FakeJvm* owner;
  } jni_{};
  struct VmHolder {
    JavaVM vm;
    FakeJvm* owner;
  } vm_{};
  struct JvmtiHolder {
    jvmtiEnv env;
    FakeJvm* owner;
  } jvmti_{};

  // JNI state. Objects are kept until the fake dies so that a stale
  // reference is recognised as such.
  std::vector<std::unique_ptr<Object>> objects_;
  std::unordered_map<const void*, Object*> objectIndex_;
  std::set<jsize> failUtfAt_;
  std::map<const char*, std::pair<jstring, std::unique_ptr<char[]>>> utfChars_;
  std::map<const jchar*, std::pair<jstring, std::unique_ptr<jchar[]>>> stringChars_;
  std::size_t liveLocalRefs_ = 0;
  std::size_t peakLocalRefs_ = 0;
  bool pending_ = false;
  std::optional<Thrown> pendingThrown_;  // what ExceptionOccurred describes
  std::vector<Thrown> thrown_;
  std::size_t liveGlobalRefs_ = 0;
  std::size_t liveWeakRefs_ = 0;
  // One identity per class and loader, for IsSameObject.
  std::map<std::pair<const Object*, std::string>, const Object*> classIdentities_;
  jint getJavaVmResult_ = JNI_OK;

  // JavaVM state.
  JvmtiOffer offer_ = JvmtiOffer::Version21;
  std::vector<jint> getEnvVersions_;

  // JVMTI state.
  jvmtiError setCallbacksResult_ = JVMTI_ERROR_NONE;
  std::vector<CallbackTable> callbackTables_;
  jvmtiError notificationResult_ = JVMTI_ERROR_NONE;
  std::vector<NotificationMode> notificationModes_;
  jvmtiError allocateResult_ = JVMTI_ERROR_NONE;
  bool allocateGivesNull_ = false;
  std::vector<jlong> allocateRequests_;
  std::map<const unsigned char*, std::pair<jlong, std::unique_ptr<unsigned char[]>>> allocations_;
  int addCapabilitiesCalls_ = 0;
  std::map<std::string, HeldClass> classes_;
  jvmtiError retransformResult_ = JVMTI_ERROR_NONE;
  int retransformCalls_ = 0;
  std::vector<BoundNative> boundNatives_;
  struct Definition {
    std::string name;
    const Object* loader;
    std::vector<unsigned char> bytes;
  };
  std::vector<Definition> defined_;
  std::map<std::string, std::string> namedModules_;  // by package
  jvmtiError addModuleReadsResult_ = JVMTI_ERROR_NONE;
  std::vector<ModuleRead> moduleReads_;
};

}  // namespace mg::test
