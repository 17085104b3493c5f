# The start of a packed .COM file (see dospack.cpp): the file is this code, four words the packer
# fills in, then the packed image. It copies the whole file above the memory the program will use,
# unpacks the image from that copy to 100h, where it was linked, and jumps to its entry there.
# Nothing between the image and the copy is written but the stack, so the program's stacks keep
# whatever was in memory.
#
# First it checks that the block DOS gave the program reaches past the copy (the top of memory is
# the PSP's word at offset 2); when it does not, it says so in one line and ends with exit code 8
# (DOS's own number for too little memory), having written nothing outside the file as loaded.
#
# The packed form, read from the start: a flag byte, then eight items, bit 0 of the flags first;
# a 1 bit is a byte as it is, a 0 bit a little-endian word: the distance back to copy from (bits
# 0-11) and the count less 3 (bits 12-15). Then the next flag byte, until the image is whole.
    .code16
    .text
    .globl _start
_start:
    cli                         # DOS's stack may lie past a small block: ours, once it is known
    movw %cs, %ax
    negw %ax
    addw 2, %ax                 # paragraphs from the PSP to the top of memory
    cmpw need, %ax
    jb short
    movw copyTo, %sp            # below the copy, above everything unpacking writes
    sti
    cld
    movw copyTo, %bx
    movw imageEnd, %dx
    movw fileSize, %cx
    movw $0x100, %si
    movw %bx, %di
    rep movsb
    leaw unpack - _start(%bx), %ax
    jmp *%ax
short:                          # the stack at the end of the file, within what DOS loaded
    movw fileSize, %sp
    addw $0x100, %sp
    andw $0xFFFE, %sp
    sti
    movb $0x09, %ah
    movw $shortText, %dx
    int $0x21
    movw $0x4C08, %ax
    int $0x21
unpack:                         # from here on in the copy: BX is where it starts
    leaw packed - _start(%bx), %si
    movw $0x100, %di
flags:
    lodsb
    movb %al, %bl
    movb $8, %bh
item:
    cmpw %dx, %di
    jae done
    shrb $1, %bl
    jnc match
    movsb
    jmp counted
match:
    lodsw
    movw %ax, %cx
    shrw $12, %cx
    addw $3, %cx
    andw $0x0FFF, %ax
    pushw %si
    movw %di, %si
    subw %ax, %si
    rep movsb
    popw %si
counted:
    decb %bh
    jnz item
    jmp flags
done:
    movw $0x100, %ax
    jmp *%ax

# The packer writes the figure in place of "??": the kilobytes of the block the program needs.
shortText: .ascii "***Memoria insuficiente: hacen falta ?? KB\r\n$"

# Filled in by the packer.
need:     .word 0               # paragraphs of the block the program needs: to the copy's end
copyTo:   .word 0               # where the copy goes: past the program's memory
fileSize: .word 0               # bytes of the whole file
imageEnd: .word 0               # 100h + bytes of the image
packed:
