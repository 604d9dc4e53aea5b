// <windows.h> for this folder. Its ANSI/wide switch macros CopyFile and
// ReplaceFile would rename the FileSystem operations of that name wherever
// both are seen, so they are taken away; the A functions are called by name.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef CopyFile
#undef ReplaceFile
