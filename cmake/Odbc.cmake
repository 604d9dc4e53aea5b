# The ODBC driver manager the conduit talks to: odbc32 on Windows, unixODBC
# elsewhere.
if(WIN32)
  target_link_libraries(mero_core PUBLIC odbc32)
else()
  find_package(ODBC REQUIRED)
  target_link_libraries(mero_core PUBLIC ODBC::ODBC)
endif()
