# Debian ships SOCI without a CMake package or pkg-config file.
find_path(SOCI_INCLUDE_DIR soci/soci.h)
find_library(SOCI_CORE_LIBRARY soci_core)
find_library(SOCI_SQLITE3_LIBRARY soci_sqlite3)
find_library(SOCI_ODBC_LIBRARY soci_odbc)
find_library(SOCI_FIREBIRD_LIBRARY soci_firebird)
find_package(Boost REQUIRED)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SOCI REQUIRED_VARS SOCI_INCLUDE_DIR SOCI_CORE_LIBRARY SOCI_SQLITE3_LIBRARY
                                  SOCI_ODBC_LIBRARY SOCI_FIREBIRD_LIBRARY)
if(SOCI_FOUND AND NOT TARGET SOCI::soci)
  add_library(SOCI::soci INTERFACE IMPORTED)
  # The backends are linked and registered by the connection layer, so a
  # missing backend library is a build error, not a surprise at run time.
  target_include_directories(SOCI::soci INTERFACE ${SOCI_INCLUDE_DIR})
  target_link_libraries(SOCI::soci INTERFACE ${SOCI_SQLITE3_LIBRARY} ${SOCI_ODBC_LIBRARY} ${SOCI_FIREBIRD_LIBRARY}
                                             ${SOCI_CORE_LIBRARY} Boost::headers ${CMAKE_DL_LIBS})
endif()
