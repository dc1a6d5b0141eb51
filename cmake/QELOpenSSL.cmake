# OpenSSL 3.5 or later, taken from the setup script's cache prefix when the
# system's is older. Fails the configure when the post-quantum parts are missing.
set(QEL_OPENSSL_PREFIX "$ENV{HOME}/.cache/qel/openssl-3.5" CACHE PATH "OpenSSL 3.5 prefix")
if(DEFINED ENV{QEL_CACHE})
    set(QEL_OPENSSL_PREFIX "$ENV{QEL_CACHE}/openssl-3.5" CACHE PATH "OpenSSL 3.5 prefix" FORCE)
endif()
if(EXISTS "${QEL_OPENSSL_PREFIX}/include/openssl/opensslv.h")
    set(OPENSSL_ROOT_DIR "${QEL_OPENSSL_PREFIX}")
    set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(OpenSSL 3.5 REQUIRED)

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
        "Run scripts/setup.sh to build OpenSSL 3.5 into ${QEL_OPENSSL_PREFIX}.")
endif()
message(STATUS "OpenSSL ${OPENSSL_VERSION}: ${QEL_OPENSSL_PROBE_OUT}")
