/* The packet driver's .COM image: the resident part first (its code, constants and data, with no
   BSS: every variable of it is initialised data), then the installer. The resident part's receive
   buffers and stack lie past its image, over the installer, which has gone when they are first
   used: the driver stays resident with __resident_end's paragraphs only.
   --defsym=__rx_pool_bytes=N sizes the buffers. */
ENTRY(_start)
__resident_stack_bytes = 1024;
SECTIONS {
  . = 0x100;
  .text : {
    KEEP(*(.text.entry))
    EXCLUDE_FILE(*install.cpp.o) *(.text .text.*)
  }
  .rodata : { EXCLUDE_FILE(*install.cpp.o) *(.rodata .rodata.*) }
  .data : { EXCLUDE_FILE(*install.cpp.o) *(.data .data.*) }
  .bss.resident (NOLOAD) : { EXCLUDE_FILE(*install.cpp.o) *(.bss .bss.* COMMON) }
  ASSERT(SIZEOF(.bss.resident) == 0, "the resident part has a BSS: build it with -fno-zero-initialized-in-bss")
  . = ALIGN(16);
  __rx_pool = .;
  __resident_stack_top = ALIGN(__rx_pool + __rx_pool_bytes + __resident_stack_bytes, 2);
  __resident_end = ALIGN(__resident_stack_top, 16);
  .install __rx_pool : {
    *install.cpp.o(.text .text.* .rodata .rodata.* .data .data.*)
  }
  . = ALIGN(2);
  __image_end = .;
  .install.bss (NOLOAD) : {
    __install_bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(2);
    __install_bss_end = .;
  }
  __memory_end = ALIGN(MAX(., __resident_end), 16);
  ASSERT(__memory_end <= 0xF000, "the driver does not fit below its installer's stack")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.init_array*) *(.ctors*) }
}
