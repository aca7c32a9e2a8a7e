#pragma once
// Functions built once per processor level, the best chosen when the program
// is loaded. ThreadSanitizer instruments the chooser, which the loader runs
// before the sanitizer's runtime is up: its builds take the plain code only.
#if defined(__SANITIZE_THREAD__)
#define LSOUND_CPU_CLONES(...)
#else
#define LSOUND_CPU_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
