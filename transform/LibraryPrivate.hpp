#pragma once
// Data the library's own inline code reads on every hooked call: left out of
// the library's exports, so that it is reached directly (no lookup through
// the global offset table) and nothing outside binds to it.
#if defined(__ELF__)
#define MG_LIBRARY_PRIVATE __attribute__((visibility("hidden")))
// A thread's own slot, reached without a call into the dynamic linker: the
// agent library is opened as the game starts, while the static TLS block
// still has room.
#define MG_INITIAL_EXEC_TLS [[gnu::tls_model("initial-exec")]]
#else
#define MG_LIBRARY_PRIVATE
#define MG_INITIAL_EXEC_TLS
#endif
