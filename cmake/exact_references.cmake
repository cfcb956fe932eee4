# Exact references for the tests, never for the product: GMP's C++ interface (the exact
# rank's fractions) and FLINT with the MPFR it brings (determinants, inverses, rounding).
# Each is one interface target, found once.
find_path(GMPXX_INCLUDE_DIR gmpxx.h)
find_library(GMP_LIBRARY gmp)
find_library(GMPXX_LIBRARY gmpxx)
if(NOT GMPXX_INCLUDE_DIR OR NOT GMP_LIBRARY OR NOT GMPXX_LIBRARY)
  message(FATAL_ERROR "The tests need GMP and its C++ interface (Debian: libgmp-dev)")
endif()
add_library(qvref_gmpxx INTERFACE)
target_include_directories(qvref_gmpxx INTERFACE ${GMPXX_INCLUDE_DIR})
target_link_libraries(qvref_gmpxx INTERFACE ${GMPXX_LIBRARY} ${GMP_LIBRARY})

find_path(FLINT_INCLUDE_DIR flint/fmpq_mat.h)
find_library(FLINT_LIBRARY flint)
find_library(MPFR_LIBRARY mpfr)
if(NOT FLINT_INCLUDE_DIR OR NOT FLINT_LIBRARY OR NOT MPFR_LIBRARY)
  message(FATAL_ERROR "The tests need FLINT (Debian: libflint-dev)")
endif()
add_library(qvref_flint INTERFACE)
target_include_directories(qvref_flint INTERFACE ${FLINT_INCLUDE_DIR})
target_link_libraries(qvref_flint INTERFACE ${FLINT_LIBRARY} ${MPFR_LIBRARY} ${GMP_LIBRARY})

# LAPACK over OpenBLAS, through LAPACKE (found for the product): the peers' answers that
# the accuracy of the determinant and the inverse is judged beside.
add_library(qvref_lapack INTERFACE)
target_link_libraries(qvref_lapack INTERFACE PkgConfig::QUORVEL_LAPACK)
