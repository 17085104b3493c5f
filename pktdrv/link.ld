/* The packet driver's .COM image: the resident part first (its code, constants and data), then
   the installer. The resident part's BSS and its stack lie past its image, over the installer:
   StayResident clears that BSS as the installer's last step, and DOS keeps __resident_end's
   paragraphs only. The installer's stack ends its memory (__memory_end, the block it needs). */
ENTRY(_start)
/* The stack every entry runs on, receivers' upcalls included: the driver's own deepest use (an
   upcall from a receive interrupt taken while a packet goes out, about 450 bytes) and the stack a
   receiver gets below the upcall's frame. The stack's bottom is the resident BSS: an upcall with
   less than the receiver's share left is not made (the packet counts as lost), so a receiver that
   keeps to its share never reaches the driver's state. */
__receiver_stack_bytes = 1024;
__resident_stack_bytes = 512 + __receiver_stack_bytes;
/* The installer's own stack, above everything else: its deepest use and other programs'
   interrupt handlers, which run on it too. */
__install_stack_bytes = 2048;
SECTIONS {
  . = 0x100;
  .text : {
    KEEP(*(.text.entry))
    EXCLUDE_FILE(*install.cpp.o *hook.cpp.o) *(.text .text.*)
  }
  .rodata : { EXCLUDE_FILE(*install.cpp.o *hook.cpp.o) *(.rodata .rodata.*) }
  .data : { EXCLUDE_FILE(*install.cpp.o *hook.cpp.o) *(.data .data.*) }
  . = ALIGN(16);
  __resident_bss_start = .;
  .bss.resident (NOLOAD) : { EXCLUDE_FILE(*install.cpp.o *hook.cpp.o) *(.bss .bss.* COMMON) }
  . = ALIGN(2);
  __resident_bss_end = .;
  __resident_stack_top = __resident_bss_end + __resident_stack_bytes;
  /* The lowest stack pointer Upcall starts at: the receiver's share and Upcall's own 30 bytes. */
  __resident_stack_floor = __resident_bss_end + __receiver_stack_bytes + 30;
  __resident_end = ALIGN(__resident_stack_top, 16);
  .install __resident_bss_start : {
    *install.cpp.o(.text .text.* .rodata .rodata.* .data .data.*)
    *hook.cpp.o(.text .text.* .rodata .rodata.* .data .data.*)
  }
  . = ALIGN(2);
  __image_end = .;
  .install.bss (NOLOAD) : {
    __install_bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(2);
    __install_bss_end = .;
  }
  __install_stack_top = ALIGN(MAX(., __resident_end), 16) + __install_stack_bytes;
  __memory_end = __install_stack_top;
  __memory_paragraphs = __memory_end / 16;
  ASSERT(__memory_end <= 0xFFF0, "the driver and its installer do not fit in one 64 KB segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.init_array*) *(.ctors*) }
}
