# The ODBC driver manager the conduit talks to: odbc32 on Windows, unixODBC
# elsewhere.
if(WIN32)
  target_link_libraries(mero_odbc PUBLIC odbc32)
else()
  find_package(ODBC REQUIRED)
  target_link_libraries(mero_odbc PUBLIC ODBC::ODBC)
  if(MERO_SANITIZE)
    # The driver manager loads the ODBC installer library to read the ODBC
    # configuration and unloads it again, leaving what it had cached. That
    # would be reported as a leak at an address of no library (or of the next
    # one loaded there), which no suppression could tell from one of ours.
    # Kept loaded for the whole run, the cache stays reachable and is no leak.
    find_library(MERO_ODBCINST_LIBRARY odbcinst REQUIRED)
    target_link_libraries(mero_odbc PUBLIC
      -Wl,--push-state,--no-as-needed ${MERO_ODBCINST_LIBRARY} -Wl,--pop-state)
  endif()
endif()
