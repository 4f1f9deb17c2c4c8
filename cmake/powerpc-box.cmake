# quillond for the recorder itself: 32-bit big-endian PowerPC without an FPU,
# a Linux 2.x kernel and no C library of its own, so the program is static and
# brings the box runtime of server/box. Only the server is built.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(CMAKE_ASM_COMPILER powerpc-linux-gnu-gcc)
# Nothing links before the runtime exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(QUILLON_BOX ON CACHE BOOL "Build quillond for the recorder with the box runtime" FORCE)
set(QUILLON_TESTS OFF CACHE BOOL "" FORCE)

set(quillon_box_include "${CMAKE_CURRENT_LIST_DIR}/../server/box/include")
set(quillon_box_flags
  "-mcpu=405 -msoft-float -msdata=none -fno-pie -fno-pic -fno-stack-protector -fno-exceptions -fno-rtti"
  " -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections"
  " -nostdinc -isystem ${quillon_box_include} -DQUILLON_BOX")
string(CONCAT quillon_box_flags ${quillon_box_flags})
set(CMAKE_CXX_FLAGS_INIT "${quillon_box_flags}")
set(CMAKE_C_FLAGS_INIT "${quillon_box_flags}")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=405 -msoft-float")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -nostdlib -no-pie -Wl,--gc-sections -Wl,-u,_start")
# Only the compiler's own helpers (64-bit division) come from outside.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lgcc")
