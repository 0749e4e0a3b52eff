# Linux on 64-bit ARM with Debian's cross compilers and its arm64 (multiarch) libraries; programs
# built here run under qemu-user (scripts/cross sets QEMU_LD_PREFIX for it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
