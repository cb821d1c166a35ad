# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); what it builds runs here under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(LINECHAIN_AARCH64_PREFIX aarch64-linux-gnu CACHE STRING "Target triplet of the cross compiler")
find_program(CMAKE_CXX_COMPILER NAMES ${LINECHAIN_AARCH64_PREFIX}-g++ REQUIRED)
# GoogleTest's project enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${LINECHAIN_AARCH64_PREFIX}-gcc)

# Look for libraries and headers in the target's tree only, programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LINECHAIN_AARCH64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run on this machine under the user-mode emulator when
# it is installed (Debian: qemu-user), which finds the target's dynamic
# loader and libraries in the cross compiler's tree.
find_program(LINECHAIN_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(LINECHAIN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LINECHAIN_QEMU} -L /usr/${LINECHAIN_AARCH64_PREFIX})
endif()
