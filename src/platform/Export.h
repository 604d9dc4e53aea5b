// Marks a function as exported from the conduit module. The Windows build
// exports through its .def file; the Linux build hides everything else.
#pragma once

#if defined(_WIN32)
#define MERO_EXPORT
#else
#define MERO_EXPORT __attribute__((visibility("default")))
#endif
