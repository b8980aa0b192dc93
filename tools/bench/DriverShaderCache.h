// The GL driver's shader cache for a benchmark's child process (Mesa's environment variables):
// off, or in a folder of the benchmark's own: empty, as on a fresh machine's first run, or
// "warm", filled by an earlier run of the same benchmark and nothing else.
#pragma once

#include <cstdlib>
#include <string>

// Call in the child before the GL driver loads. folder empty: the cache off.
inline void UseDriverShaderCache(const std::string& folder) {
  if (folder.empty()) {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  } else {
    unsetenv("MESA_SHADER_CACHE_DISABLE");
    setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
  }
}
