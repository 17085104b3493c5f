// The start both the programs and the driver's installer begin with, as assembly text: the block
// DOS gave it must hold all of its memory (the PSP's word at offset 2 is the block's end), else the
// stack moves to the block's top (DOS leaves it at FFFEh whatever the block's size) and SHORT says
// what it needs; then the stack at STACK_TOP, BSS_START to BSS_END cleared, and MAIN's result the
// exit code.
#pragma once

#define ZARN_START_CHECK(SHORT, STACK_TOP, BSS_START, BSS_END, MAIN) \
  "    movw %cs, %ax\n"                                              \
  "    negw %ax\n"                                                   \
  "    addw 2, %ax\n"                                                \
  "    cmpw $__memory_paragraphs, %ax\n"                             \
  "    jae 1f\n"                                                     \
  "    shlw $4, %ax\n"                                               \
  "    movzwl %ax, %esp\n"                                           \
  "    calll " #SHORT "\n"                                           \
  "1:  movl $" #STACK_TOP ", %esp\n"                                 \
  "    cld\n"                                                        \
  "    movl $" #BSS_START ", %edi\n"                                 \
  "    movl $" #BSS_END ", %ecx\n"                                   \
  "    subl %edi, %ecx\n"                                            \
  "    xorl %eax, %eax\n"                                            \
  "    rep stosb\n"                                                  \
  "    calll " #MAIN "\n"                                            \
  "    movb $0x4C, %ah\n"                                            \
  "    int $0x21\n"
