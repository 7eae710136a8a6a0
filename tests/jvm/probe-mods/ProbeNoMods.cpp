// A module whose author forgot the registration macro: it has code, no mods.
extern "C" __attribute__((visibility("default"))) int probeNoMods() { return 1; }
