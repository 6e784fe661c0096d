// What the fuzz targets share: a failed property aborts with a message,
// which libFuzzer reports as a finding (and keeps the input that caused it).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tov::fuzz {

inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace tov::fuzz
