/* The interface the greeter-lib example mod publishes, for the mods that use
   it. Plain C: each Windows DLL has its own C++ runtime, so only C types
   cross between mods. A later version only appends fields and raises
   GREETER_VERSION; a mod asking for version 1 reads the fields below. */
#ifndef GREETER_H
#define GREETER_H

#include <stddef.h>
#include <stdint.h>

#define GREETER_NAME "greeter-lib/greeter"
#define GREETER_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

struct GreeterV1 {
  /* Writes a greeting for `who` into `out` (NUL-terminated, cut to `size`);
     returns the greeting's whole length. */
  size_t (*greet)(const char* who, char* out, size_t size);
  /* The greetings made so far, for every mod. */
  uint32_t (*count)(void);
};

#ifdef __cplusplus
}
#endif

#endif
