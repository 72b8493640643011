# Finds the system packages the build needs; each failure names the Debian
# package that provides what is missing (scripts/install-deps installs them all).

function(korvel_require found package)
  if(NOT ${found})
    message(FATAL_ERROR
      "Missing dependency: install the Debian package '${package}' "
      "(or run scripts/install-deps).")
  endif()
endfunction()

find_package(Boost 1.74 QUIET COMPONENTS filesystem regex chrono system)
korvel_require(Boost_FOUND
  "libboost-dev libboost-filesystem-dev libboost-regex-dev libboost-chrono-dev libboost-system-dev")

find_package(TBB QUIET)
korvel_require(TBB_FOUND "libtbb-dev")

find_package(Imath 3 QUIET)
korvel_require(Imath_FOUND "libimath-dev")

find_package(Threads REQUIRED)

if(KORVEL_BUILD_TESTS)
  find_package(GTest QUIET)
  korvel_require(GTest_FOUND "libgtest-dev")
endif()

if(KORVEL_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  korvel_require(benchmark_FOUND "libbenchmark-dev")
endif()
