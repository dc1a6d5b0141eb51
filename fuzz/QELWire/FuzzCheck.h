#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run when a property of a parsed input does not hold.
#define QEL_FUZZ_CHECK(condition)                                              \
    do {                                                                       \
        if (!(condition)) {                                                    \
            std::fprintf(stderr, "property failed: %s\n", #condition);         \
            std::abort();                                                      \
        }                                                                      \
    } while (false)
