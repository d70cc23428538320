# Cross build for a big-endian host: IBM Z (s390x) Linux, linked statically
# and run under QEMU's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libcrypto for s390x: Debian's libssl-dev:s390x unpacked beside the cross
# compiler by scripts/setup.sh (installing it through dpkg would tie it to
# the host's libssl3 version), linked statically.
set(ZORV_S390X_OPENSSL /opt/zorv-s390x-openssl/usr)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_INCLUDE_DIR ${ZORV_S390X_OPENSSL}/include)
set(OPENSSL_CRYPTO_LIBRARY ${ZORV_S390X_OPENSSL}/lib/s390x-linux-gnu/libcrypto.a)
set(OPENSSL_SSL_LIBRARY ${ZORV_S390X_OPENSSL}/lib/s390x-linux-gnu/libssl.a)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${ZORV_S390X_OPENSSL}/include/s390x-linux-gnu")

# libsodium for s390x: Debian's libsodium-dev:s390x, unpacked the same way,
# its libsodium.a linked statically (see CMakeLists.txt).
set(ZORV_S390X_SODIUM /opt/zorv-s390x-sodium/usr)
