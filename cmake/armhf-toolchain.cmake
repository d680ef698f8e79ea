# The board's build: Cortex-A7, Debian armhf (hard-float EABI), cross-compiled
# with Debian's arm-linux-gnueabihf toolchain against the armhf libraries
# installed through multiarch (/usr/lib/arm-linux-gnueabihf).
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# The built programs and tests run on the host under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# The cross compiler searches the multiarch directories of "/" itself, so no
# find root path is set: libraries are found in /usr/lib/arm-linux-gnueabihf
# (never in the host's own architecture directory), headers in /usr/include.

# pkg-config sees only the board's .pc files (and the architecture-free ones).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The armhf loader and libraries are installed under / by multiarch, where
# qemu-arm finds them; a build tree's test binaries run through it.
find_program(QALVO_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QALVO_QEMU_ARM})
