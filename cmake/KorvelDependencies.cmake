# Finds the system packages the build needs; each failure names the Debian
# package that provides what is missing (scripts/install-deps installs them all).

function(korvel_require found package)
  if(NOT ${found})
    message(FATAL_ERROR
      "Missing dependency: install the Debian package '${package}' "
      "(or run scripts/install-deps).")
  endif()
endfunction()

find_package(Boost 1.74 QUIET COMPONENTS filesystem chrono regex)
korvel_require(Boost_FOUND "libboost-dev libboost-filesystem-dev libboost-chrono-dev libboost-regex-dev")

find_package(TBB QUIET)
korvel_require(TBB_FOUND "libtbb-dev")

find_package(Imath 3 QUIET)
korvel_require(Imath_FOUND "libimath-dev")

find_package(Threads REQUIRED)

# A project of its own needs its test and benchmark frameworks; as a
# subproject, Korvel goes without whichever is missing.
if(KORVEL_BUILD_TESTS)
  find_package(GTest QUIET)
  if(PROJECT_IS_TOP_LEVEL)
    korvel_require(GTest_FOUND "libgtest-dev")
  elseif(NOT GTest_FOUND)
    message(STATUS "Korvel: GoogleTest not found, its tests are not built")
    set(KORVEL_BUILD_TESTS OFF)
  endif()
endif()

if(KORVEL_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  if(PROJECT_IS_TOP_LEVEL)
    korvel_require(benchmark_FOUND "libbenchmark-dev")
  elseif(NOT benchmark_FOUND)
    message(STATUS "Korvel: Google Benchmark not found, its benchmarks are not built")
    set(KORVEL_BUILD_BENCHMARKS OFF)
  endif()
endif()
