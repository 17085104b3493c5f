/* A .COM image: one 64 KB segment, loaded at offset 0x100 after the PSP.
   Code, constants and data are in the file; BSS and the stack follow it in memory only.
   The stack ends the program's memory: __stack_top is also the size the block is shrunk to. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
__stack_bytes = DEFINED(__stack_size) ? __stack_size : 8192;  /* --defsym=__stack_size=N for another */
SECTIONS {
  . = 0x100;
  .text : {
    KEEP(*(.text.entry))
    *(.text.startup .text.startup.*)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  . = ALIGN(2);
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  . = ALIGN(16);
  __stack_bottom = .;
  . = . + __stack_bytes;
  __stack_top = .;
  ASSERT(__stack_top <= 0xFFF0, "the program does not fit in one 64 KB segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
