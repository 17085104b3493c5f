/* A .COM image: one 64 KB segment, loaded at offset 0x100 after the PSP. Linked as ELF, then
   taken out flat (objcopy -O binary): code, constants and data are in the file, then the code
   that the start moves past the stacks; BSS and the stacks are in memory only. __memory_end is
   the size the program's block is shrunk to. */
ENTRY(_start)
/* The main stack: the programs' deepest use in the DOS tests (under 1 KB) and 2 KB for other
   programs' interrupt handlers, which run on it too. --defsym=__stack_size=N for another size. */
__stack_bytes = DEFINED(__stack_size) ? __stack_size : 2880;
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
  /* The stacks, not cleared at start: the main one, then, past the code below, the interrupt
     handlers' (from the run time), which ends the program's memory. What a program left of a
     fill pattern there shows how deep each went. */
  .stacks (NOLOAD) : {
    . = ALIGN(16);
    __stack_bottom = .;
    . = . + __stack_bytes;
    __stack_top = .;
  }
  /* The code that runs only before the program first starts another (BEFORE_PROGRAM_RUN): in
     the file right after the data, moved up here by the start. From here to the end the memory is
     given back to DOS while the program starts another with no handler hooked. */
  . = ALIGN(16);
  __lent_start = .;
  .once : AT(__image_end) {
    __once_start = .;
    *(.once)
    __once_end = .;
  }
  ASSERT(__once_start >= __image_end + SIZEOF(.once), "the code past the stacks overlaps where it is loaded")
  .stack.interrupt (NOLOAD) : {
    __interrupt_stack_bottom = .;
    *(.stack.interrupt)
    __interrupt_stack_top = .;
  }
  . = ALIGN(16);
  __memory_end = .;
  __memory_paragraphs = __memory_end / 16;
  ASSERT(__memory_end <= 0xFFF0, "the program does not fit in one 64 KB segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
