// The ODBC call-level interface, from unixODBC on Linux and from the Windows
// SDK headers on Windows, where <sql.h> expects <windows.h> before it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
