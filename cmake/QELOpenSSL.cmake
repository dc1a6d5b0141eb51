# OpenSSL 3.5 or later, taken from the setup script's prefix when the
# system's is older. Fails the configure when the post-quantum parts are missing.
#
# QEL_OPENSSL_PREFIX names the prefix; left empty, the first of these that
# holds an OpenSSL is taken at each configure: $QEL_CACHE/openssl-3.5, the
# user's ~/.cache/qel/openssl-3.5 and the machine-wide prefix the setup
# installs when it runs as root (so a build run as any user finds it).
set(QEL_OPENSSL_SHARED_PREFIX "/usr/local/lib/qel/openssl-3.5")
set(QEL_OPENSSL_PREFIX "" CACHE PATH "OpenSSL 3.5 prefix (empty: the setup's)")
if(DEFINED ENV{QEL_CACHE})
    set(QEL_OPENSSL_PREFIX "$ENV{QEL_CACHE}/openssl-3.5" CACHE PATH "OpenSSL 3.5 prefix (empty: the setup's)" FORCE)
endif()
set(qel_openssl_prefix "${QEL_OPENSSL_PREFIX}")
if(qel_openssl_prefix STREQUAL "")
    foreach(candidate "$ENV{HOME}/.cache/qel/openssl-3.5" "${QEL_OPENSSL_SHARED_PREFIX}")
        if(EXISTS "${candidate}/include/openssl/opensslv.h")
            set(qel_openssl_prefix "${candidate}")
            break()
        endif()
    endforeach()
endif()

# What an earlier configure found stays in the cache, also when it was the
# wrong OpenSSL (the system's, found before the setup made the prefix): unless
# the last configure took an OpenSSL from this same prefix and it passed the
# probe, it is looked up again.
if(NOT QEL_OPENSSL_ACCEPTED STREQUAL "ok:${qel_openssl_prefix}")
    foreach(entry OPENSSL_INCLUDE_DIR OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY
            QEL_OPENSSL_PROBE_RUN QEL_OPENSSL_PROBE_RUN__TRYRUN_OUTPUT QEL_OPENSSL_PROBE_BUILD)
        unset(${entry} CACHE)
    endforeach()
endif()
unset(QEL_OPENSSL_ACCEPTED CACHE)

if(NOT qel_openssl_prefix STREQUAL "" AND EXISTS "${qel_openssl_prefix}/include/openssl/opensslv.h")
    set(OPENSSL_ROOT_DIR "${qel_openssl_prefix}")
    set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(OpenSSL 3.5)
if(NOT OPENSSL_FOUND)
    if(qel_openssl_prefix STREQUAL "")
        set(qel_openssl_hint "${QEL_OPENSSL_SHARED_PREFIX} (as root) or ~/.cache/qel/openssl-3.5")
    else()
        set(qel_openssl_hint "${qel_openssl_prefix}")
    endif()
    message(FATAL_ERROR "OpenSSL 3.5 or later not found (found: ${OPENSSL_VERSION}). "
        "Run scripts/setup.sh to build it into ${qel_openssl_hint}.")
endif()

try_run(QEL_OPENSSL_PROBE_RUN QEL_OPENSSL_PROBE_BUILD
    "${CMAKE_BINARY_DIR}/openssl-probe"
    "${CMAKE_CURRENT_LIST_DIR}/openssl_probe.c"
    LINK_LIBRARIES OpenSSL::SSL OpenSSL::Crypto
    COMPILE_OUTPUT_VARIABLE QEL_OPENSSL_PROBE_COMPILE
    RUN_OUTPUT_VARIABLE QEL_OPENSSL_PROBE_OUT)
if(NOT QEL_OPENSSL_PROBE_BUILD)
    message(FATAL_ERROR "Cannot build against OpenSSL in ${OPENSSL_INCLUDE_DIR}:\n${QEL_OPENSSL_PROBE_COMPILE}")
endif()
if(NOT QEL_OPENSSL_PROBE_RUN EQUAL 0)
    message(FATAL_ERROR "OpenSSL ${OPENSSL_VERSION} lacks what the project needs:\n${QEL_OPENSSL_PROBE_OUT}"
        "Run scripts/setup.sh to build OpenSSL 3.5.")
endif()
set(QEL_OPENSSL_ACCEPTED "ok:${qel_openssl_prefix}" CACHE INTERNAL "The prefix whose OpenSSL passed the probe")
message(STATUS "OpenSSL ${OPENSSL_VERSION} (${OPENSSL_INCLUDE_DIR}): ${QEL_OPENSSL_PROBE_OUT}")
